#include "db/literal_query.h"

#include <cstddef>

#include "core/base/text.h"
#include "db/sql_lexing.h"

namespace zelkor {
namespace {

constexpr size_t npos = std::string_view::npos;

// Words that refuse a query wherever they stand outside quotes:
// - a second "select" is a subquery or a compound, and values/union/intersect/except make
//   subqueries and compounds without one; a literal there could name a column or feed an
//   ORDER BY of the whole compound, so only a plain single select is taken;
// - with a literal ESCAPE, SQLite may answer a LIKE from an index; with a bound one it reads
//   the table, and rows without an ORDER BY would come in another order.
bool RefusedWord(std::string_view word) {
  for (const std::string_view refused :
       {"select", "values", "union", "intersect", "except", "escape"}) {
    if (EqualsNoCase(word, refused)) return true;
  }
  return false;
}

}  // namespace

std::optional<LiteralQuery> ParseLiteralQuery(std::string_view query) {
  // SQLite reads no further than a NUL byte; this reader would.
  if (query.find('\0') != npos) return std::nullopt;
  size_t pos = 0;
  while (pos < query.size() && IsSqlBlank(query[pos])) ++pos;
  constexpr std::string_view kSelect = "select";
  if (!EqualsNoCase(query.substr(pos, kSelect.size()), kSelect)) return std::nullopt;
  pos += kSelect.size();
  if (pos < query.size() && IsSqlNameChar(query[pos])) return std::nullopt;

  LiteralQuery result;
  result.skeleton.reserve(query.size());
  size_t copied = 0;  // query[copied, pos) is still to go into the skeleton
  int depth = 0;      // parentheses open
  bool after_where = false;
  while (pos < query.size()) {
    const char c = query[pos];
    const char next = pos + 1 < query.size() ? query[pos + 1] : '\0';
    if (c == '\'') {
      const size_t end = QuotedEnd(query, pos);
      if (end == npos) return std::nullopt;
      // Before the select's own WHERE a literal may be a result column, which takes its name
      // from the text ("select 'x'" is named 'x'), an alias (as 'n') or part of a FILTER
      // clause, which is part of its column's name.
      if (!after_where) return std::nullopt;
      // A name character before it makes a blob (x'00'); a digit after it would join the ? to
      // a numbered parameter (?1).
      if (IsSqlNameChar(query[pos - 1]) || (end < query.size() && IsSqlNameChar(query[end]))) {
        return std::nullopt;
      }
      // A doubled quote would need a copy of the text; feed codes and dates hold none.
      const std::string_view text = query.substr(pos + 1, end - pos - 2);
      if (text.find('\'') != npos) return std::nullopt;
      result.skeleton.append(query.substr(copied, pos - copied)).append("?");
      result.texts.push_back(text);
      pos = copied = end;
    } else if (c == '"' || c == '`') {
      pos = QuotedEnd(query, pos);  // a name, left in the skeleton as it is
      if (pos == npos) return std::nullopt;
    } else if (c == '[') {
      pos = query.find(']', pos);  // a name too; SQLite ends it at the first ]
      if (pos == npos) return std::nullopt;
      ++pos;
    } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      return std::nullopt;  // a comment may hold a quote or stop inside a literal
    } else if (c == '?' || c == ':' || c == '@' || c == '$' || c == '#') {
      return std::nullopt;  // its own parameters would be numbered among the literals
    } else if (c == ';') {
      // One statement: the text path reads the first and leaves the rest unread.
      for (++pos; pos < query.size(); ++pos) {
        if (!IsSqlBlank(query[pos])) return std::nullopt;
      }
    } else if (IsSqlNameStart(c) || IsDigit(c)) {
      // A word, or a number with all SQLite reads as part of it ("1.5e3", "0x1F", "1where").
      const bool number = IsDigit(c);
      const size_t start = pos;
      while (pos < query.size() && (IsSqlNameChar(query[pos]) || (number && query[pos] == '.'))) {
        ++pos;
      }
      if (number) continue;
      const std::string_view word = query.substr(start, pos - start);
      if (RefusedWord(word)) return std::nullopt;
      // The select's own WHERE; one inside parentheses belongs to a FILTER clause.
      if (depth == 0 && EqualsNoCase(word, "where")) after_where = true;
    } else {
      if (c == '(') ++depth;
      if (c == ')' && --depth < 0) return std::nullopt;
      ++pos;
    }
  }
  result.skeleton.append(query.substr(copied));
  return result;
}

}  // namespace zelkor
