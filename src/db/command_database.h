#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/host/user_context.h"
#include "db/dialect.h"
#include "db/record_sets.h"
#include "db/row_query.h"

namespace zelkor {

// Rows one merged insert carries at most on every database (fewer where a server's limit of
// parameters a statement is lower): 500 rows of the register's ten values are 5 000
// parameters; past a hundred rows a server's time per row hardly changes (bench/RESULTS.md).
inline constexpr size_t kMaxMergedRows = 500;

// How a statement ended on a database: done, refused by it (the session goes on), or lost with
// the connection or the run's transaction.
enum class DbOutcome { kDone, kRefused, kLost };

// The one database interface the command opens: the host's gateway, plus what the command does
// beyond the host's calls: run bounds and the overlap lock, whole results with typed values (for
// status, the checks and the report), and creating the tables it writes. The host calls are
// written here once over each database's Fetch.
class CommandDatabase : public DatabaseGateway, public RowQuery {
 public:
  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) final;
  HostValue getsql(const SqlStatement& query, std::string_view field, const HostValue& def) final;
  bool RunSql(std::string_view query, std::string_view name) final;
  bool RunSql(const SqlStatement& query, std::string_view name) final;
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
  virtual bool BeginRun() = 0;
  // Makes the run's rows lasting and releases the lock; false, with the reason in m_error,
  // when the database refuses. Without a run, true at once.
  virtual bool CommitRun() = 0;
  // True when the database ended the run's transaction on its own (a full disk, say): none of
  // the rows written in the run were kept, and the database refuses further writes of the run.
  virtual bool RunLost() const = 0;

  // Creates the tables c..valuta_dag, c..valuta and m..Landkoder (and what holds them) where
  // they are missing. Throws Failure.
  virtual void EnsureSchema() = 0;

 protected:
  // regional gives getString its number and date forms; it outlives the database.
  explicit CommandDatabase(const Regional& regional) : regional_(regional) {}

  // Runs a query and reads at most max_rows rows of its result into *rows; on failure error_
  // holds the reason. The text runs as it is, in the database's names; a statement may be
  // prepared once a shape with its arguments bound.
  virtual DbOutcome Fetch(std::string_view query, RecordSet* rows, size_t max_rows) = 0;
  virtual DbOutcome Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) = 0;

  // Asks take_lock (true when the lock was had) until it is had or timeout_s has passed,
  // pausing a little longer each time; false, with the in-use text in error_, then. Asked
  // again and again rather than waited for on the server: a wait there would count against
  // the statement timeout, which is for statements.
  template <typename TakeLock>
  bool AskForLock(long timeout_s, TakeLock take_lock);

  // Creates the parts of the dialect's schema that its catalog does not list (every part
  // where it has no catalog): even "create ... if not exists" asks for the privilege to create.
  // where names the database in messages (" the PostgreSQL database X"). Throws Failure.
  void CreateMissingSchema(const Dialect& dialect, const std::string& where);

  std::string error_;  // the last failure's text, for m_error

 private:
  template <typename Query>
  RecordSet Rows(const Query& query, size_t max_rows);
  template <typename Query>
  bool Open(const Query& query, std::string_view name);

  const Regional& regional_;
  RecordSets record_sets_;
};

// The text of a run that gave up waiting for the overlap lock.
std::string DatabaseInUseText(long waited_s);

// Sleeps the pause before the next ask for a lock, at most until timeout_s after start, and
// lengthens the pause; false when the time is up.
bool PauseBeforeAskingAgain(int64_t start_ms, long timeout_s, int64_t* pause_ms);
int64_t SteadyMilliseconds();

template <typename TakeLock>
bool CommandDatabase::AskForLock(long timeout_s, TakeLock take_lock) {
  const int64_t start = SteadyMilliseconds();
  int64_t pause_ms = 20;
  do {
    if (take_lock()) return true;
  } while (PauseBeforeAskingAgain(start, timeout_s, &pause_ms));
  error_ = DatabaseInUseText(timeout_s);
  return false;
}

}  // namespace zelkor
