#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/currency.h"
#include "core/base/date.h"

namespace zelkor {

// Doubles each ' so the text can stand between single quotes in SQL; NUL bytes, which no SQL
// text literal can hold, are dropped.
std::string SqlQuoted(std::string_view text);

// A typed value of a statement. Its text is what the value's literal stands for, so that a
// database that binds the value stores what the literal stores.
class SqlArgument {
 public:
  enum class Kind : char { kText = 'T', kAmount = 'A', kDate = 'D', kInteger = 'I', kNull = 'N' };

  // Written between single quotes with each ' doubled. NUL bytes, which no literal can hold,
  // are dropped: the literal stands for the text without them.
  static SqlArgument Text(std::string_view text);
  // Written as Currency::ToText. An amount is a value to store or assign, not to compare.
  static SqlArgument Amount(Currency amount);
  // Written in decimal digits.
  static SqlArgument Integer(int64_t value);
  // Written as null.
  static SqlArgument Null();
  // A date whose literal is its text between single quotes, each ' doubled (NUL bytes dropped,
  // as for Text). value is the date the text stands for, when there is one.
  static SqlArgument QuotedDate(std::string_view text, std::optional<Date> value);
  // A date whose literal is its text as it is between the database's date qualifiers
  // (DatabaseGateway::dateQualifier). The command's databases qualify with ', as for a text.
  static SqlArgument QualifiedDate(std::string_view text, std::optional<Date> value,
                                   std::string_view qualifier);

  Kind kind() const { return kind_; }
  // The text the literal stands for: the text, the digits of an amount or integer, the date's
  // text; empty for null.
  const std::string& text() const { return text_; }
  Currency amount() const { return amount_; }
  int64_t integer() const { return integer_; }
  const std::optional<Date>& date() const { return date_; }
  // True for an amount written with a decimal mark, false for a whole one.
  bool HasFraction() const { return kind_ == Kind::kAmount && text_.find('.') != npos; }

  void AppendLiteral(std::string& sql) const;

  friend bool operator==(const SqlArgument&, const SqlArgument&) = default;

 private:
  static constexpr size_t npos = std::string::npos;
  SqlArgument(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  Currency amount_;
  int64_t integer_ = 0;
  std::optional<Date> date_;
  std::string qualifier_;   // QualifiedDate's
  bool qualified_ = false;  // a date between qualifiers; otherwise quoted as a text
};

// A table of the host's databases, which the host names "database..table" (c..valuta_dag). A
// statement holds it as a piece of its own, so that each database can name it its own way. A
// table of no host database (database empty) is named as it is everywhere.
struct SqlTable {
  std::string_view database;
  std::string_view table;
};

// The tables the feeds and the register read and write.
inline constexpr SqlTable kValutaDag{"c", "valuta_dag"};  // the daily rates
inline constexpr SqlTable kValuta{"c", "valuta"};         // the currency register
inline constexpr SqlTable kLandkoder{"m", "Landkoder"};   // the countries of each currency

// How a database names the host's tables: as the host does ("c..valuta_dag"); the host's
// database as a schema or a database of the server ("c.valuta_dag"); or all tables in one
// database, by their own names ("valuta_dag").
enum class TableNaming : char { kHost, kSchema, kTableOnly };

// The table's name as naming says, for messages and for SQL of a database's own.
std::string TableName(SqlTable table, TableNaming naming = TableNaming::kHost);

// An SQL statement as fixed SQL pieces with typed arguments between them; the fixed SQL may
// hold tables (SqlTable). Its text is the pieces with each argument's literal in its place and
// each table named as the host names it; a database may instead prepare the shape (the pieces,
// the tables' places and the argument kinds) once, its tables named its own way, and bind the
// arguments.
class SqlStatement {
 public:
  SqlStatement() = default;
  // A statement of fixed SQL alone. Fixed SQL holds no NUL byte.
  explicit SqlStatement(std::string_view sql) : sql_(sql) {}
  // "insert into <into> (<columns>) values (a,b,...)": one row of arguments, comma after comma;
  // without columns, "insert into <into> values (a,b,...)".
  static SqlStatement InsertRow(SqlTable into, std::string_view columns,
                                std::vector<SqlArgument> values);
  template <typename... Values>
  requires(std::same_as<std::remove_cvref_t<Values>, SqlArgument>&&...) static SqlStatement
      InsertRow(SqlTable into, std::string_view columns, Values&&... values) {
    SqlStatement statement = RowHead(into, columns, sizeof...(values));
    (statement.AddRowValue(std::forward<Values>(values)), ...);
    statement << ")";
    return statement;
  }

  // Appends fixed SQL. Any value from outside the program goes in as an argument instead, and
  // a table of the host's as a table.
  SqlStatement& operator<<(std::string_view sql) {
    sql_.append(sql);
    return *this;
  }
  SqlStatement& operator<<(SqlArgument argument);
  SqlStatement& operator<<(SqlTable table);

  size_t ArgumentCount() const { return slots_.size(); }
  const SqlArgument& Argument(size_t i) const { return slots_[i].argument; }
  // The fixed SQL before argument i, its tables named as the host names them;
  // Piece(ArgumentCount()) is what follows the last one.
  std::string_view Piece(size_t i) const;
  // Appends Piece(i) with its tables named as naming says.
  void AppendPiece(std::string& out, size_t i, TableNaming naming) const;
  // Appends the statement with its tables named as naming says and, in each argument's place,
  // what mark(out, i) appends for argument i: its literal, a driver's parameter marker, NULL.
  // first_piece, when given, stands for Piece(0) (",(" for a further row of a merged insert).
  template <typename Mark>
  void AppendMarked(std::string& out, TableNaming naming, Mark mark,
                    const char* first_piece = nullptr) const {
    for (size_t i = 0; i <= slots_.size(); ++i) {
      if (i == 0 && first_piece) {
        out += first_piece;
      } else {
        AppendPiece(out, i, naming);
      }
      if (i < slots_.size()) mark(out, i);
    }
  }
  // For a statement made by InsertRow: "insert into <into> (<columns>) values ", the part
  // before the row, as the host receives it. Empty for any other statement.
  std::string_view InsertHead() const { return std::string_view(sql_).substr(0, row_start_); }

  // Equal pieces, tables and argument kinds: one prepared statement serves both.
  bool SameShape(const SqlStatement& other) const;
  // The shape as one text: equal for statements of the same shape, and only for them.
  std::string ShapeKey() const;

  // The statement with its tables named as naming says; kHost: as the host receives it.
  std::string Text(TableNaming naming = TableNaming::kHost) const;
  void AppendText(std::string& out, TableNaming naming = TableNaming::kHost) const;

  friend bool operator==(const SqlStatement&, const SqlStatement&) = default;

 private:
  friend std::vector<SqlStatement> MergedInserts(std::span<const SqlStatement>, size_t);

  // "insert into <into> (<columns>) values (", with room for the values to come.
  static SqlStatement RowHead(SqlTable into, std::string_view columns, size_t values);
  // The next value of the row, after a comma unless it is the first.
  void AddRowValue(SqlArgument value);
  // InsertHead as a statement of its own, its tables kept.
  SqlStatement InsertHeadStatement() const;
  // Appends sql_ from begin to end with the tables in it named as naming says.
  void AppendFixed(std::string& out, size_t begin, size_t end, TableNaming naming) const;

  struct Slot {
    size_t at;  // where the argument stands in sql_
    SqlArgument argument;
    friend bool operator==(const Slot&, const Slot&) = default;
  };
  // A table in sql_, written there as the host names it: sql_[at, at + database) is the
  // database ("c"), then come ".." and the table, up to end. A table of no database has
  // database 0 and no "..".
  struct TableSlot {
    size_t at, database, end;
    friend bool operator==(const TableSlot&, const TableSlot&) = default;
  };
  std::string sql_;  // the fixed pieces, one after the other
  std::vector<Slot> slots_;
  std::vector<TableSlot> tables_;  // in the order they stand in sql_
  size_t row_start_ = 0;           // InsertRow's: where the row starts in sql_
};

// Statements that run together, all or nothing.
class SqlBatch {
 public:
  SqlBatch() = default;
  // A batch of one statement.
  SqlBatch(SqlStatement statement) { statements_.push_back(std::move(statement)); }

  void Add(SqlStatement statement) { statements_.push_back(std::move(statement)); }
  void Clear() { statements_.clear(); }
  bool empty() const { return statements_.empty(); }
  size_t size() const { return statements_.size(); }
  const SqlStatement& operator[](size_t i) const { return statements_[i]; }
  std::span<const SqlStatement> statements() const { return statements_; }
  auto begin() const { return statements_.begin(); }
  auto end() const { return statements_.end(); }

  // The statements' texts joined by ';', as the host receives them in one execute (kHost).
  std::string Text(TableNaming naming = TableNaming::kHost) const;

 private:
  std::vector<SqlStatement> statements_;
};

// The statements with each run of InsertRow statements of one shape, up to max_rows of them,
// made into one insert of their rows ("insert into t (a,b) values (1,'x'),(2,'y')"), which a
// server parses and writes in a fraction of the time of the inserts one by one. Each row's
// values are read as the target columns' types, so the rows are stored as they would be one by
// one, and a refused row fails the insert as it fails alone.
std::vector<SqlStatement> MergedInserts(std::span<const SqlStatement> statements, size_t max_rows);

}  // namespace zelkor
