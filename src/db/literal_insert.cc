/*
 * Recognizes a one-row insert of plain literals by hand-written descent over a string_view. Parser
 * keeps one position that its helpers move forward as they read, and Parse reads "insert", an
 * optional "or" action, "into" and a name, an optional column list, "values" and one row, in that
 * order. It returns nullopt at the first piece it cannot read. The LiteralInsert it returns holds
 * views into the caller's text, so that text must outlive it. UnquotedText turns a quoted body,
 * which the parser keeps with '' doubled, into the text it stands for.
 */
#include "db/literal_insert.h"

#include "core/base/text.h"
#include "db/sql_lexing.h"

namespace zelkor {
namespace {

// More values in a row than a bound statement should carry; such rows go to SQLite as text.
constexpr size_t kMaxArity = 100;

// A digit string, leading zeros allowed, that fits a signed 64-bit integer.
bool FitsInt64(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros go first, keeping one digit, so "007" compares as "7". Digit strings of equal
  // length order as their numbers, so "9223372036854775808" (19 digits, greater than kMax) fails.
  constexpr std::string_view kMax = "9223372036854775807";
  return digits.size() < kMax.size() || (digits.size() == kMax.size() && digits <= kMax);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<LiteralInsert> Parse(size_t start) {
    pos_ = start;
    SkipBlanks();
    const size_t head_start = pos_;
    if (!Keyword("insert")) return std::nullopt;
    // The action after "or" is read as any bare name and is not checked against a list.
    if (Keyword("or") && !Name(false)) return std::nullopt;
    if (!Keyword("into") || !Name(true)) return std::nullopt;
    SkipBlanks();
    if (Take('(')) {
      do {
        if (!Name(false)) return std::nullopt;
        SkipBlanks();
      } while (Take(','));
      if (!Take(')')) return std::nullopt;
      SkipBlanks();
    }
    LiteralInsert insert;
    // The head runs from "insert" through the blanks after the name or column list, so it keeps
    // its trailing blank: "insert into t ".
    insert.head = text_.substr(head_start, pos_ - head_start);
    if (!Keyword("values")) return std::nullopt;
    SkipBlanks();
    const size_t row_start = pos_;
    if (!Row(insert)) return std::nullopt;
    insert.row = text_.substr(row_start, pos_ - row_start);
    SkipBlanks();
    // Only a ';' or the text's end may follow the row; a second row, RETURNING or ON CONFLICT is
    // refused here. end then lies just past the ';' and before any blanks, so the next parse can
    // start there.
    if (pos_ < text_.size() && !Take(';')) return std::nullopt;
    insert.end = pos_;
    return insert;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && IsSqlBlank(text_[pos_])) ++pos_;
  }
  // The word, in any case, standing alone.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    if (!EqualsNoCase(text_.substr(pos_, word.size()), word)) return false;
    const size_t after = pos_ + word.size();
    // A name character right after the word makes it a longer word, so "inserted" is not "insert".
    if (after < text_.size() && IsSqlNameChar(text_[after])) return false;
    pos_ = after;
    return true;
  }
  // A bare name; with_dots also takes the host's "db..table" form.
  bool Name(bool with_dots) {
    SkipBlanks();
    if (AtEnd() || !IsSqlNameStart(text_[pos_])) return false;
    while (!AtEnd() && (IsSqlNameChar(text_[pos_]) || (with_dots && text_[pos_] == '.'))) ++pos_;
    // A name ending in a dot, as in "t..", is refused; the name began with a name-start character,
    // so pos_ - 1 lies inside it.
    return text_[pos_ - 1] != '.';
  }
  size_t Digits() {
    const size_t start = pos_;
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
    return pos_ - start;
  }
  // "(literal, ...)", the insert's values.
  bool Row(LiteralInsert& insert) {
    if (!Take('(')) return false;
    size_t count = 0;
    do {
      SkipBlanks();
      SqlLiteral literal;
      // The count check refuses the 101st value, so a row holds at most kMaxArity values.
      if (!Literal(literal) || ++count > kMaxArity) return false;
      insert.values.push_back(literal);
      SkipBlanks();
    } while (Take(','));
    return Take(')');
  }
  bool Literal(SqlLiteral& literal) {
    const size_t start = pos_;
    if (!AtEnd() && text_[pos_] == '\'') {
      const size_t end = QuotedEnd(text_, pos_);
      if (end == std::string_view::npos) return false;
      pos_ = end;
      literal.kind = SqlLiteral::Kind::kText;
      // The body drops both quotes but keeps '' doubled; UnquotedText undoes that.
      literal.text = text_.substr(start + 1, end - start - 2);
      return true;
    }
    if (Keyword("null")) {
      literal.kind = SqlLiteral::Kind::kNull;
      return true;
    }
    // At most one sign is read, and digits must follow it at once: in "- 5" and "--5" none do, so
    // whole + fraction is 0 and the literal is refused.
    if (!Take('-')) Take('+');
    const size_t digits_start = pos_;
    const size_t whole = Digits();
    bool real = false;
    size_t fraction = 0;
    if (Take('.')) {
      real = true;
      fraction = Digits();
    }
    // A lone dot or sign is not a number; ".5" and "5." are, both as reals.
    if (whole + fraction == 0) return false;
    if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!Take('-')) Take('+');
      if (Digits() == 0) return false;
      real = true;
    }
    // "1x", "0x1F" or "1.2.3" are no numbers to SQLite either; leave them to it.
    if (!AtEnd() && (IsSqlNameChar(text_[pos_]) || text_[pos_] == '.')) return false;
    // The 64-bit check reads only the digits after the sign, so "-9223372036854775808" is refused
    // like its positive form. Reals are not checked.
    if (!real && !FitsInt64(text_.substr(digits_start, pos_ - digits_start))) return false;
    literal.kind = real ? SqlLiteral::Kind::kReal : SqlLiteral::Kind::kInteger;
    literal.text = text_.substr(start, pos_ - start);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<LiteralInsert> ParseLiteralInsert(std::string_view text, size_t start) {
  return Parser(text).Parse(start);
}

std::string UnquotedText(std::string_view quoted_body) {
  std::string text;
  text.reserve(quoted_body.size());
  // Each copied quote makes the loop step over the character after it, so "it''s" gives "it's".
  for (size_t i = 0; i < quoted_body.size(); ++i) {
    text += quoted_body[i];
    if (quoted_body[i] == '\'') ++i;  // the second of a doubled quote
  }
  return text;
}

}  // namespace zelkor
