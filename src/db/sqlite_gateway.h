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

// The host's database gateway over an SQLite file. The host's tables c..valuta_dag,
// c..valuta and m..Landkoder are tables of the one file (valuta_dag). Each execute is all or
// nothing. Statements are prepared once for each shape, their arguments bound; texts go to
// SQLite as they are, in its own names.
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

  bool execute(std::string_view statements) override;
  bool execute(const SqlBatch& statements) override;
  // With the index EnsureSchema makes, each code's newest day is sought in it, a few steps a
  // code, rather than read from every row.
  bool RunNewestDays(std::string_view name) override;
  const Dialect& dialect() const override { return DialectOf(ServerKind::kSqlite); }

  // From here until CommitRun every execute is a savepoint of one write transaction, begun
  // here (BEGIN IMMEDIATE): it is the overlap lock, and a run costs one commit; a killed
  // process loses only its own uncommitted rows. The destructor commits a run still open.
  bool BeginRun() override;
  bool CommitRun() override;
  bool RunLost() const override { return run_lost_; }

  // Creates the tables c..valuta_dag, c..valuta and m..Landkoder when they are missing.
  void EnsureSchema() override;
  sqlite3* handle() { return db_; }

 private:
  DbOutcome Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbOutcome Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  // Runs body in a transaction of its own or, in a run, in a savepoint: all or nothing. body
  // returns false with the reason in error_.
  template <typename Body>
  bool AllOrNothing(Body body);
  // Prepares the first statement of sql and steps it to the end; tail receives the rest.
  bool Run(std::string_view sql, const char** tail);
  // The statements of one execute text, in order; false with the reason in error_.
  bool RunText(std::string_view statements);
  // One statement, or a run of one-row inserts of one shape as one insert of their rows.
  bool RunStatements(std::span<const SqlStatement> rows);

  sqlite3* db_ = nullptr;
  long lock_timeout_ms_;
  bool run_ = false;
  bool run_lost_ = false;  // SQLite ended the run's transaction
  SqliteStatements statements_;
};

}  // namespace zelkor
