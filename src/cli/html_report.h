#pragma once

#include <string>

#include "cli/rate_checks.h"
#include "db/row_query.h"

namespace zelkor::cli {

struct RateReportOptions {
  // The charts cover this many calendar days before the table's newest day, and that day.
  int days = 365;
  RateCheckLimits limits;
  // The database as the page names it (no password).
  std::string database;
};

// One self-contained HTML page over c..valuta_dag: the findings of the checks, then per
// currency its newest rate and factor, the change over a day and over the period, its findings
// and a chart of its rates in the period. Style inline, charts as inline SVG, no script and
// nothing fetched: the file reads the same on a phone, in print and offline. Every text from the
// database is escaped. Throws Failure when the database refuses a query.
std::string RateReportHtml(RowQuery& db, const RateReportOptions& options);

}  // namespace zelkor::cli
