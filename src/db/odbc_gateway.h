#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/dialect.h"
#include "db/odbc_library.h"
#include "db/odbc_prepared.h"
#include "db/record_sets.h"

namespace zelkor {

struct OdbcSettings {
  long connect_timeout_s = 15;     // SQL_ATTR_LOGIN_TIMEOUT and SQL_ATTR_CONNECTION_TIMEOUT
  long statement_timeout_s = 120;  // SQL_ATTR_QUERY_TIMEOUT of each statement; 0: no limit
  // Read-only, the driver and (where it has one) the server refuse every write.
  DatabaseAccess access = DatabaseAccess::kReadWrite;
  long lock_timeout_s = 60;  // how long BeginRun waits for another run's overlap lock
};

// The host's database gateway over an ODBC connection: a business's own server (MariaDB,
// MySQL, PostgreSQL, SQL Server) or an SQLite file. A statement's tables are named as the
// server the driver names holds them (its dialect); a text goes to the driver as it is, in the
// server's own names, and holds one statement (MariaDB's and SQLite's drivers refuse several,
// psqlODBC runs them). A session's work is one transaction: outside a run each
// execute commits on its own; in a run each execute is a savepoint of the run's transaction
// (on MariaDB one statement needs none: the server undoes a refused statement alone), which
// CommitRun commits. On PostgreSQL each execute of a run commits on its own, without waiting
// for the disk, and CommitRun's commit waits for it. Statements built as values are prepared once a
// shape per connection. Record sets are read whole and held in memory by name.
class OdbcGateway final : public CommandDatabase {
 public:
  // connection goes to the driver manager as it is (DRIVER=...;SERVER=... or DSN=...).
  // date_order is the host's order of date literals; MariaDB reads only year-month-day.
  // Throws Failure (kNoObject) when libodbc is missing, (kDatabase) when the connection fails,
  // (kInvalidArg) for a date order the server cannot read.
  OdbcGateway(std::string connection, const Regional& regional, std::string_view date_order,
              OdbcSettings settings = {});
  ~OdbcGateway() override;
  OdbcGateway(const OdbcGateway&) = delete;
  OdbcGateway& operator=(const OdbcGateway&) = delete;

  bool execute(std::string_view statements) override;
  // Statements go to the server prepared once a shape with their arguments bound as typed
  // parameters, runs of inserts as inserts of many rows.
  bool execute(const SqlBatch& statements) override;
  const Dialect& dialect() const override { return *dialect_; }

  // The overlap lock is the server's named session lock (MariaDB/MySQL GET_LOCK, SQL Server
  // sp_getapplock, a PostgreSQL advisory lock); on SQLite it is the file's write lock, which
  // the run's transaction takes before its first read.
  bool BeginRun() override;
  bool CommitRun() override;
  // True when the server rolled the run's transaction back (a deadlock) or the connection
  // went: nothing of the run was kept. Never on PostgreSQL, whose executes are committed.
  bool RunLost() const override { return run_lost_; }

  // Creates the schemas (MariaDB: databases) c and m and the tables the catalog does not
  // list, so that a user who may only read and write existing tables needs no other
  // privilege. Throws Failure.
  void EnsureSchema() override;

  ServerKind server() const { return server_; }

 private:
  using Outcome = DbOutcome;
  DbOutcome Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbOutcome Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  // Connects dbc_ with the connection text. Throws Failure (kDatabase) with the reason.
  void Connect(const std::string& connection);
  // Runs one statement, already in the server's names; the last result with columns goes to
  // *set when given. On failure error_ holds the reason.
  Outcome Run(const std::string& sql, RecordSet* set, long timeout_s);
  // The same for a statement of typed arguments, through its prepared statement.
  Outcome Run(const SqlStatement& statement, RecordSet* set);
  // The outcome of an executed statement (rc): its results read, or its failure told.
  Outcome Results(const OdbcHandle& statement, SQLRETURN rc, RecordSet* set);
  // Sets error_ from the handle's diagnostics: refused, or lost with the run.
  Outcome Failed(const OdbcHandle& handle);
  // A read's outcome. A read outside a run ends its transaction, so that the next read sees
  // new rows.
  Outcome Read(Outcome outcome);
  // Runs what run_all runs (that many statements), all or nothing.
  bool ExecuteAll(const std::function<Outcome()>& run_all, size_t statements);
  // Whether the session is in a transaction (MariaDB). False when it cannot tell.
  bool InTransaction();
  bool EndTransaction(bool commit);
  bool TakeOverlapLock();
  // SQLite's overlap lock is its file's write lock: the run's transaction begins immediate,
  // waiting up to the lock timeout. False, with the in-use text in error_, past it.
  bool BeginSqliteWrite();
  std::string Named(std::string_view what) const;

  std::string connection_;
  std::string shown_;
  std::string password_;
  OdbcSettings settings_;
  OdbcHandle env_;
  OdbcHandle dbc_;
  // Made once the server is known; declared after the connection, so freed before it.
  std::optional<OdbcPreparedStatements> prepared_;
  ServerKind server_ = ServerKind::kOther;
  const Dialect* dialect_ = &DialectOf(ServerKind::kOther);
  bool narrow_ = false;  // statements and texts as UTF-8 through the 8-bit calls
  bool run_ = false;
  bool run_lost_ = false;
  bool locked_ = false;
  bool sqlite_write_ = false;  // the run's "begin immediate" transaction is open
};

}  // namespace zelkor
