#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/dialect.h"
#include "db/record_sets.h"

namespace zelkor {

// Rows one merged insert carries at most on every database (fewer where a server's limit of
// parameters a statement is lower): 500 rows of the register's ten values are 5 000
// parameters; past a hundred rows a server's time per row hardly changes (bench/RESULTS.md).
inline constexpr size_t kMaxMergedRows = 500;

// How a statement ended on a database: done, refused by it (the session goes on), refused
// because another connection held a lock past the wait for it, or lost with the connection or
// the run's transaction.
enum class DbOutcome { kDone, kRefused, kBusy, kLost };

// What a call on a database came to: its outcome and, unless done, the reason. Every status is
// read or handed to Dropped.
struct [[nodiscard]] DbStatus {
  DbOutcome outcome = DbOutcome::kDone;
  std::string error;
  bool ok() const { return outcome == DbOutcome::kDone; }
  explicit operator bool() const { return ok(); }
};

// Drops a status on purpose: a cleanup after a failure that is told already, a step whose
// failure only costs speed. The call's line says why.
inline void Dropped(const DbStatus&) {}

// Where a run stands. CommandDatabase alone changes it; a driver reads it to set up a new
// session after a lost connection.
struct RunState {
  bool open = false;              // a run began and is not yet committed
  bool lost = false;              // the database ended the run's transaction
  bool locked = false;            // the session holds the dialect's named overlap lock
  bool waiting_for_lock = false;  // the named overlap lock is being asked for
};

// One session on a database (an SQLite file, PostgreSQL through libpq, anything an ODBC driver
// reaches): the seam CommandDatabase writes everything else over. A driver keeps no account of
// the run; what it does differently from another is its dialect's data.
class DatabaseDriver {
 public:
  virtual ~DatabaseDriver() = default;
  DatabaseDriver(const DatabaseDriver&) = delete;
  DatabaseDriver& operator=(const DatabaseDriver&) = delete;

  // What the server behind the session does differently.
  virtual const Dialect& dialect() const = 0;
  // " the PostgreSQL database X", for messages; empty for a file of its own.
  const std::string& where() const { return where_; }
  // How long a run waits for another run or writer.
  long lock_timeout_s() const { return lock_timeout_s_; }
  // The run whose session this is; until told, no run.
  void Follow(const RunState* run) { run_ = run; }

  // Reads the query's result into *rows. max_rows is the most rows the caller uses: SQLite
  // stops stepping there, while PostgreSQL and ODBC read the whole result (their client
  // libraries fetch it whole), so a caller takes the first max_rows rows itself.
  virtual DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) = 0;
  virtual DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) = 0;
  // Runs a text's statements in order, results dropped; the first failure ends it. Where the
  // session commits each call on its own, the text is one transaction.
  virtual DbStatus Run(std::string_view statements) = 0;
  // The same for a batch, its runs of one-row inserts merged (MergedStatements).
  virtual DbStatus Run(const SqlBatch& statements) = 0;
  // Opens a transaction with the dialect's begin_write (kBusy past the wait for the file's
  // write lock); nothing where the server opens one itself.
  virtual DbStatus Begin() = 0;
  // Commits or rolls back the session's transaction; done where none is open.
  virtual DbStatus End(bool commit) = 0;
  // True when the session is known to have no transaction open (SQLite ended it: a full disk).
  virtual bool TransactionEnded() { return false; }
  // False once the session is known gone.
  virtual bool Connected() const { return true; }

 protected:
  // where and lock_timeout_s as where() and lock_timeout_s() give them.
  DatabaseDriver(std::string where, long lock_timeout_s)
      : where_(std::move(where)), lock_timeout_s_(lock_timeout_s) {}
  const RunState& run() const { return *run_; }

 private:
  static constexpr RunState kNoRun{};
  const std::string where_;
  const long lock_timeout_s_;
  const RunState* run_ = &kNoRun;
};

// The message with each occurrence of the password masked, for every driver's error texts.
std::string WithoutPassword(std::string message, std::string_view password);

// The number of statements from all[first] on that make one merged insert, at most max_rows.
size_t MergedRun(std::span<const SqlStatement> all, size_t first, size_t max_rows);
// The most rows one merged insert of the batch's widest row may hold where a statement holds
// at most max_markers parameters, and at most kMaxMergedRows.
size_t MaxMergedRows(const SqlBatch& batch, size_t max_markers);
// The batch's statements with each run of one-row inserts of one shape made one insert of
// many rows, as many as MaxMergedRows allows.
std::vector<SqlStatement> MergedStatements(const SqlBatch& batch, size_t max_markers);

}  // namespace zelkor
