#include "db/postgres_gateway.h"

#include <libpq-fe.h>

#include "core/base/failure.h"
#include "db/postgres_values.h"
#include "db/sql_names.h"

namespace zelkor {

PostgresGateway::PostgresGateway(std::string conninfo, const Regional& regional,
                                 std::string_view date_order, DatabaseSettings settings)
    : CommandDatabase(regional, settings.lock_timeout_s,
                      " the PostgreSQL database " + RedactedConnectionText(conninfo)),
      session_(std::move(conninfo), date_order, settings) {}

PostgresGateway::~PostgresGateway() {
  if (session_.Connected()) CommitRun();
}

DbStatus PostgresGateway::Fetch(std::string_view query, RecordSet* rows, size_t) {
  PostgresSession::Result result;
  DbStatus status;
  status.outcome = session_.Run(MapHostNames(query, SqlDialect::kPostgres), &result, &status.error);
  if (status.ok()) *rows = PostgresRows(result.get());
  return status;
}

DbStatus PostgresGateway::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  PostgresSession::Result result;
  DbStatus status;
  status.outcome = session_.RunStatements({&query, 1}, &result, &status.error);
  if (status.ok()) *rows = PostgresRows(result.get());
  return status;
}

DbStatus PostgresGateway::Run(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql =
      "BEGIN;\n" + MapHostNames(statements, SqlDialect::kPostgres) + "\n;COMMIT";
  DbStatus status;
  status.outcome = session_.Run(sql, nullptr, &status.error);
  if (status.outcome == DbOutcome::kRefused && session_.InTransaction()) {
    std::string ignored;
    session_.Run("ROLLBACK", nullptr, &ignored);
  }
  return status;
}

DbStatus PostgresGateway::Run(const SqlBatch& statements) {
  DbStatus status;
  status.outcome = session_.RunStatements(MergedStatements(statements), nullptr, &status.error);
  return status;
}

void PostgresGateway::RunChanged(bool in_run, bool locked) {
  session_.set_in_run(in_run);
  session_.set_locked(locked);
}

}  // namespace zelkor
