#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host/user_context.h"
#include "db/dialect.h"
#include "db/record_sets.h"
#include "db/row_query.h"

namespace zelkor {

// Rows one merged insert carries at most on every database (fewer where a server's limit of
// parameters a statement is lower): 500 rows of the register's ten values are 5 000
// parameters; past a hundred rows a server's time per row hardly changes (bench/RESULTS.md).
inline constexpr size_t kMaxMergedRows = 500;

// How a statement ended on a database: done, refused by it (the session goes on), refused
// because another connection held a lock past the wait for it, or lost with the connection or
// the run's transaction.
enum class DbOutcome { kDone, kRefused, kBusy, kLost };

// What a driver's call came to: its outcome and, unless done, the reason.
struct DbStatus {
  DbOutcome outcome = DbOutcome::kDone;
  std::string error;
  bool ok() const { return outcome == DbOutcome::kDone; }
};

// The one database interface the command opens: the host's gateway, plus what the command does
// beyond the host's calls: run bounds and the overlap lock, whole results with typed values (for
// status, the checks and the report), and creating the tables it writes. All of it is written
// here once, over a narrow seam each driver (SQLite, libpq, ODBC) implements: read a query's
// rows, run a text or a batch, begin and end a transaction. What a server does differently is
// its dialect's data.
class CommandDatabase : public DatabaseGateway, public RowQuery {
 public:
  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) final;
  HostValue getsql(const SqlStatement& query, std::string_view field, const HostValue& def) final;
  bool RunSql(std::string_view query, std::string_view name) final;
  bool RunSql(const SqlStatement& query, std::string_view name) final;
  // Each execute is all or nothing: a transaction of its own, or in a run a savepoint of the
  // run's transaction (or its own commit where the dialect commits each execute).
  bool execute(std::string_view statements) final;
  // The same for statements built as values, runs of one-row inserts as inserts of many rows.
  bool execute(const SqlBatch& statements) final;
  std::string m_error() final { return error_; }
  std::string dateQualifier() final { return "'"; }
  // The whole result of a text in the database's own names, or of a statement. Throws Failure,
  // the message in m_error().
  RecordSet Select(std::string_view query);
  RecordSet Select(const SqlStatement& query) final;
  std::string RealType() const final { return dialect().real_type; }
  // What the server behind this database does differently.
  virtual const Dialect& dialect() const = 0;

  // The host's calls on the record sets RunSql opened: read whole, held by name, their values
  // in the regional forms.
  int32_t Count(std::string_view name) final;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) final;
  std::string getString(std::string_view name, char column_separator, char row_separator) final;
  void CloseRS(std::string_view name) final;

  // Takes the database's overlap lock, which serializes runs (of this host or another, a
  // timer's and a person's) from before the run reads what is stored until CommitRun, so that
  // the next run finds what this one wrote. From here until CommitRun each execute stays all or
  // nothing and the rows accepted before a cancel, a refused statement or a failure are kept.
  // Waits at most the lock timeout for another run or writer; false, with a text saying so in
  // m_error(), when it is still held then. Throws Failure when the database fails otherwise.
  // On SQLite the lock is the run's write transaction, begun before the run reads.
  bool BeginRun();
  // Makes the run's rows lasting and releases the lock; false, with the reason in m_error,
  // when the database refuses. Without a run, true at once.
  bool CommitRun();
  // True when the database ended the run's transaction on its own (a full disk, a deadlock, a
  // lost connection): none of the rows written in the run were kept, and the database refuses
  // further writes of the run. Never where each execute commits on its own.
  bool RunLost() const { return run_lost_; }

  // Creates the parts of the dialect's schema (the tables c..valuta_dag, c..valuta and
  // m..Landkoder and what holds them) that its catalog does not list (every part where it has
  // no catalog): even "create ... if not exists" asks for the privilege to create. In a run,
  // where the server's create commits by itself, the run's transaction is committed before
  // each create rather than held across it. Throws Failure.
  void EnsureSchema();

 protected:
  // regional gives getString its number and date forms; it outlives the database. where names
  // the database in messages (" the PostgreSQL database X"; empty for a file of its own).
  CommandDatabase(const Regional& regional, long lock_timeout_s, std::string where)
      : regional_(regional), lock_timeout_s_(lock_timeout_s), where_(std::move(where)) {}

  // The driver's seam. Each call reports its outcome, the reason with it.
  //
  // Runs a query and reads at most max_rows rows of its result into *rows. A statement may be
  // prepared once a shape with its arguments bound.
  virtual DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) = 0;
  virtual DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) = 0;
  // Runs the statements of a text, in order, their results dropped; the first failure ends it.
  // Where the session commits each call on its own, the text is one transaction.
  virtual DbStatus Run(std::string_view statements) = 0;
  // The same for a batch; a driver merges its runs of one-row inserts (MergedStatements).
  virtual DbStatus Run(const SqlBatch& statements) = 0;
  // Opens a transaction for one execute or for the run: SQLite's "begin immediate", which
  // waits for the file's write lock (kBusy past the wait). Nothing where the server opens one
  // itself or commits each call on its own.
  virtual DbStatus Begin() = 0;
  // Commits or rolls back the session's transaction; true where none is open.
  virtual DbStatus End(bool commit) = 0;
  // True when the driver can tell that the session has no transaction open (SQLite ended it),
  // although the run began one.
  virtual bool TransactionEnded() { return false; }
  // Told when a run begins or ends and whether the session holds the overlap lock, for a
  // driver that makes its session again after a lost connection.
  virtual void RunChanged(bool /*in_run*/, bool /*locked*/) {}

  // True while the overlap lock is asked for, which the server may wait for up to the lock
  // timeout: a driver bounds that statement by it rather than by the statement timeout.
  bool WaitingForLock() const { return waiting_for_lock_; }
  const std::string& where() const { return where_; }

  // The number of statements from all[first] on that make one merged insert, at most max_rows.
  static size_t MergedRun(std::span<const SqlStatement> all, size_t first, size_t max_rows);

 private:
  template <typename Query>
  RecordSet Rows(const Query& query, size_t max_rows);
  template <typename Query>
  bool Open(const Query& query, std::string_view name);
  template <typename Query>
  DbStatus Read(const Query& query, RecordSet* rows, size_t max_rows);
  // Runs body (what one execute runs) all or nothing; one_statement: it is a single statement.
  template <typename Body>
  DbStatus AllOrNothing(Body body, bool one_statement);
  // Runs one statement of the schema: all or nothing, or between the run's transactions where
  // the dialect's DDL commits by itself.
  DbStatus Create(const std::string& statement);
  // Keeps a failure's reason for m_error; true when done.
  bool Told(const DbStatus& status);
  // A status as the run sees it: a lost connection loses the run's transaction where the
  // run's executes are not committed each on its own.
  DbStatus Noted(DbStatus status);
  // Asks take_lock (true when the lock was had) until it is had or the lock timeout has
  // passed, pausing a little longer each time; false, with the in-use text in error_, then.
  // Asked again and again rather than waited for on the server: a wait there would count
  // against the statement timeout, which is for statements.
  template <typename TakeLock>
  bool AskForLock(TakeLock take_lock);
  // The dialect's overlap lock: true when had, false past the lock timeout.
  bool TakeOverlapLock();
  // SQLite's overlap lock, its file's write lock: the run's transaction begins immediate,
  // tried again and again up to the lock timeout.
  bool BeginWriteTransaction();
  // The first value of the query's first row is 1 (a lock had, a transaction open).
  bool FirstValueIsOne(std::string_view query, DbStatus* status);
  std::string LostRunText() const;
  // " on the ODBC database X" of preposition " on"; empty for a file of its own.
  std::string Where(std::string_view preposition) const;

  const Regional& regional_;
  const long lock_timeout_s_;
  const std::string where_;
  RecordSets record_sets_;
  std::string error_;  // the last failure's text, for m_error
  bool run_ = false;
  bool run_lost_ = false;
  bool locked_ = false;  // the session holds the dialect's overlap lock
  bool waiting_for_lock_ = false;
};

// The most rows one merged insert of the batch's widest row may hold where a statement holds
// at most max_markers parameters, and at most kMaxMergedRows.
size_t MaxMergedRows(const SqlBatch& batch, size_t max_markers);
// The batch's statements with each run of one-row inserts of one shape made one insert of
// many rows, as many as MaxMergedRows allows.
std::vector<SqlStatement> MergedStatements(const SqlBatch& batch, size_t max_markers);

// The text of a run that gave up waiting for the overlap lock.
std::string DatabaseInUseText(long waited_s);

}  // namespace zelkor
