#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/odbc_dialect.h"

namespace zelkor {

// The statements of an execute text, one each, in the server's names: ODBC runs one statement
// a call. The text is split at each ';' outside quotes and comments; blank pieces are dropped.
std::vector<std::string> OdbcStatements(std::string_view text, OdbcServer server);
// The texts of a batch's statements in the server's names, each run of one-row inserts of one
// shape made into one insert of many rows (MergedInserts).
std::vector<std::string> OdbcStatements(const SqlBatch& batch, OdbcServer server);

}  // namespace zelkor
