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

// Whether an answer's first field is one: a check's yes.
bool FirstFieldIsOne(const RecordSet& answer) {
  return !answer.rows.empty() && !answer.rows[0].empty() && IsOne(answer.rows[0][0]);
}

// A failure that is not a lost connection is the server's refusal.
DbOutcome LostOrRefused(const DbStatus& status) {
  return status.outcome == DbOutcome::kLost ? DbOutcome::kLost : DbOutcome::kRefused;
}

}  // namespace

CommandDatabase::CommandDatabase(std::unique_ptr<DatabaseDriver> driver, const Regional& regional)
    : driver_(std::move(driver)), regional_(regional) {
  driver_->Follow(&run_);
}

CommandDatabase::~CommandDatabase() {
  if (driver_->Connected()) (void)CommitRun();
}

template <typename Query>
DbStatus CommandDatabase::Read(const Query& query, RecordSet* rows, size_t max_rows) {
  DbStatus status = Noted(driver_->Fetch(query, rows, max_rows));
  // A read outside a run ends its transaction, so that the next read sees new rows.
  if (!run_.open) Dropped(driver_->End(status.ok()));  // the read's own status tells
  return Told(std::move(status));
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

bool CommandDatabase::RunNewestDays(std::string_view name) {
  const Dialect& dialect = this->dialect();
  bool indexed = false;
  if (!dialect.newest_days_seek.empty()) {
    RecordSet answer;
    // A server too old for the check (SQLite's pragma functions) is asked the plain query.
    indexed =
        Read(SqlStatement(dialect.newest_days_indexed), &answer, 1).ok() && FirstFieldIsOne(answer);
  }
  return indexed ? RunSql(SqlStatement(dialect.newest_days_seek), name)
                 : DatabaseGateway::RunNewestDays(name);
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
  if (status.outcome == DbOutcome::kLost && run_.open && !dialect().commit_each_execute)
    run_.lost = true;
  return status;
}

std::string CommandDatabase::Where(std::string_view preposition) const {
  const std::string& where = driver_->where();
  return where.empty() ? "" : std::string(preposition) + where;
}

std::string CommandDatabase::LostRunText() const {
  if (driver_->where().empty())
    return "the database ended the run's transaction; none of its rows were kept";
  return "the run's transaction was lost on" + driver_->where() + "; nothing more is written";
}

template <typename Body>
DbStatus CommandDatabase::AllOrNothing(Body body, bool one_statement) {
  const Dialect& dialect = this->dialect();
  // When the run's transaction is gone, the server ended it (a full disk, say) and the run's
  // earlier rows went with it. Later writes would be kept without them, and the run would seem
  // to have written what it did not.
  DatabaseDriver& driver = *driver_;
  if (run_.open && !dialect.commit_each_execute && driver.TransactionEnded()) run_.lost = true;
  if (run_.open && run_.lost) return {DbOutcome::kRefused, LostRunText()};
  DbStatus status;
  if (!run_.open || dialect.commit_each_execute) {
    // A transaction of its own; where each execute of a run commits on its own, it does so
    // without waiting for the disk (BeginRun), and the overlap lock is the session's and stays.
    status = driver.Begin();
    if (status.ok()) status = Noted(body());
    if (status.ok()) status = driver.End(true);
    if (!status.ok()) Dropped(driver.End(false));  // a rollback after the failure told
  } else if (one_statement && dialect.statement_undoes_itself) {
    // The server undoes a refused statement alone: a savepoint would only cost two round trips
    // more. Where it undid the whole transaction instead (a lock wait timeout under
    // innodb_rollback_on_timeout), the session has no transaction left: the run is lost.
    status = Noted(body());
    DbStatus ignored;
    if (status.outcome == DbOutcome::kRefused && !FirstValueIsOne(dialect.in_transaction, &ignored))
      run_.lost = true;
  } else if (status = Noted(driver.Run(dialect.savepoint)); status.ok()) {
    // A savepoint keeps a refused execute from taking the run's earlier rows with it.
    const std::string& release = dialect.release_savepoint;
    status = Noted(body());
    if (status.ok() && !release.empty()) status = Noted(driver.Run(release));
    if (!status.ok() && status.outcome != DbOutcome::kLost) {
      // Some errors (a full disk, say) end the whole transaction: the run is lost with it.
      if (driver.TransactionEnded() || !driver.Run(dialect.rollback_to_savepoint).ok()) {
        run_.lost = true;
      } else if (!release.empty()) {
        Dropped(
            driver.Run(release));  // the refusal is the status; a savepoint left ends with the run
      }
    }
  }
  return status;
}

DbStatus CommandDatabase::Told(DbStatus status) {
  if (!status.ok()) error_ = status.error;
  return status;
}

bool CommandDatabase::execute(std::string_view statements) {
  return Told(AllOrNothing([&] { return driver_->Run(statements); }, false)).ok();
}

bool CommandDatabase::execute(const SqlBatch& statements) {
  // Whether the batch goes as one statement matters only where a statement undoes itself.
  const std::span<const SqlStatement> all = statements.statements();
  const bool one_statement =
      dialect().statement_undoes_itself && !all.empty() &&
      MergedRun(all, 0, MaxMergedRows(statements, dialect().max_markers)) == all.size();
  return Told(AllOrNothing([&] { return driver_->Run(statements); }, one_statement)).ok();
}

bool CommandDatabase::FirstValueIsOne(std::string_view query, DbStatus* status) {
  RecordSet answer;
  *status = Noted(driver_->Fetch(query, &answer, 1));
  return status->ok() && FirstFieldIsOne(answer);
}

template <typename TakeLock>
DbStatus CommandDatabase::AskForLock(TakeLock take_lock) {
  using namespace std::chrono;
  const long timeout_s = driver_->lock_timeout_s();
  const steady_clock::time_point deadline = steady_clock::now() + seconds(timeout_s);
  milliseconds pause(20);
  DbStatus status;
  while ((status = take_lock()).outcome == DbOutcome::kBusy) {
    const milliseconds left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return {DbOutcome::kBusy, DatabaseInUseText(timeout_s)};
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, milliseconds(250));
  }
  return status;
}

DbStatus CommandDatabase::TakeOverlapLock() {
  const Dialect& dialect = this->dialect();
  const long timeout_s = driver_->lock_timeout_s();
  const std::string take = TakeLockStatement(dialect, timeout_s);
  const auto take_lock = [&]() -> DbStatus {
    DbStatus status;
    run_.waiting_for_lock = true;
    run_.locked = FirstValueIsOne(take, &status);
    run_.waiting_for_lock = false;
    if (!status.ok())
      return {LostOrRefused(status),
              "cannot take the overlap lock" + Where(" of") + ": " + status.error};
    if (!run_.locked) return {DbOutcome::kBusy, DatabaseInUseText(timeout_s)};
    return status;
  };
  // A lock that is only tried (PostgreSQL's) is asked again until the timeout; another the
  // server waits for itself.
  return dialect.lock_wait_scale == 0 ? AskForLock(take_lock) : take_lock();
}

DbStatus CommandDatabase::BeginWriteTransaction() {
  DatabaseDriver& driver = *driver_;
  const auto wait_for_locks = [&](long timeout_s) {
    const std::string statement = LockWaitStatement(dialect(), timeout_s);
    return statement.empty() ? DbStatus{} : driver.Run(statement);
  };
  // Each try waits only briefly; the asking keeps to the lock timeout.
  DbStatus status = wait_for_locks(0);
  if (status.ok()) status = AskForLock([&] { return driver.Begin(); });
  if (DbStatus restored = wait_for_locks(driver.lock_timeout_s());
      !restored.ok() && status.outcome != DbOutcome::kBusy) {
    Dropped(driver.End(false));  // the failed restore is the status
    status = std::move(restored);
  }
  if (!status.ok() && status.outcome != DbOutcome::kBusy)
    status.error = "cannot begin the run" + Where(" on") + ": " + status.error;
  return status;
}

DbStatus CommandDatabase::BeginRun() {
  if (run_.open) return {};  // a run already open keeps its transaction
  const Dialect& dialect = this->dialect();
  DbStatus status;
  if (dialect.run_lock == RunLock::kWriteTransaction) {
    // The write transaction is taken before the run reads anything: a second run waits here
    // until the first has committed, and then reads what it wrote.
    status = BeginWriteTransaction();
  } else {
    if (dialect.run_lock == RunLock::kNamed && !run_.locked) status = TakeOverlapLock();
    // Without it the run is only slower: CommitRun's last commit waits for the disk, and that
    // flushes every earlier one.
    if (status.ok() && !dialect.run_commits_lazily.empty())
      Dropped(driver_->Run(dialect.run_commits_lazily));  // only speed is lost
    // Whatever this session read before the lock is behind: the run starts a new transaction.
    if (DbStatus ended = status.ok() ? driver_->End(true) : DbStatus{}; !ended.ok())
      status = {LostOrRefused(ended), "cannot begin the run" + Where(" on") + ": " + ended.error};
  }
  if (!status.ok()) return Told(std::move(status));
  run_.open = true;
  run_.lost = false;
  return status;
}

DbStatus CommandDatabase::CommitRun() {
  if (!run_.open) return {};
  // From here a new session of the driver neither commits lazily nor takes the lock again.
  const bool release = run_.locked;
  run_.open = false;
  run_.locked = false;
  DatabaseDriver& driver = *driver_;
  const Dialect& dialect = this->dialect();
  DbStatus status;
  if (run_.lost) {
    Dropped(driver.End(false));  // nothing of a lost run is kept either way
    // Where SQLite ended the transaction, there is nothing to commit: RunLost tells.
    if (!driver.TransactionEnded())
      status = {DbOutcome::kLost, "the run's transaction was lost on" + driver.where()};
  } else {
    // A commit that waits for the disk flushes every earlier commit of the session with it.
    for (const std::string& statement : dialect.last_commit_waits) {
      if (status.ok()) status = driver.Run(statement);
    }
    if (status.ok()) status = driver.End(true);
    if (!status.ok()) {
      Dropped(driver.End(false));  // the failed commit is the status
      if (!dialect.commit_each_execute) run_.lost = true;
    }
  }
  if (release) {
    Dropped(driver.Run(dialect.release_lock));  // a session that is gone holds no lock either
    Dropped(driver.End(true));                  // the lock's own transaction, nothing of the run
  }
  return Told(std::move(status));
}

DbStatus CommandDatabase::EnsureSchema() {
  const Dialect& dialect = this->dialect();
  const std::string in = Where(" in");
  if (dialect.schema.empty()) {
    return Told({DbOutcome::kRefused, "cannot create the tables" + in +
                                          ": the gateway does not know this server's SQL"});
  }
  std::set<std::string> present;
  if (!dialect.catalog.empty()) {
    RecordSet rows;
    if (DbStatus read = Read(std::string_view(dialect.catalog), &rows, SIZE_MAX); !read.ok()) {
      read.error = "cannot read the catalog of" + driver_->where() + ": " + read.error;
      return Told(std::move(read));
    }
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
      if (DbStatus created = Create(create); !created.ok()) {
        created.error = "cannot create the tables" + in + ": " + created.error;
        return Told(std::move(created));
      }
    }
    // What helps (an index) only speeds the run: the tables work without it.
    for (const std::string& help : part.helps) Dropped(Create(help));
  }
  return {};
}

DbStatus CommandDatabase::Create(const std::string& statement) {
  if (!dialect().ddl_commits_itself)
    return AllOrNothing([&] { return driver_->Run(statement); }, false);
  // The server commits around the create whatever is open: the run's transaction so far is
  // ended first, so that no savepoint or transaction of the run is held across it. The overlap
  // lock is the session's and stays.
  DbStatus status = Noted(driver_->End(true));
  if (status.ok()) status = Noted(driver_->Run(statement));
  Dropped(driver_->End(status.ok()));  // the statement's status is the one to tell
  return status;
}

std::string DatabaseInUseText(long waited_s) {
  return "the database is in use by another run or writer; gave up after waiting " +
         std::to_string(waited_s) + " s for it";
}

}  // namespace zelkor
