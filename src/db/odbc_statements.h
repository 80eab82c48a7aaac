#pragma once

#include <string>
#include <vector>

#include "core/host/sql_statement.h"
#include "db/dialect.h"

namespace zelkor {

// The statement's SQL with its tables named as the server holds them and a `?` marker in each
// argument's place.
std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server);

}  // namespace zelkor
