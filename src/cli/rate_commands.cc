/*
 * Connects the limits of the rate checks to command-line options, and writes a finished page to a
 * file or to stdout.
 */
#include "cli/rate_commands.h"

#include <fstream>
#include <iostream>

#include "core/base/failure.h"

namespace zelkor::cli {

// capture_default_str shows the struct's own defaults (10 % and 3 days) in the help text.
void AddRateCheckOptions(CLI::App& command, RateCheckLimits& limits) {
  command
      .add_option("--max-move", limits.max_move_percent,
                  "Flag a change of the rate per unit from one stored day of a currency to the "
                  "next beyond this many percent, up or down")
      ->check(CLI::Range(0.001, 1e9))
      ->capture_default_str();
  command
      .add_option("--max-lag", limits.max_lag_days,
                  "Flag a currency whose newest day is more than this many of the table's days "
                  "behind the table's newest day")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

void WritePage(const std::string& page, const std::string& file) {
  if (file == "-") {
    std::cout << page << std::flush;
    return;
  }
  // Binary mode writes the page's bytes without line-end translation. Checking only after close
  // also catches a failure while the last bytes are flushed.
  std::ofstream out(file, std::ios::binary);
  out << page;
  out.close();
  if (!out) throw Failure(codes::kInvalidArg, "cannot write " + file);
}

}  // namespace zelkor::cli
