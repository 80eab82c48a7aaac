#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/dialect.h"

namespace zelkor {

// The statements of an execute text, one each, in the server's names: ODBC runs one statement
// a call. The text is split at each ';' outside quotes and comments; blank pieces are dropped.
std::vector<std::string> OdbcStatements(std::string_view text, ServerKind server);
// The statement's SQL in the server's names with a `?` marker in each argument's place.
std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server);

}  // namespace zelkor
