#include "db/postgres_gateway.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/base/failure.h"
#include "db/postgres_values.h"
#include "db/sql_names.h"

namespace zelkor {
namespace {

// Rows one insert carries at most: 500 rows of the register's ten values are 5 000 parameters,
// far below the protocol's 65 535.
constexpr size_t kMaxMergedRows = 500;

}  // namespace

PostgresGateway::PostgresGateway(std::string conninfo, const Regional& regional,
                                 std::string_view date_order, PostgresSettings settings)
    : CommandDatabase(regional),
      lock_timeout_s_(settings.lock_timeout_s),
      session_(std::move(conninfo), date_order, settings) {}

PostgresGateway::~PostgresGateway() {
  if (run_ && session_.Connected()) CommitRun();
}

PostgresGateway::Outcome PostgresGateway::Fetch(std::string_view query, RecordSet* set) {
  PostgresSession::Result result;
  const Outcome outcome =
      session_.Run(MapHostNames(query, SqlDialect::kPostgres), &result, &error_);
  if (outcome == Outcome::kDone) *set = PostgresRows(result.get());
  return outcome;
}

PostgresGateway::Outcome PostgresGateway::Fetch(const SqlStatement& query, RecordSet* set) {
  PostgresSession::Result result;
  const Outcome outcome = session_.RunStatements({&query, 1}, &result, &error_);
  if (outcome == Outcome::kDone) *set = PostgresRows(result.get());
  return outcome;
}

HostValue PostgresGateway::getsql(std::string_view query, std::string_view field,
                                  const HostValue& def) {
  return Select(query).FirstRowField(field, def);
}

HostValue PostgresGateway::getsql(const SqlStatement& query, std::string_view field,
                                  const HostValue& def) {
  RecordSet set;
  if (Fetch(query, &set) != Outcome::kDone) throw Failure(codes::kDatabase, error_);
  return set.FirstRowField(field, def);
}

bool PostgresGateway::execute(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql =
      "BEGIN;\n" + MapHostNames(statements, SqlDialect::kPostgres) + "\n;COMMIT";
  const Outcome outcome = session_.Run(sql, nullptr, &error_);
  if (outcome == Outcome::kRefused && session_.InTransaction()) {
    std::string ignored;
    session_.Run("ROLLBACK", nullptr, &ignored);
  }
  return outcome == Outcome::kDone;
}

bool PostgresGateway::execute(const SqlBatch& statements) {
  // One round trip, one implicit transaction: a refused statement undoes the batch. A run of
  // inserts goes as one insert of its rows: the server took a pipeline of a hundred single
  // inserts in about twice the time of the one insert (bench/RESULTS.md).
  return session_.RunStatements(MergedInserts(statements.statements(), kMaxMergedRows), nullptr,
                                &error_) == Outcome::kDone;
}

bool PostgresGateway::BeginRun() {
  if (!session_.locked() && !TakeOverlapLock()) return false;
  run_ = true;
  session_.set_in_run(true);
  std::string ignored;  // without it the run is only slower
  session_.Run("SET synchronous_commit TO off", nullptr, &ignored);
  return true;
}

bool PostgresGateway::TakeOverlapLock() {
  // Asked again and again rather than waited for on the server: a wait there would count
  // against the statement timeout and the answer's deadline, which are for statements.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(lock_timeout_s_);
  std::chrono::milliseconds pause(20);
  while (true) {
    PostgresSession::Result result;
    if (session_.Run(kTryOverlapLock, &result, &error_) != Outcome::kDone)
      throw Failure(codes::kDatabase, "cannot take the overlap lock: " + error_);
    if (*PQgetvalue(result.get(), 0, 0) == 't') {
      session_.set_locked(true);
      return true;
    }
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
  error_ = DatabaseInUseText(lock_timeout_s_);
  return false;
}

bool PostgresGateway::CommitRun() {
  if (!run_) return true;
  run_ = false;
  session_.set_in_run(false);
  // A commit that waits for the disk flushes every earlier commit of the session with it; it
  // needs a transaction id to write a commit record at all.
  const bool committed =
      session_.Run("SET synchronous_commit TO DEFAULT; BEGIN; SELECT txid_current(); COMMIT",
                   nullptr, &error_) == Outcome::kDone;
  if (session_.locked()) {
    session_.set_locked(false);
    std::string ignored;  // a session that is gone holds no lock either
    session_.Run(kReleaseOverlapLock, nullptr, &ignored);
  }
  return committed;
}

RecordSet PostgresGateway::Select(std::string_view query) {
  RecordSet set;
  if (Fetch(query, &set) != Outcome::kDone) throw Failure(codes::kDatabase, error_);
  return set;
}

bool PostgresGateway::Open(Outcome outcome, RecordSet set, std::string_view name) {
  switch (outcome) {
    case Outcome::kDone:
      OpenRecordSet(name, std::move(set));
      return true;
    case Outcome::kRefused:
      return false;
    case Outcome::kLost:
      break;
  }
  throw Failure(codes::kDatabase, error_);
}

bool PostgresGateway::RunSql(std::string_view query, std::string_view name) {
  RecordSet set;
  const Outcome outcome = Fetch(query, &set);
  return Open(outcome, std::move(set), name);
}

bool PostgresGateway::RunSql(const SqlStatement& query, std::string_view name) {
  RecordSet set;
  const Outcome outcome = Fetch(query, &set);
  return Open(outcome, std::move(set), name);
}

}  // namespace zelkor
