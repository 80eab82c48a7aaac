#pragma once

#include <string>
#include <string_view>

namespace zelkor::cli {

// text with &, <, >, " and ' written as character references, for element content and quoted
// attribute values of HTML and SVG alike.
std::string HtmlEscaped(std::string_view text);

}  // namespace zelkor::cli
