#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/text_matrix.h"

namespace zelkor {

// Replaces every occurrence of from, left to right, without rescanning what was put in.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
// ASCII lower case; other bytes stay as they are.
std::string AsciiLower(std::string_view text);
// True when the text holds a control character (below U+0020). Such a code cannot be a
// currency code, and a tab or line break in it would split the record-set texts the imports
// read back, so the feeds never write one.
bool HasControlCharacter(std::string_view text);
// The layout's "err_updating_line" text with "%1" replaced by the row, then CR LF and the
// gateway's text for the refused statement.
std::string UpdateErrorText(const TextMatrix& layout, int64_t row, std::string_view gateway_error);

}  // namespace zelkor
