#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/publication_standing.h"
#include "cli/rate_checks.h"
#include "db/row_query.h"

namespace zelkor::cli {

struct RateReportOptions {
  // The charts cover this many calendar days before the table's newest day, and that day.
  int days = 365;
  RateCheckLimits limits;
  // The database as the page names it (no password).
  std::string database;
  // With it the page tells how far the table is behind the bank's newest publication.
  std::optional<PublicationClock> publication;
};

// One self-contained HTML page over c..valuta_dag: the findings of the checks, then per
// currency its newest rate and factor, the change over a day and over the period, its findings
// and a chart of its rates in the period. Style inline, charts as inline SVG, no script and
// nothing fetched: the file reads the same on a phone, in print and offline. Every text from the
// database is escaped. Throws Failure when the database refuses a query.
std::string RateReportHtml(RowQuery& db, const RateReportOptions& options);

// A page over several databases is their sections, each as RateReportHtml's body under a
// heading naming options.database; number (1, 2, ...) keeps each section's links its own.
// Throws Failure when the database refuses a query.
std::string RateReportSection(RowQuery& db, const RateReportOptions& options, int number);
// The section of a database that could not be read, with the reason.
std::string UnreadSection(const std::string& database, const std::string& error, int number);
// The whole page of the sections.
std::string RateReportPage(const std::vector<std::string>& sections);

}  // namespace zelkor::cli
