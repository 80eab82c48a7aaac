#pragma once

// A dry run imports into a copy: the tables an import reads (c..valuta_dag, c..valuta,
// m..Landkoder) are read from the database opened read-only and copied into an SQLite
// database in memory, the real import runs against the copy, and what it wrote there is what
// it would have written. The same for SQLite and PostgreSQL, and nothing of the import's own
// logic is repeated.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "cli/run_summary.h"
#include "cli/status.h"
#include "core/platform.h"
#include "db/command_database.h"

namespace zelkor::cli {

class DryRunCopy {
 public:
  // Opens url read-only and copies its three tables. The copy keeps dates year-month-day and
  // numbers as regional reads them, as the command's SQLite tables do. Throws Failure, also
  // when a table is missing (a dry run creates nothing, so `zelkor init` comes first).
  DryRunCopy(const std::string& url, const Regional& regional, const std::string& date_order,
             DatabaseSettings timeouts);

  // The copy, for the import to write into; the caller owns it from then on and must keep
  // it alive while reading Changes.
  std::unique_ptr<CommandDatabase> TakeDatabase() { return std::move(database_); }

  // What the import wrote into copy: the rows added per currency with their first and last
  // day, and each register row written with its rate before and after. before is the copy's
  // status before the import.
  ImportChanges Changes(CommandDatabase& copy, const RateStatus& before) const;

 private:
  std::unique_ptr<CommandDatabase> database_;
  int64_t copied_rows_ = 0;  // rows of valuta_dag from the database; added ones follow
};

}  // namespace zelkor::cli
