/*
 * Tests ParseXmlDocument on a rate-file layout with namespaces, comments and references, on a
 * declared non-UTF-8 encoding, on entity declarations of several kinds, on bodies that are not
 * XML, on the size limit and on a large document.
 */
#include "posix/xml_dom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/base/failure.h"

namespace zelkor {
namespace {

using Kind = XmlNode::Kind;

// Returns the Failure's code, or 0 when the body parses, so a wrongly accepted body fails the
// comparison; each failure must also carry a description. The default limit of 1 MiB is far above
// any body here.
int32_t FailureCode(std::string_view body, size_t max_bytes = size_t{1} << 20) {
  try {
    ParseXmlDocument(body, max_bytes);
  } catch (const Failure& failure) {
    EXPECT_FALSE(failure.description().empty());
    return failure.code();
  }
  return 0;
}

TEST(ParseXmlDocument, EcbLayoutWithNamespacesAndByteOrderMark) {
  const std::string body =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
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
      "    <Cube time=\"2026-09-17\"><Cube x:rate=\"1\" xmlns:x=\"urn:x\"/></Cube>\n"
      "  </Cube>\n"
      "</gesmes:Envelope>\n";
  // A limit equal to the body's size is allowed.
  const XmlNode root = ParseXmlDocument(body, body.size());

  EXPECT_EQ(root.kind, Kind::kElement);
  EXPECT_EQ(root.base_name, "Envelope");
  EXPECT_TRUE(root.attributes.empty());  // namespace declarations are no attributes
  ASSERT_EQ(root.children.size(), 3u);   // white space between elements is no node
  EXPECT_EQ(root.children[0].base_name, "subject");
  ASSERT_EQ(root.children[0].children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].kind, Kind::kText);
  EXPECT_EQ(root.children[0].children[0].value, "Exchange rates");
  // The white-space text inside Sender is dropped too, so its first child is the name element.
  EXPECT_EQ(root.children[1].children[0].base_name, "name");

  const XmlNode& container = root.children[2];
  EXPECT_EQ(container.base_name, "Cube");
  ASSERT_EQ(container.children.size(), 3u);
  EXPECT_EQ(container.children[0].kind, Kind::kComment);
  EXPECT_EQ(container.children[0].value, " two days ");

  const XmlNode& day = container.children[1];
  ASSERT_EQ(day.attributes.size(), 1u);
  EXPECT_EQ(day.attributes[0].base_name, "time");
  EXPECT_EQ(day.attributes[0].text, "2026-09-18");
  // The two rate elements; the white space around them is no node.
  ASSERT_EQ(day.children.size(), 2u);
  const XmlNode& nok = day.children[1];
  ASSERT_EQ(nok.attributes.size(), 3u);
  const char* names[] = {"rate", "currency", "name"};
  // The comma is kept as written, and the predefined and character references come back resolved
  // in the attribute text.
  const char* texts[] = {"64,1", "NOK", "Norske kroner & \xC3\xB8re"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(nok.attributes[i].base_name, names[i]);
    EXPECT_EQ(nok.attributes[i].text, texts[i]);
  }
  EXPECT_TRUE(nok.children.empty());

  // A prefixed attribute counts by its local name.
  const XmlNode& other = container.children[2].children.at(0);
  ASSERT_EQ(other.attributes.size(), 1u);
  EXPECT_EQ(other.attributes[0].base_name, "rate");
}

// The ISO-8859-1 bytes in the attribute and in the text come back as UTF-8 sequences.
TEST(ParseXmlDocument, DeclaredEncodingBecomesUtf8) {
  const XmlNode root = ParseXmlDocument(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"s\xF8r\">bl\xE5</a>", 1000);
  EXPECT_EQ(root.attributes.at(0).text, "s\xC3\xB8r");
  EXPECT_EQ(root.children.at(0).value, "bl\xC3\xA5");
}

TEST(ParseXmlDocument, EntityDeclarationsAreRefused) {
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
  // An external general entity, an external parameter entity and an undeclared reference. The
  // handler stops the first two, and the third is not well formed.
  const char* others[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><a/>",
      "<a>&undeclared;</a>",
  };
  EXPECT_EQ(FailureCode(laughs), codes::kXmlParse);
  for (const char* body : others) EXPECT_EQ(FailureCode(body), codes::kXmlParse) << body;

  // An external subset is never read, so its entities stay unexpanded references.
  const std::string dtd = ::testing::TempDir() + "zelkor_xml_test.dtd";
  // The file holds a real declaration, so loading it would change the result; instead the
  // reference stays a kOther node.
  std::ofstream(dtd) << "<!ENTITY x \"loaded\">";
  const XmlNode root =
      ParseXmlDocument("<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&x;</a>", 1000);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].kind, Kind::kOther);
  std::remove(dtd.c_str());

  // A document type without declarations is harmless.
  EXPECT_EQ(ParseXmlDocument("<!DOCTYPE a><a b=\"&lt;\"/>", 100).attributes.at(0).text, "<");
}

TEST(ParseXmlDocument, BodiesThatAreNoXmlFail) {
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
    ParseXmlDocument("<Cube>\n<Cube time=\"1\">\n</Cube>", 1000);
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_NE(failure.description().find("line 3"), std::string::npos) << failure.description();
  }
}

TEST(ParseXmlDocument, SizeLimit) {
  // Exactly max_bytes passes; one byte less gives kTooLarge before any parsing.
  const std::string body = "<a>" + std::string(1000, 'x') + "</a>";
  EXPECT_EQ(ParseXmlDocument(body, body.size()).children.at(0).value.size(), 1000u);
  EXPECT_EQ(FailureCode(body, body.size() - 1), codes::kTooLarge);
}

// 1100 days of 30 rates each, 33,000 rate elements in all, must come through complete and in
// document order.
TEST(ParseXmlDocument, ManyRates) {
  std::string body = "<Envelope><Cube>";
  for (int day = 0; day < 1100; ++day) {
    body += "<Cube time=\"d" + std::to_string(day) + "\">\n";
    for (int rate = 0; rate < 30; ++rate)
      body += "  <Cube rate=\"" + std::to_string(rate) + ".5\" currency=\"C" +
              std::to_string(rate) + "\" name=\"N\"/>\n";
    body += "</Cube>\n";
  }
  body += "</Cube></Envelope>";
  const XmlNode root = ParseXmlDocument(body, body.size());
  const auto& days = root.children.at(0).children;
  ASSERT_EQ(days.size(), 1100u);
  EXPECT_EQ(days.back().attributes.at(0).text, "d1099");
  ASSERT_EQ(days.back().children.size(), 30u);
  EXPECT_EQ(days.back().children.back().attributes.at(1).text, "C29");
}

}  // namespace
}  // namespace zelkor
