/*
 * Escapes text for HTML and SVG. It first makes the text valid UTF-8 with ValidUtf8, then writes
 * each of &, <, >, " and ' as a character reference and copies every other byte unchanged.
 */
#include "cli/html_text.h"

#include "core/base/text.h"

namespace zelkor::cli {

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : ValidUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace zelkor::cli
