#include "db/sqlite_gateway.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/base/failure.h"
#include "db/sql_names.h"

namespace zelkor {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

HostValue ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return HostValue(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return HostValue(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
      return HostValue::MakeNull();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return HostValue(std::string(text ? text : "", sqlite3_column_bytes(statement, column)));
    }
  }
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// An insert whose rows are literals only: "insert ... values (literal, ...)[, (...)]".
// Consecutive ones with the same head are sent to SQLite as one multi-row insert: parsing one
// statement of 101 rows costs a fraction of 101 statements, and SQLite still reads every
// literal itself. Anything else (expressions, sub-queries, quoted names, comments, an upsert or
// returning clause) is left to SQLite statement by statement.
struct LiteralInsert {
  std::string_view head;    // "insert into valuta_dag (vdato, kurs, kode, faktor) "
  std::string_view tuples;  // "('2020-09-17',8.9876,'USD',1)"
  int arity = 0;
  size_t end = 0;  // past the ';' (or the end of the text)
};

class LiteralInsertParser {
 public:
  explicit LiteralInsertParser(std::string_view text) : text_(text) {}

  std::optional<LiteralInsert> Parse(size_t start) {
    pos_ = start;
    SkipBlanks();
    const size_t head_start = pos_;
    if (!Keyword("insert")) return std::nullopt;
    // The head: insert [or <action>] into <table> [(<column>, ...)] values
    if (Keyword("or") && !Name()) return std::nullopt;
    if (!Keyword("into") || !Name()) return std::nullopt;
    SkipBlanks();
    if (Take('(')) {
      do {
        if (!Name()) return std::nullopt;
        SkipBlanks();
      } while (Take(','));
      if (!Take(')')) return std::nullopt;
    }
    SkipBlanks();
    LiteralInsert insert;
    insert.head = text_.substr(head_start, pos_ - head_start);
    if (!Keyword("values")) return std::nullopt;
    SkipBlanks();
    const size_t first = pos_;
    do {
      SkipBlanks();
      const int arity = Tuple();
      if (arity == 0 || (insert.arity != 0 && arity != insert.arity)) return std::nullopt;
      insert.arity = arity;
      insert.tuples = text_.substr(first, pos_ - first);
      SkipBlanks();
    } while (Take(','));
    if (pos_ < text_.size() && !Take(';')) return std::nullopt;
    insert.end = pos_;
    return insert;
  }

 private:
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Keyword(std::string_view word) {
    SkipBlanks();
    if (text_.size() - pos_ < word.size() || !EqualsNoCase(text_.substr(pos_, word.size()), word))
      return false;
    if (pos_ + word.size() < text_.size() && IsWordChar(text_[pos_ + word.size()])) return false;
    pos_ += word.size();
    return true;
  }
  bool Name() {
    SkipBlanks();
    const size_t start = pos_;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    return pos_ > start && !(text_[start] >= '0' && text_[start] <= '9');
  }
  size_t Digits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ - start;
  }
  // "(literal, ...)": the number of literals, 0 when it is something else.
  int Tuple() {
    if (!Take('(')) return 0;
    int count = 0;
    do {
      SkipBlanks();
      if (!Literal()) return 0;
      ++count;
      SkipBlanks();
    } while (Take(','));
    return Take(')') ? count : 0;
  }
  bool Literal() {
    if (Take('\'')) {
      while (pos_ < text_.size()) {
        if (text_[pos_++] == '\'' && !Take('\'')) return true;
      }
      return false;
    }
    if (Keyword("null")) return true;
    while (Take('-') || Take('+')) SkipBlanks();
    size_t digits = Digits();
    if (Take('.')) digits += Digits();
    if (digits == 0) return false;
    if (Take('e') || Take('E')) {
      if (!Take('-')) Take('+');
      if (Digits() == 0) return false;
    }
    return pos_ >= text_.size() || !IsWordChar(text_[pos_]);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

SqliteGateway::SqliteGateway(const std::string& path, const Regional& regional)
    : regional_(regional) {
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Opening is lazy: the pragmas are the first read, so a file that is no database fails here.
  if (rc != SQLITE_OK || sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL",
                                      nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(codes::kDatabase, "cannot open the database " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
}

SqliteGateway::~SqliteGateway() { sqlite3_close_v2(db_); }

bool SqliteGateway::Fail() {
  error_ = sqlite3_errmsg(db_);
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

bool SqliteGateway::Run(std::string_view sql, const char** tail) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, tail);
  const Statement statement(raw);
  if (rc != SQLITE_OK) return false;
  if (!raw) return true;  // only blanks, comments or a stray ';'
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  return step == SQLITE_DONE;
}

bool SqliteGateway::execute(std::string_view statements) {
  static constexpr size_t kMaxMergedRows = 500;
  const std::string sql = MapHostNames(statements, SqlDialect::kSqlite);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Fail();
  LiteralInsertParser parser(sql);
  std::string merged;  // a multi-row insert built from consecutive literal inserts
  std::string_view merged_head;
  int merged_arity = 0;
  size_t merged_rows = 0;
  const auto flush = [&] {
    if (merged_rows == 0) return true;
    merged_rows = 0;
    return Run(merged, nullptr);
  };
  size_t next = 0;
  while (next < sql.size()) {
    if (const auto insert = parser.Parse(next)) {
      if (merged_rows > 0 && (insert->head != merged_head || insert->arity != merged_arity ||
                              merged_rows >= kMaxMergedRows)) {
        if (!flush()) return Fail();
      }
      if (merged_rows == 0) {
        merged.assign(insert->head).append("values ").append(insert->tuples);
        merged_head = insert->head;
        merged_arity = insert->arity;
      } else {
        merged.append(",").append(insert->tuples);
      }
      ++merged_rows;
      next = insert->end;
      continue;
    }
    if (!flush()) return Fail();
    const char* tail = nullptr;
    const std::string_view rest = std::string_view(sql).substr(next);
    if (!Run(rest, &tail)) return Fail();
    next = static_cast<size_t>(tail - sql.data());
  }
  if (!flush()) return Fail();
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return Fail();
  return true;
}

RecordSet SqliteGateway::Query(std::string_view query, size_t max_rows) {
  const std::string sql = MapHostNames(query, SqlDialect::kSqlite);
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  const Statement statement(raw);
  if (rc != SQLITE_OK || !raw) {
    error_ = rc != SQLITE_OK ? sqlite3_errmsg(db_) : "the query holds no statement";
    throw Failure(codes::kDatabase, error_);
  }
  RecordSet result;
  const int columns = sqlite3_column_count(raw);
  for (int i = 0; i < columns; ++i) result.columns.emplace_back(sqlite3_column_name(raw, i));
  int step = SQLITE_DONE;
  while (result.rows.size() < max_rows && (step = sqlite3_step(raw)) == SQLITE_ROW) {
    auto& row = result.rows.emplace_back();
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) row.push_back(ColumnValue(raw, i));
  }
  if (result.rows.size() < max_rows && step != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    throw Failure(codes::kDatabase, error_);
  }
  return result;
}

HostValue SqliteGateway::getsql(std::string_view query, std::string_view field,
                                const HostValue& def) {
  return Query(query, 1).FirstRowField(field, def);
}

bool SqliteGateway::RunSql(std::string_view query, std::string_view name) {
  RecordSet result;
  try {
    result = Query(query);
  } catch (const Failure&) {
    return false;
  }
  record_sets_.Open(name, std::move(result));
  return true;
}

int32_t SqliteGateway::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue SqliteGateway::getfield(std::string_view field, std::string_view name,
                                  const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string SqliteGateway::getString(std::string_view name, char column_separator,
                                     char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void SqliteGateway::CloseRS(std::string_view name) { record_sets_.Close(name); }

void SqliteGateway::EnsureSchema() {
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS valuta_dag (vdato TEXT NOT NULL, kurs NUMERIC NOT NULL,"
      " kode TEXT NOT NULL, faktor NUMERIC NOT NULL, UNIQUE (vdato, kode));"
      "CREATE TABLE IF NOT EXISTS valuta (id INTEGER PRIMARY KEY, kode TEXT, eurokurs NUMERIC,"
      " eurokjopskurs NUMERIC, eurokalkkurs NUMERIC, omregningsenhet NUMERIC,"
      " sist_oppdatert TEXT, gyldig_fra_dato TEXT, gyldig_til_dato TEXT, LandKode TEXT,"
      " Beskrivelse TEXT);"
      "CREATE TABLE IF NOT EXISTS Landkoder (valutakode TEXT, landkode TEXT, valuta TEXT);"
      "CREATE INDEX IF NOT EXISTS Landkoder_valutakode ON Landkoder (valutakode);";
  if (!execute(kSchema)) throw Failure(codes::kDatabase, "cannot create the tables: " + error_);
}

}  // namespace zelkor
