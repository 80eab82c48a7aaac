#include "db/sqlite_statements.h"

#include <sqlite3.h>

#include "db/dialect.h"

namespace zelkor {

namespace {

// A parameter, or null, where an argument of that kind stands.
void AppendPlaceholder(std::string& sql, SqlArgument::Kind kind, size_t number) {
  const std::string slot = "?" + std::to_string(number);
  switch (kind) {
    case SqlArgument::Kind::kNull:
      sql += "NULL";
      break;
    // A whole amount comes as an integer, one with decimals as its text, which the CAST reads
    // as SQLite reads the written number; either way without affinity, as a literal.
    case SqlArgument::Kind::kAmount:
      sql += "CASE WHEN typeof(" + slot + ") = 'text' THEN CAST(" + slot + " AS REAL) ELSE " +
             slot + " END";
      break;
    default:
      sql += slot;
  }
}

// The SQL of the rows' shape with a parameter in each argument's place, numbered row after row;
// rows of more than one statement are one-row inserts, made one insert of all the rows.
std::string PreparedSql(std::span<const SqlStatement> rows) {
  const SqlStatement& shape = rows.front();
  const size_t arguments = shape.ArgumentCount();
  std::string sql;
  for (size_t r = 0; r < rows.size(); ++r) {
    shape.AppendMarked(
        sql, DialectOf(ServerKind::kSqlite).naming,
        [&](std::string& out, size_t i) {
          AppendPlaceholder(out, shape.Argument(i).kind(), r * arguments + i + 1);
        },
        r > 0 ? ",(" : nullptr);
  }
  return sql;
}

int BindArgument(sqlite3_stmt* statement, int slot, const SqlArgument& argument) {
  switch (argument.kind()) {
    case SqlArgument::Kind::kNull:
      return SQLITE_OK;
    case SqlArgument::Kind::kInteger:
      return sqlite3_bind_int64(statement, slot, argument.integer());
    case SqlArgument::Kind::kAmount:
      if (!argument.HasFraction())
        return sqlite3_bind_int64(statement, slot, argument.amount().scaled() / Currency::kScale);
      break;
    case SqlArgument::Kind::kText:
    case SqlArgument::Kind::kDate:
      break;
  }
  // SQLITE_STATIC: the argument outlives the step, and the bindings are cleared after it.
  const std::string& text = argument.text();
  return sqlite3_bind_text(statement, slot, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC);
}

}  // namespace

void SqliteStatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

ResetOnExit::~ResetOnExit() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void SqliteStatements::Clear() {
  last_prepared_ = nullptr;
  last_ = SqlStatement();
  prepared_.clear();
  fixed_.clear();
}

int SqliteStatements::RunFixed(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  for (const auto& [text, prepared] : fixed_) {
    if (text == sql) statement = prepared.get();
  }
  if (!statement) {
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(statement);
      return rc;
    }
    fixed_.emplace_back(sql, SqliteStatement(statement));
  }
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

sqlite3_stmt* SqliteStatements::Prepared(std::span<const SqlStatement> rows) {
  const bool single = rows.size() == 1;
  if (single && last_prepared_ && rows.front().SameShape(last_)) return last_prepared_;
  std::string key = rows.front().ShapeKey();
  if (!single) key.append(1, '\0').append(std::to_string(rows.size()));
  auto found = prepared_.find(key);
  if (found == prepared_.end()) {
    const std::string sql = PreparedSql(rows);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    // Fixed SQL of several statements, or of none, is no shape to keep: its text runs.
    const std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
    if (rc != SQLITE_OK || !raw || rest.find_first_not_of("; \t\n\r") != rest.npos) {
      sqlite3_finalize(raw);
      return nullptr;
    }
    if (prepared_.size() >= kMaxPrepared) Clear();
    found = prepared_.emplace(std::move(key), SqliteStatement(raw)).first;
  }
  if (single) {
    last_ = rows.front();
    last_prepared_ = found->second.get();
  }
  return found->second.get();
}

sqlite3_stmt* SqliteStatements::Bound(std::span<const SqlStatement> rows) {
  sqlite3_stmt* statement = Prepared(rows);
  if (!statement) return nullptr;
  sqlite3_reset(statement);
  const size_t arguments = rows.front().ArgumentCount();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t i = 0; i < arguments; ++i) {
      const int number = static_cast<int>(r * arguments + i + 1);
      if (BindArgument(statement, number, rows[r].Argument(i)) != SQLITE_OK) {
        sqlite3_clear_bindings(statement);
        return nullptr;
      }
    }
  }
  return statement;
}

}  // namespace zelkor
