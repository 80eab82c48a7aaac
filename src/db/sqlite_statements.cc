#include "db/sqlite_statements.h"

#include <sqlite3.h>

#include "db/sql_names.h"

namespace zelkor {

namespace {

// Nothing but blanks and semicolons from here to the end.
bool IsBlankTail(const char* tail, const char* end) {
  for (; tail < end; ++tail) {
    if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r')
      return false;
  }
  return true;
}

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

// The SQL of the statement's shape with a parameter in each argument's place, numbered.
std::string PreparedSql(const SqlStatement& shape) {
  std::string sql;
  for (size_t i = 0; i < shape.ArgumentCount(); ++i) {
    sql.append(shape.Piece(i));
    AppendPlaceholder(sql, shape.Argument(i).kind(), i + 1);
  }
  sql.append(shape.Piece(shape.ArgumentCount()));
  return MapHostNames(sql, SqlDialect::kSqlite);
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

sqlite3_stmt* SqliteStatements::Prepared(const SqlStatement& query) {
  if (last_prepared_ && query.SameShape(last_)) return last_prepared_;
  std::string key = query.ShapeKey();
  auto found = prepared_.find(key);
  if (found == prepared_.end()) {
    const std::string sql = PreparedSql(query);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    // Fixed SQL of several statements, or of none, is no shape to keep: its text runs.
    if (rc != SQLITE_OK || !raw || !IsBlankTail(tail, sql.data() + sql.size())) {
      sqlite3_finalize(raw);
      return nullptr;
    }
    if (prepared_.size() >= kMaxPrepared) Clear();
    found = prepared_.emplace(std::move(key), SqliteStatement(raw)).first;
  }
  last_ = query;
  last_prepared_ = found->second.get();
  return last_prepared_;
}

sqlite3_stmt* SqliteStatements::Bound(const SqlStatement& query) {
  sqlite3_stmt* statement = Prepared(query);
  if (!statement) return nullptr;
  sqlite3_reset(statement);
  for (size_t i = 0; i < query.ArgumentCount(); ++i) {
    if (BindArgument(statement, static_cast<int>(i + 1), query.Argument(i)) != SQLITE_OK) {
      sqlite3_clear_bindings(statement);
      return nullptr;
    }
  }
  return statement;
}

}  // namespace zelkor
