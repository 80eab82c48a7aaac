#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// One value of a literal insert, in the form SQLite's own parser gives it a type.
struct SqlLiteral {
  enum class Kind : char { kText = 'T', kInteger = 'I', kReal = 'R', kNull = 'N' };
  Kind kind = Kind::kNull;
  // kText: the text between the quotes, '' still doubled; kInteger and kReal: the number as
  // written, sign included; kNull: empty.
  std::string_view text;
};

// "insert [or action] into name [(column, ...)] values (literal, ...)[;]"
struct LiteralInsert {
  std::string_view head;           // from "insert" up to, not including, "values"
  std::vector<SqlLiteral> values;  // the row
  std::string_view row;            // the row as written, "(" to ")"
  size_t end = 0;                  // just past the closing ';' or the end of the text
};

// Recognizes an insert of one row of literals, starting at start (blanks may come first).
// Whatever it accepts SQLite reads the same way when its values are bound by kind: texts as
// texts, integers as 64-bit integers, reals as SQLite converts the written number, null as null.
// It refuses anything else (comments, expressions, signs apart from their digits, integers past
// 64 bits, a NUL byte, several rows: changes() would tell them apart), which then goes to
// SQLite as text.
std::optional<LiteralInsert> ParseLiteralInsert(std::string_view text, size_t start);

// The text a quoted literal stands for: each '' becomes '.
std::string UnquotedText(std::string_view quoted_body);

}  // namespace zelkor
