#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/dialect.h"
#include "db/odbc_library.h"
#include "db/odbc_prepared.h"

namespace zelkor {

// The host's database over an ODBC connection, a driver of CommandDatabase: a business's own
// server (MariaDB, MySQL, PostgreSQL, SQL Server) or an SQLite file, whose dialect the driver's
// DBMS name tells. A statement's tables are named as that server holds them; a text goes to
// the driver as it is, in the server's own names, and holds one statement (MariaDB's and
// SQLite's drivers refuse several, psqlODBC runs them). A session's work is one transaction,
// ended by End; on SQLite the driver commits each statement on its own and the transactions
// are SQLite's own ("begin immediate"), as on the embedded file. Statements built as values
// are prepared once a shape per connection, their arguments bound as typed parameters. Record
// sets are read whole and held in memory by name.
class OdbcGateway final : public CommandDatabase {
 public:
  // connection goes to the driver manager as it is (DRIVER=...;SERVER=... or DSN=...).
  // date_order is the host's order of date literals; MariaDB reads only year-month-day.
  // Throws Failure (kNoObject) when libodbc is missing, (kDatabase) when the connection fails,
  // (kInvalidArg) for a date order the server cannot read.
  OdbcGateway(std::string connection, const Regional& regional, std::string_view date_order,
              DatabaseSettings settings = {});
  ~OdbcGateway() override;
  OdbcGateway(const OdbcGateway&) = delete;
  OdbcGateway& operator=(const OdbcGateway&) = delete;

  const Dialect& dialect() const override { return *dialect_; }

 private:
  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  // A text goes to the driver whole: ODBC runs one statement a call, and the text is not split.
  DbStatus Run(std::string_view statements) override;
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override;
  DbStatus End(bool commit) override;

  // Connects dbc_ with the connection text. Throws Failure (kDatabase) with the reason.
  void Connect(const std::string& connection);
  // Runs one statement, already in the server's names; the last result with columns goes to
  // *set when given.
  DbStatus Run(const std::string& sql, RecordSet* set, long timeout_s);
  // The same for a statement of typed arguments, through its prepared statement.
  DbStatus Run(const SqlStatement& statement, RecordSet* set);
  // The outcome of an executed statement (rc): its results read, or its failure told.
  DbStatus Results(const OdbcHandle& statement, SQLRETURN rc, RecordSet* set);
  // The handle's diagnostics: refused, busy (SQLite's lock), or lost with the connection or
  // the transaction.
  DbStatus Failed(const OdbcHandle& handle);
  // How long a text may run: the lock timeout while the overlap lock is waited for.
  long TextTimeout() const;

  std::string password_;
  DatabaseSettings settings_;
  OdbcHandle env_;
  OdbcHandle dbc_;
  // Made once the server is known; declared after the connection, so freed before it.
  std::optional<OdbcPreparedStatements> prepared_;
  ServerKind server_ = ServerKind::kOther;
  const Dialect* dialect_ = &DialectOf(ServerKind::kOther);
  bool narrow_ = false;              // statements and texts as UTF-8 through the 8-bit calls
  bool sqlite_transaction_ = false;  // SQLite's own transaction, begun by Begin, is open
};

}  // namespace zelkor
