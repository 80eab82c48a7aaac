#include "db/odbc_statements.h"

#include <algorithm>

#include "db/command_database.h"
#include "db/sql_lexing.h"

namespace zelkor {
namespace {

// Just past the statement that starts at start: its ';' or the end of the text.
size_t StatementEnd(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t end = QuotedEnd(text, i);
      if (end == std::string_view::npos) return text.size();
      i = end;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const size_t eol = text.find('\n', i);
      i = eol == std::string_view::npos ? text.size() : eol + 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == ';') {
      return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!IsSqlBlank(c)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> OdbcStatements(std::string_view text, ServerKind server) {
  std::vector<std::string> out;
  size_t next = 0;
  while (next < text.size()) {
    const size_t end = StatementEnd(text, next);
    const std::string_view statement = text.substr(next, end - next);
    if (!IsBlank(statement)) out.push_back(MapOdbcNames(statement, server));
    next = end + 1;
  }
  return out;
}

std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server) {
  std::string sql;
  for (size_t i = 0; i < statement.ArgumentCount(); ++i) sql.append(statement.Piece(i)) += '?';
  sql.append(statement.Piece(statement.ArgumentCount()));
  return MapOdbcNames(sql, server);
}

}  // namespace zelkor
