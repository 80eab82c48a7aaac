#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/text.h"

// The characters of an SQL text as SQLite reads them, for the ODBC gateway, which splits a
// host's text into its statements (ODBC runs one a call) and maps names outside quotes.

namespace zelkor {

// '\f' is a blank to SQLite as well; leaving it out only sends such texts the long way.
constexpr bool IsSqlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool IsSqlNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
constexpr bool IsSqlNameChar(char c) { return IsSqlNameStart(c) || IsDigit(c) || c == '$'; }

// Just past the quoted piece that opens at text[open] and closes with the same character, a
// doubled one standing for itself ('it''s', "a""b"); npos when it never closes or holds a NUL
// byte, where SQLite stops reading the statement.
constexpr size_t QuotedEnd(std::string_view text, size_t open) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\0') return std::string_view::npos;
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace zelkor
