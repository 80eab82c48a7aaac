/*
 * Builds SQL statements as one string of fixed SQL plus side lists of argument offsets and table
 * offsets, so one statement can be rendered as the host's text, rendered with its tables renamed
 * for another database, or split into pieces for binding. Arguments never enter sql_: each is
 * recorded at the offset where its literal would go, and Text, AppendPiece and AppendMarked
 * rebuild the statement by walking those offsets in order. Tables are written into sql_ in the
 * host's "db..table" form, and AppendFixed rewrites them on output. MergedInserts depends on
 * InsertRow's layout, whose head RowHead marks with row_start_, to join rows of equal shape into
 * one insert.
 */
#include "core/host/sql_statement.h"

#include <charconv>
#include <iterator>
#include <utility>

namespace zelkor {

namespace {

// Text and QuotedDate both use this, so text() holds exactly what the quoted literal stands for,
// since AppendQuotedBody drops the same NUL bytes.
std::string WithoutNul(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\0') out.push_back(c);
  return out;
}

// Each ' is written twice, so it's becomes it''s. No surrounding quotes are added here, which lets
// SqlQuoted return the body alone.
void AppendQuotedBody(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\0') continue;
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  AppendQuotedBody(out, text);
  out.push_back('\'');
}

}  // namespace

std::string SqlQuoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  AppendQuotedBody(quoted, text);
  return quoted;
}

SqlArgument SqlArgument::Text(std::string_view text) { return {Kind::kText, WithoutNul(text)}; }

// The literal's digits are fixed here from Currency::ToText and kept in text_, while amount_ keeps
// the value for a database that binds it.
SqlArgument SqlArgument::Amount(Currency amount) {
  SqlArgument argument(Kind::kAmount, amount.ToText());
  argument.amount_ = amount;
  return argument;
}

SqlArgument SqlArgument::Integer(int64_t value) {
  SqlArgument argument(Kind::kInteger, std::to_string(value));
  argument.integer_ = value;
  return argument;
}

SqlArgument SqlArgument::Null() { return {Kind::kNull, std::string()}; }

SqlArgument SqlArgument::QuotedDate(std::string_view text, std::optional<Date> value) {
  SqlArgument argument(Kind::kDate, WithoutNul(text));
  argument.date_ = value;
  return argument;
}

SqlArgument SqlArgument::QualifiedDate(std::string_view text, std::optional<Date> value,
                                       std::string_view qualifier) {
  // The text is kept as given and later written between qualifier_ without doubling anything, so
  // "2026/12/11" with "#" gives #2026/12/11#.
  SqlArgument argument(Kind::kDate, std::string(text));
  argument.date_ = value;
  argument.qualifier_ = qualifier;
  argument.qualified_ = true;
  return argument;
}

void SqlArgument::AppendLiteral(std::string& sql) const {
  switch (kind_) {
    case Kind::kText:
      AppendQuoted(sql, text_);
      break;
    case Kind::kDate:
      if (qualified_) {
        sql.append(qualifier_).append(text_).append(qualifier_);
      } else {
        AppendQuoted(sql, text_);
      }
      break;
    case Kind::kNull:
      sql.append("null");
      break;
    // Amounts and integers are written bare, as the digits worked out when the argument was made.
    case Kind::kAmount:
    case Kind::kInteger:
      sql.append(text_);
      break;
  }
}

// Renders a statement that holds only the table, so the name follows the same renaming as in any
// other statement.
std::string TableName(SqlTable table, TableNaming naming) {
  SqlStatement name;
  name << table;
  return name.Text(naming);
}

SqlStatement SqlStatement::RowHead(SqlTable into, std::string_view columns, size_t values) {
  constexpr std::string_view kInsert = "insert into ";
  constexpr std::string_view kValues = " values ";
  SqlStatement statement;
  statement.sql_.reserve(kInsert.size() + into.database.size() + into.table.size() +
                         columns.size() + kValues.size() + values + 5);
  // The reserve is an estimate: the head's text plus one byte per value for its comma, with the
  // literals' own lengths not counted.
  statement.slots_.reserve(values);
  statement << kInsert << into;
  if (!columns.empty()) statement << " (" << columns << ")";
  statement << kValues;
  // row_start_ is taken before "(", so InsertHead ends with "values " while Piece(0) still
  // includes the "(".
  statement.row_start_ = statement.sql_.size();
  statement << "(";
  return statement;
}

void SqlStatement::AddRowValue(SqlArgument value) {
  // The first value gets no comma: RowHead leaves slots_ empty, so slots_ counts the values added
  // so far.
  if (!slots_.empty()) sql_.push_back(',');
  *this << std::move(value);
}

SqlStatement SqlStatement::InsertRow(SqlTable into, std::string_view columns,
                                     std::vector<SqlArgument> values) {
  SqlStatement statement = RowHead(into, columns, values.size());
  for (SqlArgument& value : values) statement.AddRowValue(std::move(value));
  statement << ")";
  return statement;
}

SqlStatement SqlStatement::InsertHeadStatement() const {
  SqlStatement head(InsertHead());
  for (const TableSlot& table : tables_) {
    // Only tables that end before the row are kept. Their offsets stay valid because the head is a
    // prefix of sql_.
    if (table.end <= row_start_) head.tables_.push_back(table);
  }
  return head;
}

SqlStatement& SqlStatement::operator<<(SqlArgument argument) {
  // Only the offset is recorded and the literal is not written into sql_. That keeps sql_ as the
  // fixed SQL alone, so Piece(i) can be cut between consecutive offsets.
  slots_.push_back({sql_.size(), std::move(argument)});
  return *this;
}

SqlStatement& SqlStatement::operator<<(SqlTable table) {
  const size_t at = sql_.size();
  if (!table.database.empty()) sql_.append(table.database).append("..");
  sql_.append(table.table);
  // Records the start, the database's length and the end. For example, kValutaDag written at 14
  // gives {14, 1, 27}, which AppendFixed uses to rename it.
  tables_.push_back({at, table.database.size(), sql_.size()});
  return *this;
}

void SqlStatement::AppendFixed(std::string& out, size_t begin, size_t end,
                               TableNaming naming) const {
  const std::string_view sql = sql_;
  // kHost needs no rewriting, since sql_ already holds the host form.
  if (naming != TableNaming::kHost) {
    for (const TableSlot& table : tables_) {
      if (table.at < begin || table.at >= end) continue;
      // Copies the fixed SQL up to the table, after which begin moves past the table. This relies
      // on tables_ being in order of at.
      out.append(sql.substr(begin, table.at - begin));
      if (table.database > 0) {
        // For kValutaDag at 14, name is 17: kSchema appends "c", then ".", then "valuta_dag",
        // while kTableOnly appends "valuta_dag" alone.
        const size_t name = table.at + table.database + 2;  // past ".."
        if (naming == TableNaming::kSchema)
          out.append(sql.substr(table.at, table.database)).push_back('.');
        out.append(sql.substr(name, table.end - name));
      } else {
        out.append(sql.substr(table.at, table.end - table.at));
      }
      begin = table.end;
    }
  }
  out.append(sql.substr(begin, end - begin));
}

std::string_view SqlStatement::Piece(size_t i) const {
  // Arguments take no room in sql_, so piece i runs from argument i-1's offset to argument i's.
  // When the last argument ends the statement, the final piece is empty.
  const size_t start = i == 0 ? 0 : slots_[i - 1].at;
  const size_t end = i < slots_.size() ? slots_[i].at : sql_.size();
  return std::string_view(sql_).substr(start, end - start);
}

void SqlStatement::AppendPiece(std::string& out, size_t i, TableNaming naming) const {
  const size_t start = i == 0 ? 0 : slots_[i - 1].at;
  const size_t end = i < slots_.size() ? slots_[i].at : sql_.size();
  AppendFixed(out, start, end, naming);
}

bool SqlStatement::SameShape(const SqlStatement& other) const {
  // Argument values are never compared, only the fixed text, the table slots, and each slot's
  // offset and kind.
  if (sql_ != other.sql_ || slots_.size() != other.slots_.size() || tables_ != other.tables_)
    return false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].at != other.slots_[i].at ||
        slots_[i].argument.kind() != other.slots_[i].argument.kind()) {
      return false;
    }
  }
  return true;
}

std::string SqlStatement::ShapeKey() const {
  // Fixed SQL never holds a NUL byte, so "\0" and the kind mark an argument unambiguously.
  std::string key;
  key.reserve(sql_.size() + 2 * slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    key.append(Piece(i));
    key.push_back('\0');
    key.push_back(static_cast<char>(slots_[i].argument.kind()));
  }
  key.append(Piece(slots_.size()));
  // Where the tables stand: the same text may hold a table's name as fixed SQL instead.
  for (const TableSlot& table : tables_) {
    // Each table adds a NUL, then at, database and end in decimal separated by ':', for example a
    // NUL then "14:1:27". The 63 bytes hold three 20-digit numbers, two colons and the NUL.
    char place[3 * 21] = {'\0'};
    char* end = std::to_chars(place + 1, std::end(place), table.at).ptr;
    *end++ = ':';
    end = std::to_chars(end, std::end(place), table.database).ptr;
    *end++ = ':';
    end = std::to_chars(end, std::end(place), table.end).ptr;
    key.append(place, end);
  }
  return key;
}

void SqlStatement::AppendText(std::string& out, TableNaming naming) const {
  AppendMarked(out, naming,
               [&](std::string& text, size_t i) { slots_[i].argument.AppendLiteral(text); });
}

std::string SqlStatement::Text(TableNaming naming) const {
  std::string text;
  // Sixteen bytes per argument is only a guess at literal length; the string grows as needed.
  text.reserve(sql_.size() + 16 * slots_.size());
  AppendText(text, naming);
  return text;
}

std::string SqlBatch::Text(TableNaming naming) const {
  std::string text;
  for (size_t i = 0; i < statements_.size(); ++i) {
    // The separator goes only between statements, so a single statement gives its own text and an
    // empty batch gives an empty string.
    if (i > 0) text.push_back(';');
    statements_[i].AppendText(text, naming);
  }
  return text;
}

std::vector<SqlStatement> MergedInserts(std::span<const SqlStatement> statements, size_t max_rows) {
  std::vector<SqlStatement> merged;
  const SqlStatement* head = nullptr;  // the first insert of the run being merged
  size_t rows = 0;
  for (const SqlStatement& statement : statements) {
    // A statement not made by InsertRow is copied unchanged and ends the current run, so inserts
    // on either side of it are never merged.
    if (statement.InsertHead().empty()) {
      merged.push_back(statement);
      head = nullptr;
      continue;
    }
    // A new merged statement starts at the first insert, at a change of shape against the run's
    // first insert, or once max_rows rows are in it.
    if (!head || !statement.SameShape(*head) || rows == max_rows) {
      merged.push_back(statement.InsertHeadStatement());
      head = &statement;
      rows = 0;
    }
    SqlStatement& insert = merged.back();
    // The row is rebuilt from "(", "," and ")" plus the arguments rather than from the statement's
    // pieces, which matches InsertRow's layout. The arguments stay slots, so the merged insert can
    // still be bound.
    insert << (rows++ == 0 ? "(" : ",(");
    for (size_t i = 0; i < statement.ArgumentCount(); ++i) {
      if (i > 0) insert << ",";
      insert << statement.Argument(i);
    }
    insert << ")";
  }
  return merged;
}

}  // namespace zelkor
