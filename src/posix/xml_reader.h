#pragma once

#include <cstddef>
#include <string_view>

#include "core/platform.h"

namespace zelkor {

// Reads a downloaded document with libxml2's SAX parser straight into events, without building
// a tree: local names without prefixes, attributes in document order, white-space-only text
// left out. Nothing is loaded from outside (no DTD, no network) and entity declarations are
// refused, so a document cannot grow while it is read. A document larger than max_bytes is
// refused before reading. Throws Failure (codes::kXmlParse with the parser's message, or
// codes::kTooLarge), or what the events threw.
void ReadXmlDocument(std::string_view body, size_t max_bytes, XmlEvents& events);

}  // namespace zelkor
