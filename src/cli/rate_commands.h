#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/rate_checks.h"

namespace zelkor::cli {

// --max-move PERCENT and --max-lag DAYS of the checks.
void AddRateCheckOptions(CLI::App& command, RateCheckLimits& limits);

// Writes a page to file ("-": stdout). Throws Failure when the file cannot be written.
void WritePage(const std::string& page, const std::string& file);

}  // namespace zelkor::cli
