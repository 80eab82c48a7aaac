#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database_access.h"
#include "db/database_driver.h"
#include "db/dialect.h"
#include "db/odbc_library.h"
#include "db/odbc_prepared.h"

namespace zelkor {

// A session over an ODBC connection: a business's own server (MariaDB, MySQL, PostgreSQL, SQL
// Server) or an SQLite file, whose dialect the driver's DBMS name tells. A text goes to the
// driver as it is and holds one statement (MariaDB's and SQLite's drivers refuse several). A
// session's work is one transaction, ended by End; where the dialect's transactions are
// statements of its own (SQLite's "begin immediate"), every other statement commits on its own,
// as on the embedded file. Statements built as values are prepared once a shape per
// connection, their arguments bound as typed parameters.
class OdbcDriver final : public DatabaseDriver {
 public:
  // connection goes to the driver manager as it is (DRIVER=...;SERVER=... or DSN=...).
  // date_order is the host's order of date literals; MariaDB reads only year-month-day.
  // Throws Failure (kNoObject) when libodbc is missing, (kDatabase) when the connection fails,
  // (kInvalidArg) for a date order the server cannot read.
  OdbcDriver(std::string connection, std::string_view date_order, DatabaseSettings settings = {});
  ~OdbcDriver() override;

  const Dialect& dialect() const override { return *dialect_; }

  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  DbStatus Run(std::string_view statements) override;
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override;
  DbStatus End(bool commit) override;

 private:
  // Connects dbc_ with the connection text. Throws Failure (kDatabase) with the reason.
  void Connect(const std::string& connection);
  // Runs one statement, already in the server's names; the last result with columns goes to
  // *set when given.
  DbStatus Run(const std::string& sql, RecordSet* set, long timeout_s);
  // The same for a statement of typed arguments, through its prepared statement.
  DbStatus Run(const SqlStatement& statement, RecordSet* set);
  // The outcome of an executed statement (rc): its results read, or its failure told.
  DbStatus Results(const OdbcHandle& statement, SQLRETURN rc, RecordSet* set);
  // The handle's diagnostics: refused, busy (a reason that holds one of the dialect's busy
  // markers), or lost with the connection or the transaction.
  DbStatus Failed(const OdbcHandle& handle);
  // How long a text may run: the lock timeout while the overlap lock is waited for.
  long TextTimeout() const;
  // The dialect's transactions are statements of its own (SQLite's), not the driver's.
  bool OwnTransactions() const { return !dialect_->commit_write.empty(); }

  std::string password_;
  DatabaseSettings settings_;
  OdbcHandle env_;
  OdbcHandle dbc_;
  // Made once the server is known; declared after the connection, so freed before it.
  std::optional<OdbcPreparedStatements> prepared_;
  const Dialect* dialect_ = &DialectOf(ServerKind::kOther);
  bool narrow_ = false;                // statements and texts as UTF-8 through the 8-bit calls
  bool own_transaction_open_ = false;  // one begun by Begin, where OwnTransactions()
};

}  // namespace zelkor
