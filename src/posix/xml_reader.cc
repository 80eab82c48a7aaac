#include "posix/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "posix/loaded_library.h"

namespace zelkor {
namespace {

// libxml2 is loaded when the first document is read rather than when the command starts: with
// the ICU libraries it brings along it is a good part of the start-up of every run, and a run
// of the Norwegian feed reads no XML at all.
struct LibXml {
  decltype(&::xmlInitParser) init_parser;
  decltype(&::xmlNewParserCtxt) new_parser;
  decltype(&::xmlFreeParserCtxt) free_parser;
  decltype(&::xmlCtxtReadIO) read_io;
  decltype(&::xmlCtxtGetLastError) last_error;
  decltype(&::xmlStopParser) stop_parser;
  decltype(&::xmlFreeDoc) free_document;
};

LibXml LoadLibXml() {
  const LoadedLibrary library(ZELKOR_LIBXML2_SONAME);
  LibXml xml{};
  library.Resolve("xmlInitParser", xml.init_parser);
  library.Resolve("xmlNewParserCtxt", xml.new_parser);
  library.Resolve("xmlFreeParserCtxt", xml.free_parser);
  library.Resolve("xmlCtxtReadIO", xml.read_io);
  library.Resolve("xmlCtxtGetLastError", xml.last_error);
  library.Resolve("xmlStopParser", xml.stop_parser);
  library.Resolve("xmlFreeDoc", xml.free_document);
  xml.init_parser();
  return xml;
}

// Loaded once; a failed load is tried again by the next read.
const LibXml& Xml() {
  static const LibXml xml = LoadLibXml();
  return xml;
}

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsBlank(const xmlChar* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
  }
  return true;
}

// What one read carries between the parser's callbacks.
struct ReadState {
  explicit ReadState(XmlEvents& e) : events(e) {}
  XmlEvents& events;
  int depth = 0;  // elements open; nothing outside the document element is reported
  bool saw_element = false;
  bool pending_text = false;  // non-blank text since the last node; the parser hands it in pieces
  bool entity_refused = false;
  std::exception_ptr failure;  // thrown by the events; C callbacks must not let it pass
  std::vector<XmlAttribute> attributes;
  std::vector<std::string> prefixed_names;
};

ReadState& StateOf(void* context) {
  return *static_cast<ReadState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// Runs one event; a failure stops the parser and is rethrown once it has returned.
template <typename Report>
void Deliver(void* context, Report report) {
  ReadState& state = StateOf(context);
  if (state.failure) return;
  try {
    if (state.pending_text) {
      state.pending_text = false;
      state.events.NonElement(XmlEvents::Content::kText);
    }
    report(state);
  } catch (...) {
    state.failure = std::current_exception();
    Xml().stop_parser(static_cast<xmlParserCtxtPtr>(context));
  }
}

// The local name, or "prefix:name" when the prefix is bound to no namespace: so the parser's
// own tree names such a node, and so it was read before.
std::string_view NameOf(ReadState& state, const xmlChar* local_name, const xmlChar* prefix,
                        const xmlChar* uri) {
  if (!prefix || uri) return View(local_name);
  state.prefixed_names.push_back(std::string(View(prefix)) + ":" + std::string(View(local_name)));
  return state.prefixed_names.back();
}

void OnStartElement(void* context, const xmlChar* local_name, const xmlChar* prefix,
                    const xmlChar* uri, int, const xmlChar**, int attribute_count,
                    int defaulted_count, const xmlChar** attributes) {
  Deliver(context, [&](ReadState& state) {
    state.saw_element = true;
    ++state.depth;
    state.attributes.clear();
    state.prefixed_names.clear();
    state.prefixed_names.reserve(attribute_count + 1);  // the views into it must stay put
    const std::string_view name = NameOf(state, local_name, prefix, uri);
    // Values the document type declares as defaults are not in the document: left out.
    for (int i = 0; i < attribute_count - defaulted_count; ++i) {
      const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, value end
      state.attributes.push_back(
          {NameOf(state, a[0], a[1], a[2]), std::string_view(reinterpret_cast<const char*>(a[3]),
                                                             static_cast<size_t>(a[4] - a[3]))});
    }
    state.events.StartElement(name, state.attributes);
  });
}

void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Deliver(context, [](ReadState& state) {
    --state.depth;
    state.events.EndElement();
  });
}

void OnText(void* context, const xmlChar* text, int length) {
  ReadState& state = StateOf(context);
  if (state.depth > 0 && !IsBlank(text, length)) state.pending_text = true;
}

void ReportOther(void* context, XmlEvents::Content kind) {
  Deliver(context, [kind](ReadState& state) {
    if (state.depth > 0) state.events.NonElement(kind);
  });
}

void OnComment(void* context, const xmlChar*) {
  ReportOther(context, XmlEvents::Content::kComment);
}

void OnProcessingInstruction(void* context, const xmlChar*, const xmlChar*) {
  ReportOther(context, XmlEvents::Content::kOther);
}

void OnReference(void* context, const xmlChar*) {
  ReportOther(context, XmlEvents::Content::kOther);
}

// A rate file has no use for entities, and refusing their declarations is what keeps a document
// from expanding into gigabytes while it is read.
void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
  StateOf(context).entity_refused = true;
  Xml().stop_parser(static_cast<xmlParserCtxtPtr>(context));
}

// The part of the body the parser has not read yet.
struct BodyCursor {
  std::string_view rest;
};

int ReadBody(void* context, char* buffer, int length) {
  std::string_view& rest = static_cast<BodyCursor*>(context)->rest;
  const size_t count = std::min(rest.size(), static_cast<size_t>(std::max(length, 0)));
  std::memcpy(buffer, rest.data(), count);
  rest.remove_prefix(count);
  return static_cast<int>(count);
}

struct ParserDeleter {
  void operator()(xmlParserCtxt* parser) const { Xml().free_parser(parser); }
};
struct DocumentDeleter {
  void operator()(xmlDoc* document) const { Xml().free_document(document); }
};

std::string ParserMessage(xmlParserCtxtPtr parser) {
  const xmlError* error = Xml().last_error(parser);
  if (!error || !error->message) return "not a well-formed XML document";
  return std::string(Trimmed(error->message, kBlanksAndLineBreaks)) + " (line " +
         std::to_string(error->line) + ")";
}

}  // namespace

void ReadXmlDocument(std::string_view body, size_t max_bytes, XmlEvents& events) {
  if (body.size() > max_bytes) {
    throw Failure(codes::kTooLarge, "the XML document holds " + std::to_string(body.size()) +
                                        " bytes, more than the limit of " +
                                        std::to_string(max_bytes));
  }
  const LibXml& xml = Xml();
  events.DocumentBytes(body.size());

  const std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xml.new_parser());
  if (!parser) throw Failure(codes::kOutOfMemory, "no memory for the XML parser");
  // Only these callbacks: no tree, no DTD of any kind read or kept, no entity resolved but the
  // predefined ones and character references.
  xmlSAXHandler& sax = *parser->sax;
  sax = xmlSAXHandler{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.cdataBlock = OnText;
  sax.comment = OnComment;
  sax.processingInstruction = OnProcessingInstruction;
  sax.reference = OnReference;
  sax.entityDecl = RefuseEntityDeclaration;
  ReadState state(events);
  parser->_private = &state;
  // No network, no lifted limits (no XML_PARSE_HUGE); the parser's messages go to the failure,
  // not to stderr. XML_PARSE_NOENT only makes attribute values arrive with their references
  // resolved: with every declaration refused, nothing else could be substituted.
  const int options = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // The parser pulls the body through a read callback rather than being handed it whole: a
  // parser made from memory copies all of it first, a second body's worth of fresh pages; read
  // this way it passes through the parser's small input buffer.
  BodyCursor cursor{body};
  const std::unique_ptr<xmlDoc, DocumentDeleter> document(
      xml.read_io(parser.get(), ReadBody, nullptr, &cursor, nullptr, nullptr, options));
  if (state.failure) std::rethrow_exception(state.failure);
  if (state.entity_refused)
    throw Failure(codes::kXmlParse, "the XML document declares entities, which are not accepted");
  if (!parser->wellFormed) throw Failure(codes::kXmlParse, ParserMessage(parser.get()));
  if (!state.saw_element)
    throw Failure(codes::kXmlParse, "the XML document has no document element");
}

}  // namespace zelkor
