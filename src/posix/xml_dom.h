#pragma once

#include <cstddef>
#include <string_view>

#include "core/platform.h"

namespace zelkor {

// Parses a downloaded document into the node tree the rate-file walk reads: the document
// element, its descendants with white-space-only text left out, local names without prefixes,
// attributes in document order. Nothing is loaded from outside (no DTD, no network) and
// entity declarations are refused, so a document cannot grow while it is read. A document
// larger than max_bytes is refused before parsing. Throws Failure (codes::kXmlParse with the
// parser's message, or codes::kTooLarge).
XmlNode ParseXmlDocument(std::string_view body, size_t max_bytes);

}  // namespace zelkor
