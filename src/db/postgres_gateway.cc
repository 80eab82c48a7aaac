#include "db/postgres_gateway.h"

#include <libpq-fe.h>

#include "core/base/failure.h"
#include "db/postgres_values.h"

namespace zelkor {

DbStatus PostgresGateway::Fetch(std::string_view query, RecordSet* rows, size_t) {
  Result result;
  DbStatus status = RunText(std::string(query), &result);
  if (status.ok()) *rows = PostgresRows(result.get());
  return status;
}

DbStatus PostgresGateway::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  Result result;
  DbStatus status = RunStatements({&query, 1}, &result);
  if (status.ok()) *rows = PostgresRows(result.get());
  return status;
}

DbStatus PostgresGateway::Run(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql = "BEGIN;\n" + std::string(statements) + "\n;COMMIT";
  DbStatus status = RunText(sql, nullptr);
  if (status.outcome == DbOutcome::kRefused && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
    RunText("ROLLBACK", nullptr);
  return status;
}

DbStatus PostgresGateway::Run(const SqlBatch& statements) {
  return RunStatements(MergedStatements(statements, dialect().max_markers), nullptr);
}

void PostgresGateway::RunChanged(bool in_run, bool locked) {
  in_run_ = in_run;
  locked_ = locked;
}

}  // namespace zelkor
