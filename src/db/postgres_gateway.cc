#include "db/postgres_gateway.h"

#include <libpq-fe.h>

#include "core/base/failure.h"
#include "db/postgres_values.h"

namespace zelkor {
PostgresGateway::PostgresGateway(std::string conninfo, const Regional& regional,
                                 std::string_view date_order, PostgresSettings settings)
    : CommandDatabase(regional),
      lock_timeout_s_(settings.lock_timeout_s),
      session_(std::move(conninfo), date_order, settings) {}

PostgresGateway::~PostgresGateway() {
  if (run_ && session_.Connected()) CommitRun();
}

DbOutcome PostgresGateway::Fetch(std::string_view query, RecordSet* rows, size_t) {
  PostgresSession::Result result;
  const DbOutcome outcome = session_.Run(std::string(query), &result, &error_);
  if (outcome == DbOutcome::kDone) *rows = PostgresRows(result.get());
  return outcome;
}

DbOutcome PostgresGateway::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  PostgresSession::Result result;
  const DbOutcome outcome = session_.RunStatements({&query, 1}, &result, &error_);
  if (outcome == DbOutcome::kDone) *rows = PostgresRows(result.get());
  return outcome;
}

bool PostgresGateway::execute(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql = "BEGIN;\n" + std::string(statements) + "\n;COMMIT";
  const DbOutcome outcome = session_.Run(sql, nullptr, &error_);
  if (outcome == DbOutcome::kRefused && session_.InTransaction()) {
    std::string ignored;
    session_.Run("ROLLBACK", nullptr, &ignored);
  }
  return outcome == DbOutcome::kDone;
}

bool PostgresGateway::execute(const SqlBatch& statements) {
  // One round trip, one implicit transaction: a refused statement undoes the batch. A run of
  // inserts goes as one insert of its rows: the server took a pipeline of a hundred single
  // inserts in about twice the time of the one insert (bench/RESULTS.md).
  return session_.RunStatements(MergedInserts(statements.statements(), kMaxMergedRows), nullptr,
                                &error_) == DbOutcome::kDone;
}

bool PostgresGateway::BeginRun() {
  if (!session_.locked() && !TakeOverlapLock()) return false;
  run_ = true;
  session_.set_in_run(true);
  std::string ignored;  // without it the run is only slower
  session_.Run(DialectOf(ServerKind::kPostgres).run_commits_lazily, nullptr, &ignored);
  return true;
}

bool PostgresGateway::TakeOverlapLock() {
  return AskForLock(lock_timeout_s_, [this] {
    PostgresSession::Result result;
    if (session_.Run(DialectOf(ServerKind::kPostgres).take_lock, &result, &error_) !=
        DbOutcome::kDone)
      throw Failure(codes::kDatabase, "cannot take the overlap lock: " + error_);
    if (*PQgetvalue(result.get(), 0, 0) != '1') return false;
    session_.set_locked(true);
    return true;
  });
}

bool PostgresGateway::CommitRun() {
  if (!run_) return true;
  run_ = false;
  session_.set_in_run(false);
  // A commit that waits for the disk flushes every earlier commit of the session with it; it
  // needs a transaction id to write a commit record at all.
  std::string commit = "BEGIN";
  for (const std::string& statement : DialectOf(ServerKind::kPostgres).last_commit_waits)
    commit += "; " + statement;
  const bool committed = session_.Run(commit + "; COMMIT", nullptr, &error_) == DbOutcome::kDone;
  if (session_.locked()) {
    session_.set_locked(false);
    std::string ignored;  // a session that is gone holds no lock either
    session_.Run(DialectOf(ServerKind::kPostgres).release_lock, nullptr, &ignored);
  }
  return committed;
}

void PostgresGateway::EnsureSchema() {
  CreateMissingSchema(DialectOf(ServerKind::kPostgres),
                      " the PostgreSQL database " + session_.redacted());
}

}  // namespace zelkor
