/*
 * Tests the Danish feed end to end. A fake platform serves a built XML tree as the downloaded
 * file, and an in-memory SQLite database is reached through a gateway that records each call.
 * Small builders make the nodes of both layouts: Cube days and rates, and the bank's dailyrates
 * and currency elements. Each test sets the fake's answer and runs DownloadNew. It then checks the
 * matrix text, the error text, the recorded calls or the table's rows.
 */
#include "core/feeds/danish/danish_feed.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/register/date_text.h"
#include "db/sqlite_driver.h"
#include "fakes.h"
#include "recording_gateway.h"

namespace zelkor {
namespace {

using testing::FakePlatform;
using testing::RecordingGateway;
using testing::TestUserContext;

using testing::FakeXml;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Builds one element node; children default to none, which is how a rate or an empty day is made.
FakeXml Element(std::string name, Attributes attributes, std::vector<FakeXml> children = {}) {
  FakeXml node;
  node.base_name = std::move(name);
  node.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

// Puts rate before currency, so the matrix header gets its columns in that order; a name attribute
// is added only when one is given.
FakeXml Rate(const std::string& currency, const std::string& rate, const std::string& name = "") {
  Attributes attributes = {{"rate", rate}, {"currency", currency}};
  if (!name.empty()) attributes.push_back({"name", name});
  return Element("Cube", std::move(attributes));
}

FakeXml Day(const std::string& time, std::vector<FakeXml> rates) {
  return Element("Cube", {{"time", time}}, std::move(rates));
}

// A node of the given content kind with no name, attributes or children, for the places where an
// element is expected.
FakeXml Node(XmlEvents::Content kind) {
  FakeXml node;
  node.content = kind;
  return node;
}

// Wraps the days in the outer Cube container, next to subject and Sender elements that give no row
// of the matrix.
FakeXml Envelope(std::vector<FakeXml> days) {
  return Element("Envelope", {},
                 {Element("subject", {}), Element("Sender", {}, {Element("name", {})}),
                  Element("Cube", {}, std::move(days))});
}

// The bank's own layout of its daily file: <exchangerates><dailyrates id><currency code desc rate>.
FakeXml BankRate(const std::string& code, const std::string& rate, const std::string& desc) {
  return Element("currency", {{"code", code}, {"desc", desc}, {"rate", rate}});
}

FakeXml BankDay(const std::string& id, std::vector<FakeXml> rates) {
  return Element("dailyrates", {{"id", id}}, std::move(rates));
}

FakeXml BankFile(std::vector<FakeXml> days) {
  return Element("exchangerates",
                 {{"type", "Exchange rates"},
                  {"author", "Danmarks Nationalbank"},
                  {"refcur", "DKK"},
                  {"refamt", "1"}},
                 std::move(days));
}

class DanishFeedTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: platform_ comes first because the database takes its
  // regional settings and the feed takes the platform itself, and sqlite_ precedes the gateway
  // that wraps it.
  DanishFeedTest()
      : sqlite_(SqliteDatabase(":memory:", platform_.regional())), db_(sqlite_), feed_(platform_) {
    DateTextReader::ResetForTesting();
    EXPECT_TRUE(sqlite_.EnsureSchema()) << sqlite_.m_error();
    us_ = std::make_shared<TestUserContext>(db_, testing::kTestLayout);
    // The test layout names no address, so the feed starts on the default address.
    feed_.set_us(us_);
  }

  bool Run(FakeXml document) {
    platform_.answer.xml = std::move(document);
    return feed_.DownloadNew();
  }
  // Counts on the SQLite database directly, so the check itself adds no call to the recording
  // gateway.
  int64_t RowCount() {
    return *sqlite_.getsql("select count(*) as it from valuta_dag", "it", 0).get_if<int64_t>();
  }
  // The table as text, one tab-separated row per line, ordered by date and code so the expectation
  // does not hang on insert order.
  std::string TableText() {
    EXPECT_TRUE(sqlite_.RunSql(
        "select vdato, kurs, kode, faktor from valuta_dag order by vdato, kode", "t"));
    std::string text = sqlite_.getString("t", '\t', '\n');
    sqlite_.CloseRS("t");
    return text;
  }

  FakePlatform platform_;
  CommandDatabase sqlite_;
  RecordingGateway db_;
  std::shared_ptr<TestUserContext> us_;
  DanishFeed feed_;
};

TEST_F(DanishFeedTest, MatrixLayouts) {
  struct Case {
    const char* name;
    FakeXml document;
    const char* matrix;
  };
  // Each expected matrix is the header row, then one row per rate. A column is added where its
  // name first appears, and "faktor" comes right after "currency" because storing a currency
  // stores the factor of 100 first. In the first case, the attribute order currency, rate gives
  // the header dato, currency, faktor, rate.
  const Case cases[] = {
      {"two days of two rates",
       Envelope({Day("2020-09-17", {Element("Cube", {{"currency", "USD"}, {"rate", "630.5"}}),
                                    Element("Cube", {{"currency", "EUR"}, {"rate", "744.1"}})}),
                 Day("2020-09-18", {Element("Cube", {{"currency", "USD"}, {"rate", "631"}}),
                                    Element("Cube", {{"currency", "EUR"}, {"rate", "744.2"}})})}),
       "dato\tcurrency\tfaktor\trate\n2020-09-17\tUSD\t100\t630.5\n2020-09-17\tEUR\t100\t744.1\n"
       "2020-09-18\tUSD\t100\t631\n2020-09-18\tEUR\t100\t744.2\n"},
      {"rate before currency, as the bank writes it",
       Envelope({Day("2020-09-17", {Rate("USD", "630.5", "Amerikanske dollar")})}),
       "dato\trate\tcurrency\tfaktor\tname\n2020-09-17\t630.5\tUSD\t100\tAmerikanske dollar\n"},
      {"a day without time adds no row; other children are passed over",
       Element("Envelope", {},
               {Element("Cube", {},
                        {Element("Cube", {{"date", "2020-09-17"}}, {Rate("USD", "1")}),
                         Day("2020-09-18", {Rate("EUR", "744")})}),
                Element("Other", {}, {Day("2020-09-19", {Rate("SEK", "70")})})}),
       "dato\trate\tcurrency\tfaktor\n2020-09-18\t744\tEUR\t100\n"},
      {"a rate lacking a value leaves its cell empty",
       Envelope({Day("2020-09-17", {Rate("USD", "630.5", "Dollar"), Rate("EUR", "744")})}),
       "dato\trate\tcurrency\tfaktor\tname\n2020-09-17\t630.5\tUSD\t100\tDollar\n"
       "2020-09-17\t744\tEUR\t100\t\n"},
      {"no container gives an empty matrix", Element("Envelope", {}, {Element("subject", {})}), ""},
      {"the bank's own layout gives the matrix of the same rates in the Cube layout",
       BankFile({BankDay("2020-09-17", {BankRate("USD", "630,5", "Amerikanske dollar"),
                                        BankRate("EUR", "744.1", "Euro")})}),
       "dato\trate\tcurrency\tfaktor\tname\n2020-09-17\t630,5\tUSD\t100\tAmerikanske dollar\n"
       "2020-09-17\t744.1\tEUR\t100\tEuro\n"},
      {"in the bank's layout only currency children of dailyrates children are rates",
       BankFile({BankDay("2020-09-17", {Element("note", {{"rate", "1"}, {"code", "XXX"}}),
                                        BankRate("EUR", "744", "Euro")}),
                 Element("Cube", {{"time", "2020-09-18"}}, {Rate("SEK", "70")}),
                 Element("dailyrates", {{"time", "2020-09-19"}}, {BankRate("NOK", "63", "N")})}),
       "dato\trate\tcurrency\tfaktor\tname\n2020-09-17\t744\tEUR\t100\tEuro\n"},
      {"a day with two times gives its rates once for each, one time after the other",
       Envelope({Element("Cube", {{"time", "2020-09-17"}, {"time", "2020-09-18"}},
                         {Rate("USD", "630.5"), Rate("EUR", "744")})}),
       "dato\trate\tcurrency\tfaktor\n2020-09-17\t630.5\tUSD\t100\n2020-09-17\t744\tEUR\t100\n"
       "2020-09-18\t630.5\tUSD\t100\n2020-09-18\t744\tEUR\t100\n"},
      {"nodes that are no elements count only where a day or a rate is expected",
       Element("Envelope", {},
               {Node(XmlEvents::Content::kComment), Node(XmlEvents::Content::kText),
                Element("Cube", {},
                        {Element("Cube", {}, {Node(XmlEvents::Content::kComment)}),
                         Day("2020-09-18", {Element("Cube", {{"currency", "EUR"}},
                                                    {Node(XmlEvents::Content::kText),
                                                     Element("Cube", {{"rate", "1"}})})})}),
                Node(XmlEvents::Content::kOther)}),
       "dato\tcurrency\tfaktor\n2020-09-18\tEUR\t100\n"},
  };
  // Each download clears the matrix before reading, so no case sees rows of the case before; the
  // result goes unchecked because some cases fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.answer.xml = c.document;
    feed_.DownloadNew();
    EXPECT_EQ(feed_.Matrix()->MatrixText(), c.matrix);
  }
}

// A non-element node in a day list or a rate list fails the download, yet the rows read before it
// stay: the two rows are the header and the one rate.
TEST_F(DanishFeedTest, NodeWhereADayOrARateIsExpectedFailsAndKeepsWhatWasRead) {
  for (const XmlEvents::Content kind :
       {XmlEvents::Content::kText, XmlEvents::Content::kComment, XmlEvents::Content::kOther}) {
    EXPECT_FALSE(Run(Envelope({Day("2020-09-17", {Rate("USD", "630.5")}), Node(kind)})));
    EXPECT_EQ(feed_.Errormessage(),
              "Feil ved nedlasting av filer fra Internet : Object doesn't support this property "
              "or method");
    EXPECT_EQ(feed_.Matrix()->RowCount(), 2);
    EXPECT_FALSE(Run(Envelope({Day("2020-09-17", {Rate("USD", "630.5"), Node(kind)})})));
    EXPECT_EQ(feed_.Matrix()->RowCount(), 2);
  }
  // The failed downloads never reach Import, so the gateway records no call.
  EXPECT_TRUE(db_.calls.empty());
}

TEST_F(DanishFeedTest, FileWithoutAnyRateIsAFailedDownloadThatWritesNothing) {
  // Every case parses without error but holds no row with both a currency code and a rate, which
  // the download demands.
  const std::pair<const char*, FakeXml> cases[] = {
      {"a Cube file without days", Envelope({})},
      {"a Cube file whose days hold no rate", Envelope({Day("2020-09-17", {})})},
      {"an exchangerates file without a day", BankFile({})},
      {"an exchangerates day without a rate", BankFile({BankDay("2020-09-17", {})})},
      {"rates without a code",
       BankFile({BankDay("2020-09-17", {Element("currency", {{"rate", "744"}})})})},
      {"a web page", Element("html", {}, {Element("body", {}, {Element("p", {})})})},
      {"XML of another kind",
       Element("rss", {}, {Element("Cube", {}, {Element("item", {{"title", "x"}})})})},
  };
  for (const auto& [name, document] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Run(document));
    // rfind at position 0 is a prefix test: the error text starts with the download text and the
    // no-rates text for this address.
    EXPECT_EQ(
        feed_.Errormessage().rfind("Feil ved nedlasting av filer fra Internet : Filen fra " +
                                       feed_.source_address() + " inneholder ingen valutakurser",
                                   0),
        0u)
        << feed_.Errormessage();
  }
  EXPECT_TRUE(db_.calls.empty());
  EXPECT_EQ(platform_.shows, 0);
}

TEST_F(DanishFeedTest, DefaultAddressIsTheBanksHistoryFileUnlessTheLayoutNamesOne) {
  EXPECT_EQ(feed_.source_address(), "https://www.nationalbanken.dk/api/currencyratesxmlhistory");
  auto us = std::make_shared<TestUserContext>(
      db_, std::string(testing::kTestLayout) +
               "dkvalultaurl\thttps://www.nationalbanken.dk/api/currencyratesxml?lang=da\n");
  feed_.set_us(us);
  EXPECT_EQ(feed_.source_address(), "https://www.nationalbanken.dk/api/currencyratesxml?lang=da");
}

TEST_F(DanishFeedTest, MatrixIsOneObjectRefilledInPlace) {
  const auto matrix = feed_.Matrix();
  EXPECT_EQ(matrix->RowCount(), 0);
  ASSERT_TRUE(Run(Envelope({Day("2020-09-17", {Rate("USD", "630.5")})})));
  // The same shared pointer after the run shows the download refilled the matrix in place.
  EXPECT_EQ(feed_.Matrix(), matrix);
  EXPECT_EQ(matrix->RowCount(), 2);
}

TEST_F(DanishFeedTest, MoreRatesThanMatrixRowsFailAndKeepWhatWasRead) {
  // Row 1 holds the header, so rows 2 to kMaxIndex take kMaxIndex - 1 rates; the last rate would
  // need row kMaxIndex + 1 and fails with Overflow, leaving the matrix full.
  std::vector<FakeXml> rates(TextMatrix::kMaxIndex, Rate("USD", "630.5"));
  EXPECT_FALSE(Run(Envelope({Day("2020-09-17", std::move(rates))})));
  EXPECT_EQ(feed_.Errormessage(), "Feil ved nedlasting av filer fra Internet : Overflow");
  EXPECT_EQ(feed_.Matrix()->RowCount(), TextMatrix::kMaxIndex);
  EXPECT_TRUE(db_.calls.empty());
}

TEST_F(DanishFeedTest, DownloadFailuresGiveTheirTexts) {
  // Without an HTTP request object the error is the MSXML text alone, with no download-failure
  // prefix.
  platform_.http_available = false;
  EXPECT_FALSE(Run(Envelope({})));
  EXPECT_EQ(
      feed_.Errormessage(),
      "MSXML er ikke tilgjengelig. Systemet kan derfor ikke fortsette med nedlasting av filer.\r\r"
      "Tips: Installer Internet Explorer versjon 6 eller nyere og pr\xC3\xB8v p\xC3\xA5 nytt.");

  platform_.http_available = true;
  platform_.answer.xml_fails = true;
  EXPECT_FALSE(Run(Envelope({})));
  EXPECT_EQ(feed_.Errormessage(),
            "Feil ved nedlasting av filer fra Internet : not an XML document");

  platform_.answer.xml_fails = false;
  // A status outside 200 to 299 fails before the body is read; the matrix was cleared first, so it
  // holds no row though the answer carries a rate.
  platform_.answer.status = 404;
  EXPECT_FALSE(Run(Envelope({Day("2020-09-17", {Rate("USD", "630.5")})})));
  EXPECT_EQ(
      feed_.Errormessage().rfind("Feil ved nedlasting av filer fra Internet : HTTP-status 404", 0),
      0u);
  EXPECT_EQ(feed_.Matrix()->RowCount(), 0);
  EXPECT_TRUE(db_.calls.empty());
  EXPECT_EQ(platform_.shows, 0);
}

TEST_F(DanishFeedTest, SecondRunWritesNothingAndAPartDayGetsTheRest) {
  const FakeXml file = Envelope(
      {Day("2020-09-17", {Rate("USD", "630.5"), Rate("EUR", "744.1"), Rate("SEK", "70.1")}),
       Day("2020-09-18", {Rate("USD", "631"), Rate("EUR", "744.2"), Rate("SEK", "70.2")})});
  ASSERT_TRUE(Run(file)) << feed_.Errormessage();
  EXPECT_EQ(RowCount(), 6);

  db_.calls.clear();
  db_.executes.clear();
  // On the second run each day's distinct-code count equals its three codes, so each day costs one
  // count query and no insert.
  ASSERT_TRUE(Run(file));
  EXPECT_TRUE(db_.ExecutesStartingWith("insert into c..valuta_dag").empty());
  int count_queries = 0;
  for (const auto& call : db_.calls) count_queries += call.find("count(") != std::string::npos;
  EXPECT_EQ(count_queries, 2) << "one query for each complete day";

  // With only EUR left, each day's count is 1 of 3, so its rows are checked one by one and USD and
  // SEK are written again for both days.
  ASSERT_TRUE(sqlite_.execute("delete from valuta_dag where kode <> 'EUR'"));
  ASSERT_TRUE(Run(file));
  EXPECT_EQ(RowCount(), 6) << "the day's other rates are written although its second is stored";
}

TEST_F(DanishFeedTest, CancelledRunThenRerunEqualsUncancelledRun) {
  std::vector<FakeXml> days;
  for (int d = 1; d <= 9; ++d) {
    std::vector<FakeXml> rates;
    for (const char* code : {"USD", "EUR", "SEK", "NOK", "GBP"})
      rates.push_back(Rate(code, std::to_string(100 + d) + ".5"));
    days.push_back(Day("2020-09-0" + std::to_string(d), std::move(rates)));
  }
  const FakeXml file = Envelope(days);
  // A nonzero value makes the fake cancel partway, so the run ends false with some but not all 45
  // rates written; the rerun passes over stored rows and brings the table to 45.
  platform_.cancel_at_do_events = 30;
  EXPECT_FALSE(Run(file));
  const int64_t written = RowCount();
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 45);
  platform_.cancel_at_do_events = 0;
  ASSERT_TRUE(Run(file));
  EXPECT_EQ(RowCount(), 45);
}

TEST_F(DanishFeedTest, RefusedInsertNamesTheMatrixRow) {
  ASSERT_TRUE(sqlite_.execute(
      "create trigger refuse before insert on valuta_dag begin select raise(abort, 'nei'); end"));
  EXPECT_FALSE(Run(Envelope({Day("2020-09-17", {Rate("USD", "630.5")})})));
  EXPECT_EQ(feed_.Errormessage(), "Feil i linje 2\r\nnei");
  EXPECT_EQ(platform_.closes, 1);
}

TEST_F(DanishFeedTest, HostileTextsStayInsideTheirQuotes) {
  // Quotes in a day text, a code and a name must reach the database as data: the code X'Y is
  // stored as it came, and the rate 7,25 as 7.25 with the factor 100.
  ASSERT_TRUE(Run(Envelope({Day("2020-01-01'); drop table valuta_dag; --", {Rate("X'Y", "1.5")}),
                            Day("2020-01-02", {Rate("X'Y", "7,25", "O'Hara's")})})));
  // The first day's text is no date: its rate is passed over, not written as it came.
  EXPECT_EQ(TableText(), "2020-01-02\t7.25\tX'Y\t100\n");
}

TEST_F(DanishFeedTest, RegisterDescriptionComesFromTheFileElseFromLandkoder) {
  ASSERT_TRUE(sqlite_.execute(
      "insert into Landkoder (valutakode, landkode, valuta) values ('USD','US','amerikanske "
      "dollar');"
      "insert into Landkoder (valutakode, landkode, valuta) values ('EUR','DE','euro');"
      "insert into Landkoder (valutakode, landkode, valuta) values ('EUR','FR','euro')"));
  ASSERT_TRUE(Run(Envelope({Day(
      "2020-09-18", {Rate("USD", "631"), Rate("EUR", "744.2", "Euro's"), Rate("SEK", "70.2")})})))
      << feed_.Errormessage();
  ASSERT_TRUE(sqlite_.RunSql(
      "select id, kode, landkode, beskrivelse, gyldig_fra_dato from valuta order by id", "r"));
  // Rows are numbered in code order. EUR takes its description from the file and gets no landkode,
  // as Landkoder gives it two countries. SEK has neither, and USD takes both from its one
  // Landkoder row. Each is valid from the file's day.
  EXPECT_EQ(sqlite_.getString("r", '|', '\n'),
            "1|EUR||Euro's|2020-09-18\n"
            "2|SEK|||2020-09-18\n"
            "3|USD|US|amerikanske dollar|2020-09-18\n");
}

}  // namespace
}  // namespace zelkor
