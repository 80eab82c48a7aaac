#pragma once

// The command's databases by their --db addresses: which kind an address names, how it is shown
// without secrets, and opening it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"

namespace zelkor {

enum class DatabaseKind { kSqlite, kPostgres, kOdbc };

// The address forms, for messages that ask for one.
inline constexpr const char* kDatabaseAddressForms =
    "sqlite:PATH (or a bare PATH), postgresql://... or postgres://... URLs, or a PostgreSQL "
    "key=value text with host= or dbname=, or odbc:CONNECTION TEXT (DRIVER=...;SERVER=... or "
    "DSN=...)";

// The kind of database an address names: "sqlite:PATH", "sqlite://PATH" or a bare path are
// SQLite files; postgresql:// and postgres:// URLs and key=value texts naming host= or dbname=
// are PostgreSQL; "odbc:TEXT" is any database an ODBC driver reaches, TEXT going to the driver
// manager as it is. nullopt for an address with another scheme ("mysql://..."), which no
// database of this build reads.
std::optional<DatabaseKind> KindOfAddress(std::string_view address);
// The scheme of an address that has one ("mysql" of "mysql://u:p@h/db"); empty otherwise.
std::string SchemeOf(std::string_view address);
// The database file of an address that names a file on this host rather than a server: an
// SQLite address's path, or the Database= of an odbc: text whose DRIVER= is SQLite's (empty when
// either names none). nullopt for a server, and for an odbc: text naming only a DSN.
std::optional<std::string> DatabaseFileOf(std::string_view address);
// Whether the database takes a date as the text the command writes (the embedded SQLite, which
// has no date type) rather than as a typed value its driver stores, as every ODBC driver does.
bool TakesDateText(std::string_view address);
// The address with any password left out, for messages.
std::string DisplayAddress(std::string_view address);
// The address as long as it was, with each byte of a password an 'x' (an odbc: PWD= or
// PASSWORD= value, a URL's user password or password= parameter, a key=value text's password),
// for overwriting the command's own arguments in place. What does not read as the kind's
// syntax from some point on is masked from there.
std::string MaskedAddress(std::string_view address);

// Opens the database of an address. date_order is the host's order of date literals. Throws
// Failure when it cannot be opened, also for an address of no known kind.
std::unique_ptr<CommandDatabase> OpenDatabase(std::string_view address, const Regional& regional,
                                              std::string_view date_order,
                                              const DatabaseSettings& settings);

}  // namespace zelkor
