#pragma once

// One download, many databases: the command imports into each database in turn, and one that
// fails does not stop the others.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_report.h"

namespace zelkor::cli {

// Separates the addresses listed in ZELKOR_DB. A PostgreSQL URL holds no ';' of its own (it
// would be written %3B); a ';' inside a single-quoted value of a key=value text is part of it.
inline constexpr char kDatabaseListSeparator = ';';

// The addresses of a list, blanks around each one dropped, empty ones left out.
std::vector<std::string> SplitDatabaseList(std::string_view list);

// The databases of a command: the --db values when there are any, else those listed in
// ZELKOR_DB, else sqlite:zelkor.db.
std::vector<std::string> ChosenDatabases(const std::vector<std::string>& given);

// Runs import for each address in turn and collects what happened, handing each outcome to
// done as soon as it is known. A Failure (or other exception) from import becomes that
// database's result (exit code 3) and the next one runs; after a cancelled run the rest are not
// run and say so.
std::vector<DatabaseRun> RunEachDatabase(
    const std::vector<std::string>& urls,
    const std::function<DatabaseRun(const std::string& url)>& import,
    const std::function<void(const DatabaseRun& run)>& done);

}  // namespace zelkor::cli
