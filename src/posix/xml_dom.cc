/*
 * Turns a body into the XmlNode tree with libxml2. ParseXmlDocument checks the size, sets up a
 * parser context whose entity-declaration handler stops the parse and leaves a marker, and reads
 * the body from memory. It then hands the document element to Convert, which copies it recursively
 * into XmlNode values. The unique_ptrs free the libxml2 context and document on every path, throws
 * included.
 */
#include "posix/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor {
namespace {

// libxml2 hands back null for absent text; this maps it to "", and IsWhiteSpace takes null as
// white space.
const char* Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

bool IsWhiteSpace(const xmlChar* text) {
  for (; text && *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

std::string AttributeText(const xmlAttr* attribute) {
  // A value that is a single text node is copied directly; anything else, such as a value split by
  // references, is joined by xmlNodeListGetString with references resolved, then freed.
  const xmlNode* value = attribute->children;
  if (!value) return "";
  if (!value->next && value->type == XML_TEXT_NODE) return Text(value->content);
  xmlChar* joined = xmlNodeListGetString(attribute->doc, value, 1);
  std::string text = Text(joined);
  xmlFree(joined);
  return text;
}

XmlNode Convert(const xmlNode* element) {
  XmlNode node;
  node.kind = XmlNode::Kind::kElement;
  node.base_name = Text(element->name);
  // libxml2 keeps namespace declarations apart from properties, so xmlns attributes never appear
  // here, and names are local names without prefixes.
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
    node.attributes.push_back({Text(attribute->name), AttributeText(attribute)});
  for (const xmlNode* child = element->children; child; child = child->next) {
    switch (child->type) {
      case XML_ELEMENT_NODE:
        node.children.push_back(Convert(child));
        break;
      case XML_TEXT_NODE:
        if (!IsWhiteSpace(child->content))
          node.children.push_back({XmlNode::Kind::kText, "", Text(child->content), {}, {}});
        break;
      case XML_COMMENT_NODE:
        node.children.push_back({XmlNode::Kind::kComment, "", Text(child->content), {}, {}});
        break;
      // Entity references, processing instructions and the like keep their place as kOther nodes
      // without text.
      default:
        node.children.push_back({XmlNode::Kind::kOther, "", "", {}, {}});
    }
  }
  return node;
}

// Set as the parser's handler of entity declarations: a rate file has no use for them, and
// refusing them is what keeps a document from expanding into gigabytes while it is read.
int entity_refused_marker;

// Only the address of entity_refused_marker matters. Stored in _private, it tells ParseXmlDocument
// that the parse stopped because of a declaration, not a syntax error.
void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  parser->_private = &entity_refused_marker;
  xmlStopParser(parser);
}

struct ParserDeleter {
  void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};
struct DocumentDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

std::string ParserMessage(xmlParserCtxtPtr parser) {
  const xmlError* error = xmlCtxtGetLastError(parser);
  if (!error || !error->message) return "not a well-formed XML document";
  return std::string(Trimmed(error->message, kBlanksAndLineBreaks)) + " (line " +
         std::to_string(error->line) + ")";
}

}  // namespace

XmlNode ParseXmlDocument(std::string_view body, size_t max_bytes) {
  if (body.size() > max_bytes) {
    throw Failure(codes::kTooLarge, "the XML document holds " + std::to_string(body.size()) +
                                        " bytes, more than the limit of " +
                                        std::to_string(max_bytes));
  }
  // The function-local static runs xmlInitParser once, thread-safely, on the first call.
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;

  const std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
  if (!parser) throw Failure(codes::kOutOfMemory, "no memory for the XML parser");
  parser->sax->entityDecl = RefuseEntityDeclaration;
  // No entity substitution, no DTD loading, no network, no lifted limits (no XML_PARSE_HUGE);
  // the parser's messages go to the failure, not to stderr.
  const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_NOERROR |
                      XML_PARSE_NOWARNING;
  const std::unique_ptr<xmlDoc, DocumentDeleter> document(xmlCtxtReadMemory(
      parser.get(), body.data(), static_cast<int>(body.size()), nullptr, nullptr, options));
  // Checked first so that a stopped parse is reported as a refused declaration, whatever state it
  // left the parser in.
  if (parser->_private == &entity_refused_marker)
    throw Failure(codes::kXmlParse, "the XML document declares entities, which are not accepted");
  // A failed parse shows either as no document or as a context not marked well formed, so both are
  // checked.
  if (!document || !parser->wellFormed)
    throw Failure(codes::kXmlParse, ParserMessage(parser.get()));
  const xmlNode* root = xmlDocGetRootElement(document.get());
  if (!root) throw Failure(codes::kXmlParse, "the XML document has no document element");
  return Convert(root);
}

}  // namespace zelkor
