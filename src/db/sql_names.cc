/*
 * Rewrites "db..table" names in one left-to-right pass. String literals, quoted identifiers and
 * comments are copied whole, so dots inside them are never read as names. Each Skip helper returns
 * the index just past the piece that starts at the cursor, or the text's end if the piece is
 * unterminated; copy_to appends up to that index and moves the cursor there. Backticks and
 * brackets quote only outside PostgreSQL. E'' strings, $tag$ quoting, nested comments and '$'
 * inside names apply only to PostgreSQL.
 */
#include "db/sql_names.h"

namespace zelkor {
namespace {

bool IsIdentStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above count as letters, so a multibyte UTF-8 name stays one identifier.
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

bool IsIdentChar(char c, SqlDialect dialect) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') ||
         (c == '$' && dialect == SqlDialect::kPostgres);
}

// End of a quoted piece that starts at i (the opening quote); a doubled closing quote stands for
// itself and, where allowed, a backslash escapes the next character. Unterminated: the end.
size_t SkipQuoted(std::string_view sql, size_t i, char close, bool backslash) {
  size_t j = i + 1;
  while (j < sql.size()) {
    if (backslash && sql[j] == '\\') {
      // A backslash also skips the character after it, so in E'it\'s' the escaped quote does not
      // close the string; stepping past the end simply ends the loop.
      j += 2;
    } else if (sql[j] == close) {
      if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
        j += 2;
      } else {
        return j + 1;
      }
    } else {
      ++j;
    }
  }
  return sql.size();
}

size_t SkipBlockComment(std::string_view sql, size_t i, bool nested) {
  size_t depth = 1;
  size_t j = i + 2;
  while (j < sql.size()) {
    if (sql.compare(j, 2, "*/") == 0) {
      j += 2;
      if (--depth == 0) return j;
    } else if (nested && sql.compare(j, 2, "/*") == 0) {
      j += 2;
      ++depth;
    } else {
      ++j;
    }
  }
  return sql.size();
}

// PostgreSQL's $tag$ ... $tag$ quoting; i is at the first '$'. Returns i when no tag starts here.
size_t SkipDollarQuoted(std::string_view sql, size_t i) {
  size_t j = i + 1;
  if (j < sql.size() && IsIdentStart(sql[j])) {
    while (j < sql.size() && (IsIdentStart(sql[j]) || (sql[j] >= '0' && sql[j] <= '9'))) ++j;
  }
  // "$$" yields the tag "$$" and "$t$" yields the tag "$t$"; a '$' that is not followed by a tag
  // and another '$' is no quote.
  if (j >= sql.size() || sql[j] != '$') return i;
  const std::string_view tag = sql.substr(i, j + 1 - i);
  const size_t end = sql.find(tag, j + 1);
  return end == std::string_view::npos ? sql.size() : end + tag.size();
}

}  // namespace

std::string MapHostNames(std::string_view sql, SqlDialect dialect) {
  const bool pg = dialect == SqlDialect::kPostgres;
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  auto copy_to = [&](size_t end) {
    out.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    // This check keeps "namE'" from being read as an escape string and "x$t$" from being read as a
    // dollar quote: the letter or '$' must not continue a name.
    const bool word_boundary = i == 0 || !IsIdentChar(sql[i - 1], dialect);
    if (c == '\'' || c == '"') {
      copy_to(SkipQuoted(sql, i, c, false));
    } else if (!pg && c == '`') {
      copy_to(SkipQuoted(sql, i, '`', false));
    } else if (!pg && c == '[') {
      copy_to(SkipQuoted(sql, i, ']', false));
    } else if (c == '-' && next == '-') {
      const size_t eol = sql.find('\n', i);
      copy_to(eol == std::string_view::npos ? n : eol);
    } else if (c == '/' && next == '*') {
      copy_to(SkipBlockComment(sql, i, pg));
    } else if (pg && (c == 'E' || c == 'e') && next == '\'' && word_boundary) {
      out += c;
      ++i;
      copy_to(SkipQuoted(sql, i, '\'', true));
    } else if (pg && c == '$' && word_boundary && SkipDollarQuoted(sql, i) != i) {
      copy_to(SkipDollarQuoted(sql, i));
    } else if (IsIdentStart(c) || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      while (end < n && IsIdentChar(sql[end], dialect)) ++end;
      // For "c..valuta", end = 1, ".." follows and 'v' starts a name, so it is a host name;
      // "1..2", "c.. ," and a trailing "x.." are not.
      const bool host_name = IsIdentStart(c) && sql.compare(end, 2, "..") == 0 && end + 2 < n &&
                             (IsIdentStart(sql[end + 2]) || sql[end + 2] == '"');
      if (!host_name) {
        copy_to(end);
      } else {
        // SQLite drops "db.." entirely, while PostgreSQL keeps "db."; skipping both dots lets the
        // next pass read the table name, whether bare or quoted.
        if (pg) out.append(sql.substr(i, end - i)).append(".");
        i = end + 2;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace zelkor
