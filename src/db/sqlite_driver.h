#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/host/user_context.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/database_driver.h"
#include "db/record_sets.h"
#include "db/sqlite_statements.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor {

// A column of the statement's current row as the driver hands it over: integers, reals, null,
// and everything else (blobs too) as text.
HostValue SqliteColumnValue(sqlite3_stmt* statement, int column);

// A session on an SQLite file, the driver of the embedded database. The host's tables
// c..valuta_dag, c..valuta and m..Landkoder are tables of the one file (valuta_dag). Statements
// are prepared once for each shape, their arguments bound; texts go to SQLite as they are, in its
// own names. Each transaction is SQLite's own "begin immediate", which waits for the file's
// write lock; a killed process loses only its own uncommitted rows.
class SqliteDriver final : public DatabaseDriver {
 public:
  // path may be ":memory:". Throws Failure when the file cannot be opened. Read-only, the file
  // must exist and every write is refused by SQLite. lock_timeout_ms bounds every wait for
  // another connection's lock, from the first statement at open on (a run's included).
  explicit SqliteDriver(const std::string& path, DatabaseAccess access = DatabaseAccess::kReadWrite,
                        long lock_timeout_ms = 5000);
  ~SqliteDriver() override;

  const Dialect& dialect() const override { return DialectOf(ServerKind::kSqlite); }
  sqlite3* handle() { return db_; }

  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  DbStatus Run(std::string_view statements) override;
  // A run of inserts goes as one insert of its rows, bound in place: one statement journal
  // and one step for a batch of the Norwegian import instead of a hundred.
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override;
  DbStatus End(bool commit) override;
  bool TransactionEnded() override;

 private:
  // The status of SQLite's result code rc, with SQLite's reason for a failure: busy where
  // another connection held the lock.
  DbStatus StatusOf(int rc) const;
  // Prepares the first statement of sql and steps it to the end; tail receives the rest.
  int RunFirst(std::string_view sql, const char** tail);
  // One statement, or a run of one-row inserts of one shape as one insert of their rows.
  DbStatus RunStatements(std::span<const SqlStatement> rows);

  sqlite3* db_ = nullptr;
  SqliteStatements statements_;
};

// The command's database over the SQLite file at path, opened as SqliteDriver opens it;
// regional as CommandDatabase takes it. handle, when given, receives the driver's own SQLite
// connection (valid as long as the database), for the tests of what only SQLite itself tells.
CommandDatabase SqliteDatabase(const std::string& path, const Regional& regional,
                               DatabaseAccess access = DatabaseAccess::kReadWrite,
                               long lock_timeout_ms = 5000, sqlite3** handle = nullptr);

}  // namespace zelkor
