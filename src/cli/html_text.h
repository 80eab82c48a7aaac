#pragma once

#include <string>
#include <string_view>

namespace zelkor::cli {

// text with &, <, >, " and ' written as character references, for element content and quoted
// attribute values of HTML and SVG alike; bytes that are not UTF-8 become U+FFFD (ValidUtf8), so
// a page is UTF-8 whatever the tables hold.
std::string HtmlEscaped(std::string_view text);

}  // namespace zelkor::cli
