/*
 * Reads an executed statement's result into a RecordSet. ReadOdbcResult describes each column once
 * and maps its SQL type to a fetch kind with FetchedAs, then fetches row by row and converts each
 * column with ValueOf through SQLGetData. Texts are read whole by PiecesOf in 1 KB pieces, narrow
 * as 8-bit characters or wide as 16-bit units that FromOdbcText turns into UTF-8. A GetData
 * failure sets a shared failed flag, which makes the read return false once the row is done.
 */
#include "db/odbc_results.h"

#include <charconv>

namespace zelkor {
namespace {

// The host value kind a column is fetched as, decided once per column from its described type.
enum class Fetched { kInteger, kDecimal, kDouble, kDate, kBool, kText };

Fetched FetchedAs(SQLSMALLINT type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return Fetched::kInteger;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return Fetched::kDecimal;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Fetched::kDouble;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    // The older ODBC 2 date and timestamp codes are read the same way as the ODBC 3 ones.
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Fetched::kDate;
    case SQL_BIT:
      return Fetched::kBool;
    // Any type not listed, character types among them, is read as text.
    default:
      return Fetched::kText;
  }
}

// The whole text of a column as Char (char: SQL_C_CHAR, SQLWCHAR: SQL_C_WCHAR), read in
// pieces of 1 KB; nullopt for null.
template <typename Char>
std::optional<std::basic_string<Char>> PiecesOf(const OdbcLibrary& odbc, SQLHSTMT statement,
                                                SQLUSMALLINT column, SQLSMALLINT c_type,
                                                bool* failed) {
  std::basic_string<Char> text;
  // 1024 bytes: 1024 chars when narrow, or 1024 / sizeof(SQLWCHAR) units when wide.
  Char piece[1024 / sizeof(Char)];
  constexpr size_t kCapacity = sizeof piece / sizeof(Char) - 1;  // less the terminator
  while (true) {
    SQLLEN length = 0;
    const SQLRETURN rc = odbc.GetData(statement, column, c_type, piece, sizeof piece, &length);
    // SQL_NO_DATA comes when an earlier call already returned the last piece.
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) {
      *failed = true;
      return std::nullopt;
    }
    // A null shows in the first piece's indicator and ends the read as nullopt.
    if (length == SQL_NULL_DATA) return std::nullopt;
    const size_t got = static_cast<size_t>(length) / sizeof(Char);
    // With SQL_NO_TOTAL, or more than fits, the piece is full: kCapacity units, the last slot
    // going to the terminator. A 1500-byte narrow text appends 1023 bytes on the first call, then
    // the second reports 477 and appends them.
    text.append(piece, length == SQL_NO_TOTAL || got > kCapacity ? kCapacity : got);
    // SQL_SUCCESS marks the last piece; any other success code asks for another.
    if (rc == SQL_SUCCESS) break;
  }
  return text;
}

std::optional<std::string> TextOf(const OdbcLibrary& odbc, SQLHSTMT statement, SQLUSMALLINT column,
                                  bool narrow, bool* failed) {
  if (narrow) return PiecesOf<char>(odbc, statement, column, SQL_C_CHAR, failed);
  const std::optional<std::basic_string<SQLWCHAR>> text =
      PiecesOf<SQLWCHAR>(odbc, statement, column, SQL_C_WCHAR, failed);
  if (!text) return std::nullopt;
  // Wide text is converted to UTF-8 only after all pieces are joined.
  return FromOdbcText(text->data(), text->size());
}

HostValue ValueOf(const OdbcLibrary& odbc, SQLHSTMT statement, SQLUSMALLINT column, Fetched as,
                  bool narrow, bool* failed) {
  SQLLEN indicator = 0;
  // Returns false both on failure, which also sets *failed, and on null, so each caller turns
  // either into a null value. Size 0 is passed for fixed-size C types, whose buffer length ODBC
  // ignores.
  auto get = [&](SQLSMALLINT c_type, void* target, SQLLEN size) {
    if (!Succeeded(odbc.GetData(statement, column, c_type, target, size, &indicator))) {
      *failed = true;
      return false;
    }
    return indicator != SQL_NULL_DATA;
  };
  switch (as) {
    case Fetched::kInteger: {
      SQLBIGINT whole = 0;
      return get(SQL_C_SBIGINT, &whole, 0) ? HostValue(static_cast<int64_t>(whole))
                                           : HostValue::MakeNull();
    }
    case Fetched::kBool: {
      SQLCHAR bit = 0;
      return get(SQL_C_BIT, &bit, 0) ? HostValue(bit != 0) : HostValue::MakeNull();
    }
    case Fetched::kDouble: {
      SQLDOUBLE number = 0;
      return get(SQL_C_DOUBLE, &number, 0) ? HostValue(static_cast<double>(number))
                                           : HostValue::MakeNull();
    }
    case Fetched::kDate: {
      SQL_TIMESTAMP_STRUCT t{};
      if (!get(SQL_C_TYPE_TIMESTAMP, &t, sizeof t)) return HostValue::MakeNull();
      const std::optional<Date> day = Date::FromCivil(t.year, t.month, t.day);
      if (!day) return HostValue::MakeNull();  // MariaDB's zero date
      // The time of day is kept, so timestamps come back with their hours, minutes and seconds.
      return HostValue(day->WithTime(t.hour, t.minute, t.second));
    }
    case Fetched::kDecimal: {
      const std::optional<std::string> text = TextOf(odbc, statement, column, narrow, failed);
      if (!text) return HostValue::MakeNull();
      // Exact decimals become Currency where it accepts the text; otherwise a double, and the text
      // as fetched if that fails too.
      if (std::optional<Currency> amount = Currency::ParseDecimal(*text)) return HostValue(*amount);
      double number = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
      // from_chars must succeed and consume the whole text; "1e400" is out of range for a double
      // and stays text.
      if (ec == std::errc() && end == text->data() + text->size()) return HostValue(number);
      return HostValue(*text);
    }
    case Fetched::kText:
      break;
  }
  const std::optional<std::string> text = TextOf(odbc, statement, column, narrow, failed);
  return text ? HostValue(*text) : HostValue::MakeNull();
}

}  // namespace

bool ReadOdbcResult(const OdbcHandle& statement, bool narrow, RecordSet* set) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  SQLHSTMT handle = statement.get();
  SQLSMALLINT columns = 0;
  if (!Succeeded(odbc.NumResultCols(handle, &columns))) return false;
  // Cleared first, so *set holds only this result even when the read fails.
  set->columns.clear();
  set->rows.clear();
  std::vector<Fetched> kinds;
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(
            odbc.DescribeCol(handle, c, name, 256, &name_length, &type, &size, &digits, &nullable)))
      return false;
    // name_length can exceed what the buffer holds when the name was truncated, so at most 255
    // units are read.
    set->columns.push_back(FromOdbcText(name, std::min<size_t>(name_length, 255)));
    kinds.push_back(FetchedAs(type));
  }
  while (true) {
    const SQLRETURN rc = odbc.Fetch(handle);
    // SQL_NO_DATA is the normal end of the rows.
    if (rc == SQL_NO_DATA) return true;
    if (!Succeeded(rc)) return false;
    // The row is added before its values are read, so a failed row stays in *set part filled.
    std::vector<HostValue>& row = set->rows.emplace_back();
    row.reserve(kinds.size());
    bool failed = false;
    for (SQLUSMALLINT c = 1; c <= columns; ++c)
      row.push_back(ValueOf(odbc, handle, c, kinds[c - 1], narrow, &failed));
    // Checked after the row, so the remaining columns of that row are still read.
    if (failed) return false;
  }
}

}  // namespace zelkor
