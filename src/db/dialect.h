#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The server behind an ODBC connection, as its driver names it (SQL_DBMS_NAME), and what the
// gateway writes differently for it.
enum class OdbcServer { kMariaDb, kPostgres, kSqlite, kSqlServer, kOther };

OdbcServer ServerOfDbmsName(std::string_view dbms_name);

// The host's names "db..table" as the server holds them (MariaDB/MySQL database db and
// PostgreSQL schema db: "db.table"; SQLite tables of the one file: "table"; SQL Server, Sybase
// and any other server as written), and MariaDB's casts "as double" for "as double precision".
std::string MapOdbcNames(std::string_view sql, OdbcServer server);

// The statement that lists which of the schemas (databases) c and m and the tables valuta_dag,
// valuta and Landkoder exist, one row each: (schema, table) with table null for a schema.
// Empty for a server whose catalog the gateway does not read.
std::string CatalogQuery(OdbcServer server);

// A piece of schema: "c" or "c.valuta_dag" (the table name in lower case), and the statements
// that create it, each run on its own.
struct SchemaPart {
  std::string name;
  std::vector<std::string> creates;
};
std::vector<SchemaPart> SchemaParts(OdbcServer server);

// SQLite's "pragma busy_timeout" of timeout_s seconds.
std::string SqliteBusyTimeout(long timeout_s);
// The overlap lock: the statement that waits up to timeout_s for it and answers one row whose
// first value is 1 (or true) when it was had, and the one that releases it. Empty for a server
// without such a lock.
std::string TakeLockStatement(OdbcServer server, long timeout_s);
std::string ReleaseLockStatement(OdbcServer server);

// Statements that make the session's transactions read-only on the server itself.
std::string ReadOnlySessionStatement(OdbcServer server);

// Savepoint statements of the server; empty where it has none.
std::string SavepointStatement(OdbcServer server);
std::string ReleaseSavepointStatement(OdbcServer server);
std::string RollbackToSavepointStatement(OdbcServer server);

}  // namespace zelkor
