#pragma once

#include <string>
#include <string_view>

#include "core/host/text_matrix.h"

namespace zelkor {

// The text a layout matrix holds for a key: the "label" cell of the row whose "name" cell is the
// key, with each stored "\n" turned into a carriage return. Empty when anything is missing.
std::string LayoutText(std::string_view key, const TextMatrix& layout);

}  // namespace zelkor
