#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/host/sql_statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor {

struct SqliteStatementDeleter {
  void operator()(sqlite3_stmt* statement) const;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter>;

// Leaves a statement reset and unbound on every way out: one left stepping keeps its read
// transaction, which holds back WAL checkpoints and makes the connection's next
// BEGIN IMMEDIATE fail once another connection has written.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetOnExit();
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// The statements of one connection, each shape prepared once with its tables named as SQLite
// holds them (valuta_dag), and their arguments bound so that SQLite stores and compares what it
// would for the literals: texts and dates as texts, integers as 64-bit integers, null as null,
// an amount with decimals read from its text by a CAST to REAL, which is SQLite's own reading
// of the written number, a whole one as an integer.
//
// Only the arguments are bound; every literal of the fixed SQL stays one. SQLite plans a bound
// comparison with the value (a LIKE prefix, a partial index, STAT4 data make it prepare the
// statement again for each new value), so an index on an expression can match only the fixed
// SQL, which it matches as written.
class SqliteStatements {
 public:
  explicit SqliteStatements(sqlite3* db) : db_(db) {}

  // The statement of query's shape with its arguments bound, reset when it was used before.
  // Null when SQLite refuses the shape or its arguments (an over-long text, say), or when the
  // fixed SQL holds more than one statement: the caller runs the text instead, which fails as
  // SQLite fails it.
  sqlite3_stmt* Bound(const SqlStatement& query) { return Bound({&query, 1}); }
  // The same for one-row inserts of one shape (SqlStatement::InsertRow), made one insert of
  // all their rows, prepared once for each number of rows.
  sqlite3_stmt* Bound(std::span<const SqlStatement> rows);
  // Runs a statement of fixed SQL, prepared the first time; the statement that frames each
  // execute runs hundreds of times a run. sql must live as long as this object, a literal.
  // SQLite's result code: SQLITE_OK when it ran to its end.
  int RunFixed(const char* sql);
  // Finalizes every statement; the connection may close after this.
  void Clear();

 private:
  static constexpr size_t kMaxPrepared = 64;  // a host asks a handful of shapes again and again

  sqlite3_stmt* Prepared(std::span<const SqlStatement> rows);

  sqlite3* db_;
  std::unordered_map<std::string, SqliteStatement> prepared_;
  // The statement last prepared or found, for batches of one shape after another: their
  // shape is compared in place rather than made into a key.
  SqlStatement last_;
  sqlite3_stmt* last_prepared_ = nullptr;
  std::vector<std::pair<const char*, SqliteStatement>> fixed_;  // RunFixed's, by their text
};

}  // namespace zelkor
