#pragma once

#include <string>
#include <string_view>

namespace zelkor {

enum class SqlDialect { kSqlite, kPostgres };

// Rewrites the host's two-part names "db..table" (c..valuta_dag, m..Landkoder) for the database
// behind the gateway: SQLite keeps every table in one file, so the name becomes "table";
// PostgreSQL keeps each host database as a schema, so it becomes "db.table". Literals, quoted
// identifiers and comments are copied unchanged, so a feed text such as 'x..y' is never touched.
std::string MapHostNames(std::string_view sql, SqlDialect dialect);

}  // namespace zelkor
