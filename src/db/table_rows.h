#pragma once

#include <string>
#include <string_view>

#include "core/host/user_context.h"
#include "db/record_sets.h"
#include "db/sqlite_gateway.h"

namespace zelkor {

// The whole result of a query on either gateway, values typed as the database holds them
// (the host's interface reads only the first row). Throws Failure, also for a gateway of
// another kind.
RecordSet SelectRows(DatabaseGateway& db, std::string_view query);

// Inserts rows into table (a plain SQLite name) with the columns of rows, each value bound
// with its type, all in one transaction. Dates are written year-month-day, as the command's
// SQLite tables hold them. Throws Failure with SQLite's text.
void InsertRows(SqliteGateway& to, std::string_view table, const RecordSet& rows);

}  // namespace zelkor
