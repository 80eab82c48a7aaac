#pragma once

#include <string>
#include <string_view>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/record_sets.h"
#include "db/sqlite_statements.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor {

// A column of the statement's current row as the gateway hands it over: integers, reals, null,
// and everything else (blobs too) as text.
HostValue SqliteColumnValue(sqlite3_stmt* statement, int column);

// The host's database over an SQLite file, a driver of CommandDatabase. The host's tables
// c..valuta_dag, c..valuta and m..Landkoder are tables of the one file (valuta_dag). Statements
// are prepared once for each shape, their arguments bound; texts go to SQLite as they are, in its
// own names. A run's transaction is begun immediate, which is its overlap lock, and costs one
// commit; a killed process loses only its own uncommitted rows. The destructor commits a run
// still open.
class SqliteGateway final : public CommandDatabase {
 public:
  // path may be ":memory:". Throws Failure when the file cannot be opened. The regional
  // settings give the text form of numbers and dates in getString. Read-only, the file must
  // exist and every write is refused by SQLite. lock_timeout_ms bounds every wait for another
  // connection's lock, from the first statement at open on (BeginRun's included).
  SqliteGateway(const std::string& path, const Regional& regional,
                DatabaseAccess access = DatabaseAccess::kReadWrite, long lock_timeout_ms = 5000);
  ~SqliteGateway() override;
  SqliteGateway(const SqliteGateway&) = delete;
  SqliteGateway& operator=(const SqliteGateway&) = delete;

  // With the index EnsureSchema makes, each code's newest day is sought in it, a few steps a
  // code, rather than read from every row.
  bool RunNewestDays(std::string_view name) override;
  const Dialect& dialect() const override { return DialectOf(ServerKind::kSqlite); }
  sqlite3* handle() { return db_; }

 private:
  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  DbStatus Run(std::string_view statements) override;
  // A run of inserts goes as one insert of its rows, bound in place: one statement journal
  // and one step for a batch of the Norwegian import instead of a hundred.
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override;
  DbStatus End(bool commit) override;
  bool TransactionEnded() override;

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

}  // namespace zelkor
