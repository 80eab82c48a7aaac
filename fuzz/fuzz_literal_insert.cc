// Feeds any text to the SQLite gateway's execute, which binds literal inserts into cached
// statements, and the same text to SQLite as it is. Both must agree: the same outcome, and the
// same rows with the same types in every table, whether the text was accepted or refused.

#include <sqlite3.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/util/settings_regional.h"
#include "db/sql_names.h"
#include "db/sqlite_gateway.h"
#include "fuzz_check.h"

namespace {

// Nothing outside the two in-memory databases, and nothing that differs between two runs.
int Authorize(void*, int action, const char* detail, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
      return SQLITE_DENY;
    case SQLITE_FUNCTION: {
      const std::string name = detail ? detail : "";
      return name == "random" || name == "randomblob" || name == "changes" ||
                     name == "total_changes" || name == "last_insert_rowid"
                 ? SQLITE_DENY
                 : SQLITE_OK;
    }
    default:
      return SQLITE_OK;
  }
}

int StopLongRuns(void*) { return 1; }  // a recursive query is no insert: end it

void Confine(sqlite3* db) {
  sqlite3_set_authorizer(db, Authorize, nullptr);
  sqlite3_progress_handler(db, 100000, StopLongRuns, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
}

constexpr const char* kTables =
    "create table t (a, b, c, d);"
    "create table n (a numeric, b text, c integer, d real);"
    "create table u (a primary key, b not null)";

std::string Dump(sqlite3* db) {
  std::string out;
  for (const char* table : {"t", "n", "u", "valuta_dag"}) {
    const std::string query = std::string("select * from ") + table + " order by rowid";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      out += "<none>";
      continue;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const int type = sqlite3_column_type(statement, i);
        out += std::to_string(type) + ':';
        if (type == SQLITE_FLOAT) {
          const double value = sqlite3_column_double(statement, i);
          out.append(reinterpret_cast<const char*>(&value), sizeof value);
        } else if (type != SQLITE_NULL) {
          out.append(reinterpret_cast<const char*>(sqlite3_column_blob(statement, i)),
                     sqlite3_column_bytes(statement, i));
        }
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(statement);
  }
  return out;
}

// Each side runs the text in a transaction of its own; a text that ends or opens one itself
// would make the two sides differ by design, not by a fault.
bool ControlsTransactions(const std::string& text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"begin", "commit", "rollback", "savepoint", "release", "end"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ControlsTransactions(text)) return 0;
  static const zelkor::SettingsRegional regional(*zelkor::RegionalSettings::Profile("iso"));

  zelkor::SqliteGateway gateway(":memory:", regional);
  gateway.EnsureSchema();
  FUZZ_CHECK(gateway.execute(kTables));
  Confine(gateway.handle());
  const bool gateway_ok = gateway.execute(text);

  // The same tables, written by SQLite reading the text itself.
  zelkor::SqliteGateway reference_gateway(":memory:", regional);
  reference_gateway.EnsureSchema();
  FUZZ_CHECK(reference_gateway.execute(kTables));
  sqlite3* reference = reference_gateway.handle();
  Confine(reference);
  const std::string mapped = zelkor::MapHostNames(text, zelkor::SqlDialect::kSqlite);
  sqlite3_exec(reference, "BEGIN", nullptr, nullptr, nullptr);
  const bool reference_ok =
      sqlite3_exec(reference, mapped.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!sqlite3_get_autocommit(reference))
    sqlite3_exec(reference, reference_ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);

  FUZZ_CHECK(gateway_ok == reference_ok);
  FUZZ_CHECK(Dump(gateway.handle()) == Dump(reference));
  return 0;
}
