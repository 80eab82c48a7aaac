#pragma once

// Options that several commands share, registered the same way everywhere.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace zelkor::cli {

// A whole number in a range, refused with the range in the words a person uses.
CLI::Validator WholeNumber(long low, long high, const std::string& unit);

// --db, once for each database, and --db-list FILE.
void AddDatabaseOption(CLI::App& command, std::vector<std::string>& databases,
                       std::string& database_list);
// --jobs without the option: two databases at once keep the two processors of a small host busy
// while one database waits on its server, and hold at most two connections to any server.
inline constexpr long kDefaultJobs = 2;
// --jobs N: databases run at once (1 to kMaxJobs).
void AddJobsOption(CLI::App& command, long& jobs);
// -q and -v.
void AddLoggingOptions(CLI::App& command, bool& quiet, bool& verbose, const char* quiet_text);
// --connect-timeout and --statement-timeout.
void AddServerTimeoutOptions(CLI::App& command, DatabaseSettings& timeouts);

}  // namespace zelkor::cli
