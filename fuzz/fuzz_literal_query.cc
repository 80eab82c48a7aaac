// Feeds any text to the SQLite gateway's query, which answers a query the literal-query
// recognizer accepts from a cached statement with its texts bound, and the same text to SQLite
// as it is. Both must agree: the same column names and the same rows with the same types in the
// same order, or the same failure; a second asking, from the cache, as well. No statement may
// be left stepping afterwards.

#include <sqlite3.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/util/settings_regional.h"
#include "db/literal_query.h"
#include "db/sqlite_gateway.h"
#include "fuzz_check.h"
#include "sqlite_answer.h"

namespace {

// Nothing that differs between two runs of one query.
int Authorize(void*, int action, const char* detail, const char*, const char*, const char*) {
  if (action != SQLITE_FUNCTION) return SQLITE_OK;
  const std::string name = detail ? detail : "";
  return name == "random" || name == "randomblob" ? SQLITE_DENY : SQLITE_OK;
}

int StopLongRuns(void*) { return 1; }  // a join of many tables: end it

// Rows of every kind, in an order no index keeps, and indexes that SQLite uses only when it
// knows a literal's value (a LIKE or GLOB prefix on a text column, a partial index): the bound
// form must be planned the same way, or rows come in another order.
constexpr const char* kRows =
    "insert into c..valuta_dag values ('2020-09-17', 8.9876, 'USD', 1);"
    "insert into c..valuta_dag values ('2020-09-17', 95.73, 'SEK', 100);"
    "insert into c..valuta_dag values ('2020-09-18', 9.1, 'USD', 1);"
    "insert into c..valuta_dag values ('2020-09-18 12:00', 1174.5, 'CHF', 100.0);"
    "insert into c..valuta (id, kode, eurokurs) values (12, 'USD', 895.47);"
    "insert into c..valuta (id, kode, eurokurs) values (13, 'usd', NULL);"
    "insert into m..Landkoder values ('EUR', 'DE', 'Euro');"
    "insert into m..Landkoder values ('eur', 'FR', '');"
    "create table t (a, b text, c numeric);"
    "insert into t values ('x', '1', 1), ('X', 'y', '2'), (x'78', NULL, 2.5), ('', '', 'a'),"
    " (3, 'x%', '3'), ('x_', 'æøå', -1), (NULL, 'X', 0), ('xy', 'b', 1e300);"
    "create index t_a on t (a collate nocase);"
    "create index t_b on t (b);"
    "create index t_b_nocase on t (b collate nocase);"
    "create index t_c on t (c) where b = 'y';"
    "create index t_cb on t (c, b)";

using zelkor::SqliteAnswer;

bool Interrupted(const SqliteAnswer& answer) {
  return answer.error.find("interrupt") != std::string::npos;
}

// 'now' reads the clock, which may move between the two askings.
bool ReadsTheClock(const std::string& text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("now") != std::string::npos || lower.find("current_") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!zelkor::ParseLiteralQuery(text) || ReadsTheClock(text)) return 0;
  static const zelkor::SettingsRegional regional(*zelkor::RegionalSettings::Profile("iso"));

  zelkor::SqliteGateway gateway(":memory:", regional);
  gateway.EnsureSchema();
  FUZZ_CHECK(gateway.execute(kRows));
  sqlite3* db = gateway.handle();
  sqlite3_set_authorizer(db, Authorize, nullptr);
  sqlite3_progress_handler(db, 100000, StopLongRuns, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);

  const SqliteAnswer reference = zelkor::AskSqlite(db, text);
  const SqliteAnswer first = zelkor::AskGateway(gateway, text);
  const SqliteAnswer again = zelkor::AskGateway(gateway, text);  // from the cached statement
  if (!Interrupted(reference) && !Interrupted(first) && !Interrupted(again)) {
    FUZZ_CHECK(first == reference);
    FUZZ_CHECK(again == reference);
    // The first row alone, the host's getsql, stops the statement early.
    if (reference.ok && !reference.rows.columns.empty()) {
      const zelkor::HostValue none("<none>");
      const std::string& field = reference.rows.columns.front();
      FUZZ_CHECK(gateway.getsql(text, field, none) == reference.rows.FirstRowField(field, none));
    }
  }
  for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
       statement = sqlite3_next_stmt(db, statement)) {
    FUZZ_CHECK(!sqlite3_stmt_busy(statement));
  }
  return 0;
}
