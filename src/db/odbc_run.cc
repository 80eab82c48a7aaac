// The run of an ODBC gateway: the server's overlap lock, the run's transaction and its end.

#include <chrono>
#include <cstdint>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "db/odbc_diagnostics.h"
#include "db/odbc_gateway.h"

namespace zelkor {
namespace {

bool IsFirstValueOne(const RecordSet& set) {
  if (set.rows.empty() || set.rows[0].empty()) return false;
  const HostValue& value = set.rows[0][0];
  if (const int64_t* n = value.get_if<int64_t>()) return *n == 1;
  if (const bool* b = value.get_if<bool>()) return *b;
  if (const Currency* c = value.get_if<Currency>())
    return *c == Currency::FromScaled(Currency::kScale);
  if (const std::string* t = value.get_if<std::string>()) return *t == "1" || *t == "t";
  return false;
}

}  // namespace

bool OdbcGateway::InTransaction() {
  const std::string error = error_;
  RecordSet answer;
  const bool open =
      Run("select @@in_transaction", &answer, settings_.statement_timeout_s) == Outcome::kDone &&
      IsFirstValueOne(answer);
  error_ = error;
  return open;
}

bool OdbcGateway::TakeOverlapLock() {
  const std::string take = TakeLockStatement(*dialect_, settings_.lock_timeout_s);
  if (take.empty()) return true;  // a server without a named lock
  const auto take_lock = [&] {
    // The server waits for the lock itself where it can; the statement may take that long.
    RecordSet answer;
    if (Run(take, &answer, settings_.lock_timeout_s + settings_.connect_timeout_s + 5) !=
        Outcome::kDone)
      throw Failure(codes::kDatabase, Named("cannot take the overlap lock of") + ": " + error_);
    return locked_ = IsFirstValueOne(answer);
  };
  // A lock that is only tried (PostgreSQL's) is asked again until the timeout.
  if (dialect_->lock_wait_scale == 0) return AskForLock(settings_.lock_timeout_s, take_lock);
  if (take_lock()) return true;
  error_ = DatabaseInUseText(settings_.lock_timeout_s);
  return false;
}

bool OdbcGateway::BeginSqliteWrite() {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  if (!EndTransaction(true))
    throw Failure(codes::kDatabase, Named("cannot start a run on") + ": " + error_);
  // With autocommit off the driver opens a deferred transaction before each statement, which
  // takes the write lock only at the first write, after the run has read. Switched on, it
  // passes "begin immediate" through and leaves the transaction to the statements.
  odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, AttributeValue(SQL_AUTOCOMMIT_ON), 0);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings_.lock_timeout_s);
  const long timeout = settings_.statement_timeout_s;
  // Each try waits only the driver's short wait; the loop keeps to the lock timeout.
  bool taken = false;
  bool busy = false;
  for (bool ready = Run(SqliteBusyTimeout(0), nullptr, timeout) == Outcome::kDone; ready;
       ready = busy && Clock::now() < deadline) {
    taken = Run("begin immediate", nullptr, timeout) == Outcome::kDone;
    if (taken) break;
    const std::string reason = AsciiLower(error_);
    busy = reason.find("locked") != std::string::npos || reason.find("busy") != std::string::npos;
  }
  const std::string error = error_;
  if (Run(SqliteBusyTimeout(settings_.lock_timeout_s), nullptr, timeout) != Outcome::kDone) {
    if (taken) Run("rollback", nullptr, timeout);
    taken = busy = false;
  }
  if (!taken) {
    odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, AttributeValue(SQL_AUTOCOMMIT_OFF), 0);
    if (!busy) throw Failure(codes::kDatabase, Named("cannot start a run on") + ": " + error);
    error_ = DatabaseInUseText(settings_.lock_timeout_s);
    return false;
  }
  return sqlite_write_ = true;
}

bool OdbcGateway::BeginRun() {
  if (server_ == ServerKind::kSqlite) {
    if (!sqlite_write_ && !BeginSqliteWrite()) return false;
    run_ = true;
    run_lost_ = false;
    return true;
  }
  if (!locked_ && !TakeOverlapLock()) return false;
  if (!dialect_->run_commits_lazily.empty()) {
    // Without it the run is only slower: CommitRun's last commit waits for the disk, and that
    // flushes every earlier one.
    const std::string error = error_;
    Run(dialect_->run_commits_lazily, nullptr, settings_.statement_timeout_s);
    error_ = error;
  }
  // Whatever this session read before the lock is behind: the run starts a new transaction.
  if (!EndTransaction(true))
    throw Failure(codes::kDatabase, Named("cannot start a run on") + ": " + error_);
  run_ = true;
  run_lost_ = false;
  return true;
}

bool OdbcGateway::CommitRun() {
  if (!run_) return true;
  run_ = false;
  bool flushed = true;
  if (!run_lost_) {
    for (const std::string& statement : dialect_->last_commit_waits)
      flushed = flushed && Run(statement, nullptr, settings_.statement_timeout_s) == Outcome::kDone;
  }
  const bool committed = !run_lost_ && flushed && EndTransaction(true);
  if (run_lost_) error_ = Named("the run's transaction was lost on");
  if (!committed) EndTransaction(false);
  if (locked_) {
    locked_ = false;
    const std::string error = error_;
    if (!dialect_->release_lock.empty())
      Run(dialect_->release_lock, nullptr, settings_.statement_timeout_s);
    EndTransaction(true);
    error_ = error;
  }
  return committed;
}

}  // namespace zelkor
