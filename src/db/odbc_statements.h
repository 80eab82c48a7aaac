#pragma once

#include <string>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/dialect.h"

namespace zelkor {

// The statements of a batch as they go to the server: each run of one-row inserts of one shape
// made into one insert of many rows (MergedInserts), as many as the server's limit of markers
// in one statement allows.
std::vector<SqlStatement> OdbcMergedStatements(const SqlBatch& batch, ServerKind server);
// The most rows one merged insert of columns values a row may hold on the server.
size_t OdbcMaxMergedRows(ServerKind server, size_t columns);
// The statement's SQL with its tables named as the server holds them and a `?` marker in each
// argument's place.
std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server);

}  // namespace zelkor
