#include "db/command_database.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor {
namespace {

bool IsOne(const HostValue& value) {
  if (const int64_t* n = value.get_if<int64_t>()) return *n == 1;
  if (const bool* b = value.get_if<bool>()) return *b;
  if (const Currency* c = value.get_if<Currency>())
    return *c == Currency::FromScaled(Currency::kScale);
  if (const std::string* t = value.get_if<std::string>()) return *t == "1" || *t == "t";
  return false;
}

}  // namespace

template <typename Query>
DbStatus CommandDatabase::Read(const Query& query, RecordSet* rows, size_t max_rows) {
  DbStatus status = Noted(Fetch(query, rows, max_rows));
  // A read outside a run ends its transaction, so that the next read sees new rows.
  if (!run_) End(status.ok());
  if (!status.ok()) error_ = status.error;
  return status;
}

template <typename Query>
RecordSet CommandDatabase::Rows(const Query& query, size_t max_rows) {
  RecordSet rows;
  if (!Read(query, &rows, max_rows).ok()) throw Failure(codes::kDatabase, error_);
  return rows;
}

// A refused query is false; a lost connection throws, since nothing after it can run.
template <typename Query>
bool CommandDatabase::Open(const Query& query, std::string_view name) {
  RecordSet rows;
  switch (Read(query, &rows, SIZE_MAX).outcome) {
    case DbOutcome::kDone:
      record_sets_.Open(name, std::move(rows));
      return true;
    case DbOutcome::kRefused:
    case DbOutcome::kBusy:
      return false;
    case DbOutcome::kLost:
      break;
  }
  throw Failure(codes::kDatabase, error_);
}

HostValue CommandDatabase::getsql(std::string_view query, std::string_view field,
                                  const HostValue& def) {
  return Rows(query, 1).FirstRowField(field, def);
}

HostValue CommandDatabase::getsql(const SqlStatement& query, std::string_view field,
                                  const HostValue& def) {
  return Rows(query, 1).FirstRowField(field, def);
}

bool CommandDatabase::RunSql(std::string_view query, std::string_view name) {
  return Open(query, name);
}

bool CommandDatabase::RunSql(const SqlStatement& query, std::string_view name) {
  return Open(query, name);
}

RecordSet CommandDatabase::Select(std::string_view query) { return Rows(query, SIZE_MAX); }

RecordSet CommandDatabase::Select(const SqlStatement& query) { return Rows(query, SIZE_MAX); }

int32_t CommandDatabase::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue CommandDatabase::getfield(std::string_view field, std::string_view name,
                                    const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string CommandDatabase::getString(std::string_view name, char column_separator,
                                       char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void CommandDatabase::CloseRS(std::string_view name) { record_sets_.Close(name); }

DbStatus CommandDatabase::Noted(DbStatus status) {
  // Where each execute commits on its own, the run's earlier rows are kept whatever happens.
  if (status.outcome == DbOutcome::kLost && run_ && !dialect().commit_each_execute)
    run_lost_ = true;
  return status;
}

std::string CommandDatabase::Where(std::string_view preposition) const {
  return where_.empty() ? "" : std::string(preposition) + where_;
}

std::string CommandDatabase::LostRunText() const {
  if (where_.empty()) return "the database ended the run's transaction; none of its rows were kept";
  return "the run's transaction was lost on" + where_ + "; nothing more is written";
}

template <typename Body>
DbStatus CommandDatabase::AllOrNothing(Body body, bool one_statement) {
  const Dialect& dialect = this->dialect();
  // When the run's transaction is gone, the server ended it (a full disk, say) and the run's
  // earlier rows went with it. Later writes would be kept without them, and the run would seem
  // to have written what it did not.
  if (run_ && !dialect.commit_each_execute && TransactionEnded()) run_lost_ = true;
  if (run_ && run_lost_) return {DbOutcome::kRefused, LostRunText()};
  DbStatus status;
  if (!run_ || dialect.commit_each_execute) {
    // A transaction of its own; where each execute of a run commits on its own, it does so
    // without waiting for the disk (BeginRun), and the overlap lock is the session's and stays.
    status = Begin();
    if (status.ok()) status = Noted(body());
    if (status.ok()) status = End(true);
    if (!status.ok()) End(false);
  } else if (one_statement && dialect.statement_undoes_itself) {
    // The server undoes a refused statement alone: a savepoint would only cost two round trips
    // more. Where it undid the whole transaction instead (a lock wait timeout under
    // innodb_rollback_on_timeout), the session has no transaction left: the run is lost.
    status = Noted(body());
    DbStatus ignored;
    if (status.outcome == DbOutcome::kRefused && !FirstValueIsOne(dialect.in_transaction, &ignored))
      run_lost_ = true;
  } else if (status = Noted(Run(dialect.savepoint)); status.ok()) {
    // A savepoint keeps a refused execute from taking the run's earlier rows with it.
    const std::string& release = dialect.release_savepoint;
    status = Noted(body());
    if (status.ok() && !release.empty()) status = Noted(Run(release));
    if (!status.ok() && status.outcome != DbOutcome::kLost) {
      // Some errors (a full disk, say) end the whole transaction: the run is lost with it.
      if (TransactionEnded() || !Run(dialect.rollback_to_savepoint).ok()) {
        run_lost_ = true;
      } else if (!release.empty()) {
        Run(release);
      }
    }
  }
  return status;
}

bool CommandDatabase::Told(const DbStatus& status) {
  if (!status.ok()) error_ = status.error;
  return status.ok();
}

bool CommandDatabase::execute(std::string_view statements) {
  return Told(AllOrNothing([&] { return Run(statements); }, false));
}

bool CommandDatabase::execute(const SqlBatch& statements) {
  // Whether the batch goes as one statement matters only where a statement undoes itself.
  const std::span<const SqlStatement> all = statements.statements();
  const bool one_statement =
      dialect().statement_undoes_itself && !all.empty() &&
      MergedRun(all, 0, MaxMergedRows(statements, dialect().max_markers)) == all.size();
  return Told(AllOrNothing([&] { return Run(statements); }, one_statement));
}

size_t MaxMergedRows(const SqlBatch& batch, size_t max_markers) {
  size_t columns = 1;
  for (const SqlStatement& statement : batch) {
    if (!statement.InsertHead().empty()) columns = std::max(columns, statement.ArgumentCount());
  }
  return std::clamp<size_t>(max_markers / columns, 1, kMaxMergedRows);
}

std::vector<SqlStatement> MergedStatements(const SqlBatch& batch, size_t max_markers) {
  return MergedInserts(batch.statements(), MaxMergedRows(batch, max_markers));
}

size_t CommandDatabase::MergedRun(std::span<const SqlStatement> all, size_t first,
                                  size_t max_rows) {
  size_t run = 1;
  if (all[first].InsertHead().empty()) return run;
  while (first + run < all.size() && run < max_rows && all[first + run].SameShape(all[first]))
    ++run;
  return run;
}

bool CommandDatabase::FirstValueIsOne(std::string_view query, DbStatus* status) {
  RecordSet answer;
  *status = Noted(Fetch(query, &answer, 1));
  return status->ok() && !answer.rows.empty() && !answer.rows[0].empty() &&
         IsOne(answer.rows[0][0]);
}

template <typename TakeLock>
bool CommandDatabase::AskForLock(TakeLock take_lock) {
  using namespace std::chrono;
  const steady_clock::time_point deadline = steady_clock::now() + seconds(lock_timeout_s_);
  milliseconds pause(20);
  while (!take_lock()) {
    const milliseconds left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      error_ = DatabaseInUseText(lock_timeout_s_);
      return false;
    }
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, milliseconds(250));
  }
  return true;
}

bool CommandDatabase::TakeOverlapLock() {
  const Dialect& dialect = this->dialect();
  const std::string take = TakeLockStatement(dialect, lock_timeout_s_);
  if (take.empty()) return true;  // a server without a named lock
  const auto take_lock = [&] {
    DbStatus status;
    waiting_for_lock_ = true;
    locked_ = FirstValueIsOne(take, &status);
    waiting_for_lock_ = false;
    if (locked_) RunChanged(run_, true);  // from here a new session takes it again
    if (!status.ok())
      throw Failure(codes::kDatabase,
                    "cannot take the overlap lock" + Where(" of") + ": " + status.error);
    return locked_;
  };
  // A lock that is only tried (PostgreSQL's) is asked again until the timeout; another the
  // server waits for itself.
  if (dialect.lock_wait_scale == 0) return AskForLock(take_lock);
  if (take_lock()) return true;
  error_ = DatabaseInUseText(lock_timeout_s_);
  return false;
}

bool CommandDatabase::BeginWriteTransaction() {
  // Each try waits only briefly; the asking keeps to the lock timeout.
  DbStatus failed = Run(SqliteBusyTimeout(0));
  bool taken = failed.ok() && AskForLock([&] {
                 DbStatus begun = Begin();
                 if (begun.outcome == DbOutcome::kBusy) return false;
                 failed = std::move(begun);
                 return true;
               });
  if (DbStatus restored = Run(SqliteBusyTimeout(lock_timeout_s_)); !restored.ok() && taken) {
    End(false);
    failed = std::move(restored);
  }
  if (!failed.ok())
    throw Failure(codes::kDatabase, "cannot begin the run" + Where(" on") + ": " + failed.error);
  return taken;
}

bool CommandDatabase::BeginRun() {
  if (run_) return true;  // a run already open keeps its transaction
  const Dialect& dialect = this->dialect();
  if (!dialect.begin_write.empty()) {
    // The write transaction is taken before the run reads anything: a second run waits here
    // until the first has committed, and then reads what it wrote.
    if (!BeginWriteTransaction()) return false;
  } else {
    if (!locked_ && !TakeOverlapLock()) return false;
    // Without it the run is only slower: CommitRun's last commit waits for the disk, and that
    // flushes every earlier one.
    if (!dialect.run_commits_lazily.empty()) Run(dialect.run_commits_lazily);
    // Whatever this session read before the lock is behind: the run starts a new transaction.
    if (DbStatus ended = End(true); !ended.ok())
      throw Failure(codes::kDatabase, "cannot begin the run" + Where(" on") + ": " + ended.error);
  }
  run_ = true;
  run_lost_ = false;
  RunChanged(true, locked_);
  return true;
}

bool CommandDatabase::CommitRun() {
  if (!run_) return true;
  run_ = false;
  RunChanged(false, false);
  const Dialect& dialect = this->dialect();
  DbStatus status;
  if (run_lost_) {
    End(false);
    // Where SQLite ended the transaction, there is nothing to commit: RunLost tells.
    if (!TransactionEnded())
      status = {DbOutcome::kLost, "the run's transaction was lost on" + where_};
  } else {
    // A commit that waits for the disk flushes every earlier commit of the session with it.
    for (const std::string& statement : dialect.last_commit_waits) {
      if (status.ok()) status = Run(statement);
    }
    if (status.ok()) status = End(true);
    if (!status.ok()) {
      End(false);
      if (!dialect.commit_each_execute) run_lost_ = true;
    }
  }
  if (locked_) {
    locked_ = false;
    Run(dialect.release_lock);  // a session that is gone holds no lock either
    End(true);
  }
  if (!status.ok()) error_ = status.error;
  return status.ok();
}

void CommandDatabase::EnsureSchema() {
  const Dialect& dialect = this->dialect();
  const std::string in = Where(" in");
  if (dialect.schema.empty()) {
    throw Failure(codes::kDatabase, "cannot create the tables" + in +
                                        ": the gateway does not know this server's SQL");
  }
  std::set<std::string> present;
  if (!dialect.catalog.empty()) {
    RecordSet rows;
    if (!Read(std::string_view(dialect.catalog), &rows, SIZE_MAX).ok())
      throw Failure(codes::kDatabase, "cannot read the catalog of" + where_ + ": " + error_);
    for (const std::vector<HostValue>& row : rows.rows) {
      const std::string* schema = row[0].get_if<std::string>();
      const std::string* table = row[1].get_if<std::string>();
      if (schema) present.insert(*schema);
      if (schema && table) present.insert(*schema + "." + AsciiLower(*table));
    }
  }
  for (const SchemaPart& part : dialect.schema) {
    if (present.contains(part.name)) continue;
    for (const std::string& create : part.creates) {
      if (DbStatus created = Create(create); !created.ok())
        throw Failure(codes::kDatabase, "cannot create the tables" + in + ": " + created.error);
    }
    for (const std::string& help : part.helps) Create(help);
  }
}

DbStatus CommandDatabase::Create(const std::string& statement) {
  if (!dialect().ddl_commits_itself) return AllOrNothing([&] { return Run(statement); }, false);
  // The server commits around the create whatever is open: the run's transaction so far is
  // ended first, so that no savepoint or transaction of the run is held across it. The overlap
  // lock is the session's and stays.
  DbStatus status = Noted(End(true));
  if (status.ok()) status = Noted(Run(statement));
  End(status.ok());
  return status;
}

std::string DatabaseInUseText(long waited_s) {
  return "the database is in use by another run or writer; gave up after waiting " +
         std::to_string(waited_s) + " s for it";
}

}  // namespace zelkor
