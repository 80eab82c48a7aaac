#include "db/table_rows.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "core/base/failure.h"
#include "core/base/iso_date.h"

namespace zelkor {

namespace {

int Bind(sqlite3_stmt* statement, int index, const HostValue& value) {
  struct Binder {
    sqlite3_stmt* s;
    int i;
    int operator()(HostValue::Empty) const { return sqlite3_bind_null(s, i); }
    int operator()(HostValue::Null) const { return sqlite3_bind_null(s, i); }
    int operator()(bool v) const { return sqlite3_bind_int(s, i, v ? 1 : 0); }
    int operator()(int64_t v) const { return sqlite3_bind_int64(s, i, v); }
    int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
    // As text, so that the column's numeric affinity reads the exact decimal.
    int operator()(Currency v) const {
      return sqlite3_bind_text(s, i, v.ToText().c_str(), -1, SQLITE_TRANSIENT);
    }
    int operator()(Date v) const {
      return sqlite3_bind_text(s, i, IsoDateTimeText(v).c_str(), -1, SQLITE_TRANSIENT);
    }
    int operator()(const std::string& v) const {
      return sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
  };
  return std::visit(Binder{statement, index}, value.storage());
}

}  // namespace

void InsertRows(SqliteGateway& to, std::string_view table, const RecordSet& rows) {
  sqlite3* db = to.handle();
  const auto fail = [db] {
    const std::string message = sqlite3_errmsg(db);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Failure(codes::kDatabase, message);
  };
  if (rows.columns.empty()) return;
  std::string sql = "INSERT INTO " + std::string(table) + " (";
  std::string marks;
  for (const std::string& column : rows.columns) {
    if (!marks.empty()) {
      sql += ',';
      marks += ',';
    }
    sql += '"' + column + '"';
    marks += '?';
  }
  sql += ") VALUES (" + marks + ")";

  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) fail();
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw,
                                                                             &sqlite3_finalize);
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  for (const std::vector<HostValue>& row : rows.rows) {
    sqlite3_reset(raw);
    for (size_t k = 0; k < row.size(); ++k) {
      if (Bind(raw, static_cast<int>(k) + 1, row[k]) != SQLITE_OK) fail();
    }
    if (sqlite3_step(raw) != SQLITE_DONE) fail();
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

ScratchDatabase::ScratchDatabase(const Regional& regional)
    : db_(std::make_unique<SqliteGateway>(":memory:", regional)) {
  db_->EnsureSchema();
}

}  // namespace zelkor
