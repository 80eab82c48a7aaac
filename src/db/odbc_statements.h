#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/odbc_dialect.h"

namespace zelkor {

// The statements of an execute text, one each, in the server's names: ODBC runs one statement
// a call. Consecutive one-row literal inserts into the same table and columns become one
// insert of many rows, which the server parses and writes in a fraction of the time and
// stores as it would the rows one by one. The text is split at each ';' outside quotes and
// comments; blank pieces are dropped.
std::vector<std::string> OdbcStatements(std::string_view text, OdbcServer server);

}  // namespace zelkor
