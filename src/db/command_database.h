#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/host/user_context.h"
#include "db/database_driver.h"
#include "db/dialect.h"
#include "db/record_sets.h"
#include "db/row_query.h"

namespace zelkor {

// The one database the command opens, over a driver's session (SQLite, libpq, ODBC): the host's
// gateway, the run and its overlap lock, whole typed results (for status, the checks and the
// report) and creating the tables it writes. What a server does differently is dialect data.
class CommandDatabase final : public DatabaseGateway, public RowQuery {
 public:
  // regional gives getString its number and date forms; it outlives the database.
  CommandDatabase(std::unique_ptr<DatabaseDriver> driver, const Regional& regional);
  // Commits a run still open: the rows a run wrote are kept on every way out; a failed commit
  // has nobody left to tell.
  ~CommandDatabase() override;
  CommandDatabase(const CommandDatabase&) = delete;
  CommandDatabase& operator=(const CommandDatabase&) = delete;

  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override;
  HostValue getsql(const SqlStatement& query, std::string_view field,
                   const HostValue& def) override;
  bool RunSql(std::string_view query, std::string_view name) override;
  bool RunSql(const SqlStatement& query, std::string_view name) override;
  // Where the dialect has a seek for it and its index is there, each currency's newest day is
  // sought in the index, a few steps a currency, rather than read from every row.
  bool RunNewestDays(std::string_view name) override;
  // Each execute is all or nothing: its own transaction, or in a run a savepoint of the run's
  // (its own commit where the dialect commits each execute; nothing where the server undoes a
  // refused statement itself).
  bool execute(std::string_view statements) override;
  // The same for statements built as values, runs of one-row inserts as inserts of many rows.
  bool execute(const SqlBatch& statements) override;
  std::string m_error() override { return error_; }
  std::string dateQualifier() override { return "'"; }
  // The whole result of a text in the database's own names, or of a statement. Throws Failure,
  // the message in m_error().
  RecordSet Select(std::string_view query);
  RecordSet Select(const SqlStatement& query) override;
  std::string RealType() const override { return dialect().real_type; }
  // What the server behind this database does differently.
  const Dialect& dialect() const { return driver_->dialect(); }

  // The host's calls on the record sets RunSql opened: read whole, held by name, their values
  // in the regional forms.
  int32_t Count(std::string_view name) override;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override;
  std::string getString(std::string_view name, char column_separator, char row_separator) override;
  void CloseRS(std::string_view name) override;

  // Takes the database's overlap lock, which serializes runs from before a run reads what is
  // stored until CommitRun, so that the next run finds what this one wrote (on SQLite the lock
  // is the run's write transaction). Until CommitRun each execute stays all or nothing and the
  // rows accepted before a cancel, a refusal or a failure are kept. kBusy, with a text saying
  // so, past the lock timeout; m_error() tells any failure too.
  DbStatus BeginRun();
  // Makes the run's rows lasting and releases the lock (m_error() tells a refusal too). Without
  // a run, done at once.
  DbStatus CommitRun();
  // True when the database ended the run's transaction (a full disk, a deadlock, a lost
  // connection): none of the run's rows were kept and its further writes are refused. Never
  // where each execute commits on its own.
  bool RunLost() const { return run_.lost; }

  // Creates the parts of the dialect's schema (c..valuta_dag, c..valuta, m..Landkoder and what
  // holds them) its catalog does not list: even "create ... if not exists" asks for the
  // privilege to create. Where the server's create commits by itself, it runs between the run's
  // transactions rather than inside a savepoint.
  DbStatus EnsureSchema();

 private:
  template <typename Query>
  RecordSet Rows(const Query& query, size_t max_rows);
  template <typename Query>
  bool Open(const Query& query, std::string_view name);
  template <typename Query>
  DbStatus Read(const Query& query, RecordSet* rows, size_t max_rows);
  // Runs one execute's body all or nothing; one_statement: it is a single statement.
  template <typename Body>
  DbStatus AllOrNothing(Body body, bool one_statement);
  DbStatus Create(const std::string& statement);
  // Keeps a failure's reason for m_error; the status as it was.
  DbStatus Told(DbStatus status);
  // The status, the run marked lost where a lost connection takes its transaction.
  DbStatus Noted(DbStatus status);
  // Asks take_lock while it answers kBusy, pausing a little longer each time, up to the lock
  // timeout; kBusy with the in-use text then. Asked again rather than waited for on the server,
  // where the wait would count against the statement timeout.
  template <typename TakeLock>
  DbStatus AskForLock(TakeLock take_lock);
  // The dialect's named overlap lock: kBusy past the lock timeout.
  DbStatus TakeOverlapLock();
  // The run's write transaction, its file's write lock: tried with no wait, again and again up
  // to the lock timeout.
  DbStatus BeginWriteTransaction();
  // The first value of the query's first row is 1 (a lock had, a transaction open).
  bool FirstValueIsOne(std::string_view query, DbStatus* status);
  std::string LostRunText() const;
  // " on the ODBC database X" for preposition " on"; empty for a file of its own.
  std::string Where(std::string_view preposition) const;

  // Declared first, so that nothing of the database's outlives its session.
  const std::unique_ptr<DatabaseDriver> driver_;
  const Regional& regional_;
  RecordSets record_sets_;
  std::string error_;  // the last failure's text, for m_error
  RunState run_;
};

// The text of a run that gave up waiting for the overlap lock.
std::string DatabaseInUseText(long waited_s);

}  // namespace zelkor
