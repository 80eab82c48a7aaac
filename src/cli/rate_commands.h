#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>

#include "cli/html_report.h"
#include "cli/rate_checks.h"

namespace zelkor::cli {

// --max-move PERCENT and --max-lag DAYS of the checks.
void AddRateCheckOptions(CLI::App& command, RateCheckLimits& limits);

// status --check: the findings on out, one a line or (json) as a JSON list. Returns the exit
// code: kExitOk without findings, kExitFalse with any.
int PrintRateFindings(RowQuery& db, const RateCheckLimits& limits, bool json, std::ostream& out);

// report --html FILE: writes the page to file ("-": stdout). Returns kExitOk; throws Failure
// when the file cannot be written.
int WriteRateReport(RowQuery& db, const RateReportOptions& options, const std::string& file);

}  // namespace zelkor::cli
