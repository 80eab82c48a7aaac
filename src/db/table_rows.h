#pragma once

#include <memory>

#include "core/platform.h"
#include "db/command_database.h"
#include "db/record_sets.h"
#include "db/sqlite_driver.h"

namespace zelkor {

// An SQLite database in memory with the command's tables, filled with rows read elsewhere: what
// a dry run imports into instead of the real database.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const Regional& regional);  // throws Failure
  // Inserts rows into the table with the columns of rows, each value bound with its type, all in
  // one execute. Dates are written year-month-day, as the command's SQLite tables hold them. Throws
  // Failure with the database's text.
  void Insert(SqlTable table, const RecordSet& rows);
  // The database, for the import; the scratch database holds nothing after it.
  std::unique_ptr<CommandDatabase> Take() { return std::move(db_); }

 private:
  std::unique_ptr<CommandDatabase> db_;
};

}  // namespace zelkor
