#pragma once

#include <string_view>

#include "core/platform.h"

namespace zelkor {

// Reads a downloaded JSON document with nlohmann/json's SAX parser straight into events, without
// building a tree. Numbers reach the events as their text: a decimal as the document writes it,
// a whole number in its shortest form. Throws Failure (codes::kJsonParse with the parser's
// message) for text that is no JSON, or what the events threw; what was reported before stands.
void ReadJsonDocument(std::string_view body, JsonEvents& events);

}  // namespace zelkor
