#include "db/sqlite_statements.h"

#include <sqlite3.h>

#include "db/sql_names.h"

namespace zelkor {

namespace {

// SQLite reads a written number with a decimal mark as a real, a whole one as an integer: the
// two are bound differently, so they are two shapes.
bool IsRealAmount(const SqlArgument& argument) { return argument.HasFraction(); }

bool SameBinding(const SqlStatement& a, const SqlStatement& b) {
  if (!a.SameShape(b)) return false;
  for (size_t i = 0; i < a.ArgumentCount(); ++i) {
    if (IsRealAmount(a.Argument(i)) != IsRealAmount(b.Argument(i))) return false;
  }
  return true;
}

// Nothing but blanks and semicolons from here to the end.
bool IsBlankTail(const char* tail, const char* end) {
  for (; tail < end; ++tail) {
    if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r')
      return false;
  }
  return true;
}

std::string BindingKey(const SqlStatement& query) {
  std::string key = query.ShapeKey();
  key.push_back('\0');
  for (size_t i = 0; i < query.ArgumentCount(); ++i)
    key.push_back(IsRealAmount(query.Argument(i)) ? 'r' : '-');
  return key;
}

// The statement's SQL with a parameter, or null, in each argument's place.
std::string PreparedSql(const SqlStatement& query) {
  std::string sql;
  for (size_t i = 0; i < query.ArgumentCount(); ++i) {
    sql.append(query.Piece(i));
    const std::string slot = "?" + std::to_string(i + 1);
    const SqlArgument& argument = query.Argument(i);
    if (argument.kind() == SqlArgument::Kind::kNull) {
      sql += "NULL";
    } else if (IsRealAmount(argument)) {
      sql += "CAST(" + slot + " AS REAL)";
    } else {
      sql += slot;
    }
  }
  sql.append(query.Piece(query.ArgumentCount()));
  return MapHostNames(sql, SqlDialect::kSqlite);
}

int BindArgument(sqlite3_stmt* statement, int slot, const SqlArgument& argument) {
  switch (argument.kind()) {
    case SqlArgument::Kind::kNull:
      return SQLITE_OK;
    case SqlArgument::Kind::kInteger:
      return sqlite3_bind_int64(statement, slot, argument.integer());
    case SqlArgument::Kind::kAmount:
      if (!IsRealAmount(argument))
        return sqlite3_bind_int64(statement, slot, argument.amount().scaled() / Currency::kScale);
      [[fallthrough]];  // the CAST reads the written number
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
}

sqlite3_stmt* SqliteStatements::Prepared(const SqlStatement& query) {
  if (last_prepared_ && SameBinding(query, last_)) return last_prepared_;
  std::string key = BindingKey(query);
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
