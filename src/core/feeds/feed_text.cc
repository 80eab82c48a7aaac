/*
 * Replaces text in place, checks a currency code before it is written, and builds the message for
 * a row the database refused.
 */
#include "core/feeds/feed_text.h"

#include "core/util/layout_text.h"

namespace zelkor {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position and, with an empty replacement, never advance.
  if (from.empty()) return;
  // Searching resumes after the inserted text, so a replacement that contains from is not replaced
  // again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool IsWritableCurrencyCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxCurrencyCodeLength) return false;
  for (char c : code)
    if (static_cast<unsigned char>(c) < 0x20 || c == '%' || c == '_' || c == '\\') return false;
  return IsUtf8(code);
}

std::string UpdateErrorText(const TextMatrix& layout, int64_t row, std::string_view gateway_error) {
  std::string text = LayoutText("err_updating_line", layout);
  ReplaceAll(text, "%1", std::to_string(row));
  text += "\r\n";
  text += gateway_error;
  return text;
}

}  // namespace zelkor
