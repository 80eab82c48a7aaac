/*
 * Interprets a database address. SchemeOf and KindOfAddress decide whether it names an ODBC
 * connection, a PostgreSQL connection or a SQLite file; the other functions derive from that kind
 * a masked or redacted form for output, the SQLite file path, and the driver that OpenDatabase
 * wraps in a CommandDatabase. An ODBC address has the five-character "odbc:" scheme in any case,
 * so five characters are cut before its connection text is handled. Without ZELKOR_WITH_POSTGRES,
 * PostgreSQL addresses are still recognized but cannot be opened.
 */
#include "db/open_database.h"

#include "core/base/failure.h"
#include "core/base/text.h"
#include "db/dialect.h"
#include "db/odbc_diagnostics.h"
#include "db/odbc_driver.h"
#include "db/sqlite_driver.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "db/postgres_connection_text.h"
#include "db/postgres_driver.h"
#endif

namespace zelkor {

// Keeps the "odbc:" prefix as written and masks only the connection text; addresses of other kinds
// come back unchanged, except PostgreSQL ones when that support is built in.
std::string MaskedAddress(std::string_view address) {
  const std::optional<DatabaseKind> kind = KindOfAddress(address);
  if (kind == DatabaseKind::kOdbc)
    return std::string(address.substr(0, 5)) + MaskedOdbcText(address.substr(5));
#ifdef ZELKOR_WITH_POSTGRES
  if (kind == DatabaseKind::kPostgres) return MaskedConnectionText(address);
#endif
  return std::string(address);
}

std::string SchemeOf(std::string_view address) {
  // RFC 3986: a letter, then letters, digits, '+', '-' or '.', up to the first ':'. A drive or
  // a folder with a ':' further on is no scheme.
  size_t end = 0;
  for (; end < address.size(); ++end) {
    const char c = AsciiLower(address[end]);
    // A letter is accepted at any position, a digit, '+', '-' or '.' only after the first:
    // "sqlite:/tmp/a.db" stops at index 6, on its ':'.
    if (!((c >= 'a' && c <= 'z') || (end > 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.'))))
      break;
  }
  // No scheme when the first character already stops the run, when the run reaches the end, or
  // when it stops at anything but ':', as "host=x" does at '='.
  if (end == 0 || end >= address.size() || address[end] != ':') return "";
  return AsciiLower(address.substr(0, end));
}

std::optional<DatabaseKind> KindOfAddress(std::string_view address) {
  const std::string scheme = SchemeOf(address);
  if (scheme == "postgresql" || scheme == "postgres") return DatabaseKind::kPostgres;
  if (scheme == "sqlite") return DatabaseKind::kSqlite;
  if (scheme == "odbc") return DatabaseKind::kOdbc;
  // Any other scheme makes the address unknown; OpenDatabase rejects it.
  if (!scheme.empty()) return std::nullopt;
  // Without a scheme, a key=value text with host= or dbname= is PostgreSQL; anything else is taken
  // as a SQLite file path.
  if (address.find("host=") != std::string_view::npos ||
      address.find("dbname=") != std::string_view::npos)
    return DatabaseKind::kPostgres;
  return DatabaseKind::kSqlite;
}

std::optional<std::string> DatabaseFileOf(std::string_view address) {
  const std::optional<DatabaseKind> kind = KindOfAddress(address);
  if (kind == DatabaseKind::kSqlite) {
    std::string_view path = address.starts_with("sqlite:") ? address.substr(7) : address;
    if (path.starts_with("//")) path.remove_prefix(2);  // sqlite://PATH
    return std::string(path);
  }
  if (kind == DatabaseKind::kOdbc) {
    const std::string_view text = address.substr(5);
    const std::optional<std::string> driver = OdbcValue(text, "driver");
    // Only an ODBC address whose driver value reads as SQLite names a file: its database value, or
    // empty when there is none.
    if (driver && ServerOfDbmsName(*driver) == ServerKind::kSqlite)
      return OdbcValue(text, "database").value_or("");
  }
  return std::nullopt;
}

// True only for the native SQLite kind; an ODBC address to a SQLite driver gives false.
bool TakesDateText(std::string_view address) {
  return KindOfAddress(address) == DatabaseKind::kSqlite;
}

std::string DisplayAddress(std::string_view address) {
  const std::optional<DatabaseKind> kind = KindOfAddress(address);
#ifdef ZELKOR_WITH_POSTGRES
  if (kind == DatabaseKind::kPostgres) return RedactedConnectionText(address);
#endif
  if (kind == DatabaseKind::kOdbc) return "odbc:" + RedactedOdbcText(address.substr(5));
  // An address no database reads may hold anything after its scheme, a password too.
  if (!kind) return SchemeOf(address) + ":...";
  // SQLite paths are shown as they are, and PostgreSQL addresses too in a build without that
  // support.
  return std::string(address);
}

std::unique_ptr<CommandDatabase> OpenDatabase(std::string_view address, const Regional& regional,
                                              std::string_view date_order,
                                              const DatabaseSettings& settings) {
  const std::optional<DatabaseKind> kind = KindOfAddress(address);
  if (!kind) {
    // The address is shown through DisplayAddress, so an unknown one appears only as its scheme.
    throw Failure(codes::kInvalidArg, "the database address " + DisplayAddress(address) +
                                          " has a scheme this command does not know; give " +
                                          kDatabaseAddressForms);
  }
  std::unique_ptr<DatabaseDriver> driver;
  if (*kind == DatabaseKind::kOdbc) {
    // The ODBC driver gets the connection text after "odbc:".
    driver = std::make_unique<OdbcDriver>(std::string(address.substr(5)), date_order, settings);
  } else if (*kind == DatabaseKind::kPostgres) {
#ifdef ZELKOR_WITH_POSTGRES
    driver = std::make_unique<PostgresDriver>(std::string(address), date_order, settings);
#else
    throw Failure(codes::kInvalidArg, "this build has no PostgreSQL support");
#endif
  } else {
    const std::string path = DatabaseFileOf(address).value_or("");
    if (path.empty())
      throw Failure(codes::kInvalidArg, "no database file in " + std::string(address));
    // The lock timeout goes to the SQLite driver in milliseconds: 30 seconds become 30000.
    driver = std::make_unique<SqliteDriver>(path, settings.access, settings.lock_timeout_s * 1000);
  }
  return std::make_unique<CommandDatabase>(std::move(driver), regional);
}

}  // namespace zelkor
