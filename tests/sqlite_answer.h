#pragma once

// A query's answer read from SQLite directly, its text (in SQLite's names: valuta_dag) prepared
// afresh and values read as the SQLite gateway reads them, and the gateway's own answer in the
// same form: the two must be equal however the gateway came by its answer.

#include <sqlite3.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/base/failure.h"
#include "core/base/host_value.h"
#include "db/record_sets.h"
#include "db/sqlite_driver.h"

namespace zelkor {

struct SqliteAnswer {
  bool ok = false;
  std::string error;  // SQLite's message when not ok
  RecordSet rows;

  // Rows read before a failure count for nothing.
  friend bool operator==(const SqliteAnswer& a, const SqliteAnswer& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.error == b.error;
    return a.rows.columns == b.rows.columns && a.rows.rows == b.rows.rows;
  }
};

// For test failures: "ok [a, b] (1:'x', 2:null) ..." or the error.
inline std::ostream& operator<<(std::ostream& out, const SqliteAnswer& answer) {
  if (!answer.ok) return out << "error: " << answer.error;
  out << "ok [";
  for (const std::string& column : answer.rows.columns) out << column << ',';
  out << ']';
  for (const auto& row : answer.rows.rows) {
    out << " (";
    for (const HostValue& value : row) {
      if (const auto* text = value.get_if<std::string>()) {
        out << '\'' << *text << "',";
      } else if (const auto* integer = value.get_if<int64_t>()) {
        out << *integer << ',';
      } else if (const auto* real = value.get_if<double>()) {
        out << *real << "r,";
      } else {
        out << "null,";
      }
    }
    out << ')';
  }
  return out;
}

inline SqliteAnswer AskSqlite(sqlite3* db, std::string_view query) {
  SqliteAnswer answer;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &statement, nullptr) !=
      SQLITE_OK) {
    answer.error = sqlite3_errmsg(db);
    return answer;
  }
  int step = statement ? sqlite3_step(statement) : SQLITE_DONE;
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i)
    answer.rows.columns.emplace_back(sqlite3_column_name(statement, i));
  for (; step == SQLITE_ROW; step = sqlite3_step(statement)) {
    auto& row = answer.rows.rows.emplace_back();
    for (int i = 0; i < columns; ++i) row.push_back(SqliteColumnValue(statement, i));
  }
  answer.ok = step == SQLITE_DONE;
  if (!answer.ok) answer.error = sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return answer;
}

// The gateway's answer to a text or a statement.
template <typename Query>
SqliteAnswer AskGateway(CommandDatabase& gateway, const Query& query) {
  SqliteAnswer answer;
  try {
    answer.rows = gateway.Select(query);
    answer.ok = true;
  } catch (const Failure&) {
    answer.error = gateway.m_error();
  }
  return answer;
}

}  // namespace zelkor
