/*
 * Checks ReadXmlDocument by the events it produces: Trace writes every event into one line of
 * text, and each test compares that line, or the Failure code the read throws, with what is
 * expected. Read and FailureCode are the two ways in, both with a default limit of 1 << 20 bytes,
 * far above every body here. The cases cover namespaced layouts, text that arrives in pieces,
 * encoding conversion, refused entity declarations, bodies that are no XML, failures thrown by the
 * events themselves and the size limit.
 */
#include "posix/xml_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/base/failure.h"

namespace zelkor {
namespace {

// The events of a read as one line of text: "<name a=v>" for a start, "/" for an end, "#text",
// "#comment" and "#other" for the other nodes.
class Trace final : public XmlEvents {
 public:
  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    text += "<" + std::string(name);
    for (const XmlAttribute& a : attributes)
      text += " " + std::string(a.base_name) + "=" + std::string(a.text);
    text += ">";
  }
  void EndElement() override { text += "/"; }
  void NonElement(Content kind) override {
    text += kind == Content::kText ? "#text" : kind == Content::kComment ? "#comment" : "#other";
  }
  std::string text;
};

std::string Read(std::string_view body, size_t max_bytes = size_t{1} << 20) {
  Trace trace;
  ReadXmlDocument(body, max_bytes, trace);
  return trace.text;
}

// Returns the code of a thrown Failure, or 0 when the read succeeds; any other exception passes
// through, and every Failure must carry a description.
int32_t FailureCode(std::string_view body, size_t max_bytes = size_t{1} << 20) {
  try {
    Read(body, max_bytes);
  } catch (const Failure& failure) {
    EXPECT_FALSE(failure.description().empty());
    return failure.code();
  }
  return 0;
}

TEST(ReadXmlDocument, EcbLayoutWithNamespacesAndByteOrderMark) {
  // The byte order mark and the comments before and after the document element give no events, as
  // only depth one or more is reported.
  const std::string body =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!-- before the document element: not reported -->\n"
      "<gesmes:Envelope xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\" "
      "xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\">\n"
      "  <gesmes:subject>Exchange rates</gesmes:subject>\n"
      "  <gesmes:Sender>\n    <gesmes:name>Danmarks Nationalbank</gesmes:name>\n"
      "  </gesmes:Sender>\n"
      "  <Cube>\n"
      "    <!-- two days -->\n"
      "    <Cube time=\"2026-09-18\">\n"
      "      <Cube rate=\"747.46\" currency=\"EUR\" name=\"Euro\" />\n"
      "      <Cube rate=\"64,1\" currency=\"NOK\" name=\"Norske kroner &amp; &#xF8;re\" />\n"
      "    </Cube>\n"
      "    <Cube time=\"2026-09-17\"><Cube x:rate=\"1\" xmlns:x=\"urn:x\"/><?pi x?></Cube>\n"
      "  </Cube>\n"
      "</gesmes:Envelope>\n<!-- after it -->";
  // Namespace declarations are no attributes, white space between elements is no node, and a
  // prefixed name counts by its local name.
  EXPECT_EQ(Read(body),
            "<Envelope><subject>#text/<Sender><name>#text//"
            "<Cube>#comment<Cube time=2026-09-18><Cube rate=747.46 currency=EUR name=Euro>/"
            "<Cube rate=64,1 currency=NOK name=Norske kroner & \xC3\xB8re>//"
            "<Cube time=2026-09-17><Cube rate=1>/#other///");
}

TEST(ReadXmlDocument, TextIsOneNodeWhateverItsPieces) {
  struct Case {
    const char* body;
    const char* trace;
  };
  // Blank text, whether plain, in CDATA or from &#32;, gives nothing; non-blank pieces split by
  // CDATA or references make one #text, while a comment or element between them ends it. In the
  // attribute the literal line break becomes a space but &#9; stays a tab, and the unbound prefix
  // q stays in q:b.
  const Case cases[] = {
      {"<a> \t\r\n </a>", "<a>/"},
      {"<a>  <![CDATA[ ]]>  </a>", "<a>/"},
      {"<a>  <![CDATA[x]]>  &lt; y</a>", "<a>#text/"},
      {"<a>x<!--c-->y<b/>&#32;</a>", "<a>#text#comment#text<b>//"},
      {"<a b=\"&lt;&#9;\n\"/>", "<a b=<\t >/"},
      {"<p:a xmlns:p=\"urn:p\" q:b=\"1\"/>", "<a q:b=1>/"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.body), c.trace) << c.body;
}

// The parser converts the declared encoding, so the attribute value and the text both reach the
// events as UTF-8.
TEST(ReadXmlDocument, DeclaredEncodingBecomesUtf8) {
  EXPECT_EQ(Read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"s\xF8r\">bl\xE5</a>"),
            "<a n=s\xC3\xB8r>#text/");
}

TEST(ReadXmlDocument, EntityDeclarationsAreRefused) {
  // Each of these would make the parser read a file, expand a billion times or load more.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
      "<Cube><Cube time=\"&lol9;\"><Cube rate=\"&lol9;\">&lol9;</Cube></Cube></Cube>";
  // External general and parameter entities are refused at their declaration, before anything is
  // fetched; a reference with no document type at all is a well-formedness error.
  const char* others[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a b=\"&x;\"/>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><a/>",
      "<a>&undeclared;</a>",
  };
  EXPECT_EQ(FailureCode(laughs), codes::kXmlParse);
  for (const char* body : others) EXPECT_EQ(FailureCode(body), codes::kXmlParse) << body;

  // An external subset is never read, so its entities stay unexpanded references.
  const std::string dtd = ::testing::TempDir() + "zelkor_xml_test.dtd";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the read.
  std::ofstream(dtd) << "<!ENTITY x \"loaded\">";
  // With no declaration seen, &x; reaches the reference callback and shows as #other.
  EXPECT_EQ(Read("<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&x;</a>"), "<a>#other/");
  std::remove(dtd.c_str());

  // A document type without declarations is harmless; nor are its attribute defaults values.
  EXPECT_EQ(Read("<!DOCTYPE a [<!ATTLIST a c CDATA \"d\">]><a b=\"&lt;\"/>"), "<a b=<>/");
}

TEST(ReadXmlDocument, BodiesThatAreNoXmlFail) {
  // An empty body, an unclosed HTML tag, plain CSV, crossed tags, a second document element and a
  // repeated attribute all fail as kXmlParse.
  const char* bodies[] = {
      "",
      "<html><body><h1>404 Not Found</h1><br></body></html>",
      "FREQ;Frekvens;BASE_CUR\nB;Virkedag;USD",
      "<a><b></a>",
      "<a/><b/>",
      "<a x=\"1\" x=\"2\"/>",
  };
  for (const char* body : bodies) EXPECT_EQ(FailureCode(body), codes::kXmlParse) << body;

  try {
    Read("<Cube>\n<Cube time=\"1\">\n</Cube>");
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), "Premature end of data in tag Cube line 1 (line 3)");
  }
}

TEST(ReadXmlDocument, FailureOfTheEventsStopsTheRead) {
  struct Refuse final : XmlEvents {
    void StartElement(std::string_view name, std::span<const XmlAttribute>) override {
      ++starts;
      if (name == "b") throw Failure(codes::kTypeMismatch, "no b");
    }
    void EndElement() override {}
    void NonElement(Content) override {}
    int starts = 0;
  } refuse;
  try {
    // The throw on b stops the parser, so c never starts: a and b make two starts, and the Failure
    // keeps its own code.
    ReadXmlDocument("<a><b/><c/></a>", 100, refuse);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kTypeMismatch);
  }
  EXPECT_EQ(refuse.starts, 2);
}

TEST(ReadXmlDocument, SizeLimit) {
  // The body is 3 + 1000 + 4 = 1007 bytes: a limit of 1007 reads it, 1006 refuses it.
  const std::string body = "<a>" + std::string(1000, 'x') + "</a>";
  EXPECT_EQ(Read(body, body.size()), "<a>#text/");
  EXPECT_EQ(FailureCode(body, body.size() - 1), codes::kTooLarge);
}

TEST(ReadXmlDocument, TellsTheDocumentSizeBeforeTheFirstEvent) {
  struct Sized final : XmlEvents {
    void DocumentBytes(size_t bytes) override { seen += std::to_string(bytes) + " bytes;"; }
    void StartElement(std::string_view name, std::span<const XmlAttribute>) override {
      seen += "<" + std::string(name) + ">";
    }
    void EndElement() override {}
    void NonElement(Content) override {}
    std::string seen;
  };
  Sized read;
  // The body is 3 + 4 + 4 = 11 bytes, exactly the limit; its size comes before <a>.
  ReadXmlDocument("<a><b/></a>", 11, read);
  EXPECT_EQ(read.seen, "11 bytes;<a><b>");
  // A document refused for its size gives no event, nor its size.
  Sized refused;
  EXPECT_THROW(ReadXmlDocument("<a><b/></a>", 10, refused), Failure);
  EXPECT_EQ(refused.seen, "");
}

}  // namespace
}  // namespace zelkor
