// The XML feed end to end: a loopback server with rate files in the real namespaced layout,
// the Linux platform (libcurl, libxml2) and a real database.

#include <gtest/gtest.h>

#include "core/feeds/danish/danish_feed.h"
#include "core/register/date_text.h"
#include "e2e.h"
#include "fakes.h"
#include "posix/xml_reader.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

// Runs every test once per database that E2eDatabases() offers. Each run gets its own database, a
// loopback server, and a feed pointed at the server's /valuta.xml.
class DanishE2eTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Both platform_ and db_ take regional_, which is safe only because regional_ is declared first
  // at 460. feed_ needs platform_ built, which 461 before 464 ensures.
  DanishE2eTest()
      : regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_),
        db_(GetParam(), regional_, "ymd"),
        feed_(platform_) {}

  void SetUp() override {
    // Without a reachable server, the whole test is skipped rather than failed.
    if (!db_.available()) GTEST_SKIP() << "no PostgreSQL server for this run";
    DateTextReader::ResetForTesting();
    // Held in the fixture so the user context lives as long as feed_ that uses it.
    us_ = std::make_shared<TestUserContext>(db_.gateway(), kE2eLayout, "ymd");
    feed_.set_us(us_);
    feed_.set_source_address(server_.Url("/valuta.xml"));
  }

  // Each call replaces the route's response, so a test can serve several files in turn from the
  // same server and URL.
  void Serve(std::string body, int status = 200) {
    HttpServer::Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/xml"}};
    response.body = std::move(body);
    server_.Route("/valuta.xml", response);
  }
  bool Run() { return feed_.DownloadNew(); }
  int64_t Rows() { return db_.Count("select count(*) as it from c..valuta_dag"); }
  std::string Table() {
    return db_.Rows("select vdato, kurs, kode, faktor from c..valuta_dag order by vdato, kode");
  }

  // The rate table and the register hold what they hold on other.
  void ExpectTablesAsOn(E2eDatabase& other) {
    const char* table = "select vdato, kurs, kode, faktor from c..valuta_dag order by vdato, kode";
    const char* register_rows =
        "select id, kode, eurokurs, omregningsenhet, gyldig_fra_dato, beskrivelse from c..valuta "
        "order by id";
    EXPECT_EQ(db_.Rows(table), other.Rows(table));
    EXPECT_EQ(db_.Rows(register_rows), other.Rows(register_rows));
  }

  SettingsRegional regional_;
  CancellablePlatform platform_;
  E2eDatabase db_;
  HttpServer server_;
  DanishFeed feed_;
  std::shared_ptr<TestUserContext> us_;
};

TEST_P(DanishE2eTest, RealLayoutWithByteOrderMarkImportsOnce) {
  DanishXmlOptions options;
  options.bom = true;
  Serve(DanishXml(5, options));
  ASSERT_TRUE(Run()) << feed_.Errormessage();
  // Row 1 of the matrix holds the column names, and data starts at row 2. That is why the rate
  // count at 481 is RowCount minus one.
  const TextMatrix& m = *feed_.Matrix();
  EXPECT_EQ(m.TextArray(1, 1), "dato");
  EXPECT_EQ(m.TextArray(2, 1), "rate");
  EXPECT_EQ(m.TextArray(3, 1), "currency");
  EXPECT_EQ(m.TextArray(4, 1), "faktor");
  EXPECT_EQ(m.TextArray(5, 1), "name");
  EXPECT_EQ(m.TextArray(1, 2), "2026-09-18");
  EXPECT_EQ(m.TextArray(4, 2), "100");
  const int64_t rates = m.RowCount() - 1;
  EXPECT_GT(rates, 100);
  EXPECT_EQ(Rows(), rates);

  // The second run of the same file must write no rows and leave the count as it was, so a rerun
  // never doubles a day.
  ASSERT_TRUE(Run()) << feed_.Errormessage();
  EXPECT_EQ(feed_.last_run().rows_written, 0);
  EXPECT_EQ(Rows(), rates);

  // The register takes its descriptions from the file's names.
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta where beskrivelse is not null"),
            db_.Count("select count(*) as it from c..valuta"));
}

TEST_P(DanishE2eTest, DecimalCommaFileGivesTheSameRates) {
  DanishXmlOptions point;
  Serve(DanishXml(2, point));
  ASSERT_TRUE(Run());
  const std::string with_point = Table();
  // Emptying the daily table makes the comma file actually be written. Otherwise the second run
  // would find the days present, write nothing, and the comparison would only reread the point
  // file's rows.
  ASSERT_TRUE(db_.gateway().execute(db_.OwnNames("delete from c..valuta_dag")));
  DanishXmlOptions comma;
  comma.decimal_mark = ',';
  Serve(DanishXml(2, comma));
  ASSERT_TRUE(Run());
  EXPECT_EQ(Table(), with_point);
}

// The bank's daily file (currencyratesxml?lang=da or lang=en) in its own layout stores the same
// rows and register as the history file in the Cube layout with the same days and rates.
TEST_P(DanishE2eTest, BanksOwnLayoutStoresWhatTheCubeFileOfTheSameDaysStores) {
  // The register query includes landkode, unlike ExpectTablesAsOn's, so the bank layout must also
  // give the same country codes.
  const char* table = "select vdato, kurs, kode, faktor from c..valuta_dag order by vdato, kode";
  const char* register_rows =
      "select id, kode, eurokurs, omregningsenhet, gyldig_fra_dato, landkode, beskrivelse from "
      "c..valuta order by id";
  // Each layout is stored into a fresh database with its own feed, so no run finds the days
  // another run already wrote. Serve swaps the file on the shared server before each run. 90 is
  // the row count three days of DanishXml write.
  auto stored = [&](const DanishXmlOptions& options, std::string* register_text) {
    E2eDatabase db(GetParam(), regional_, "ymd");
    DanishFeed feed(platform_);
    feed.set_us(std::make_shared<TestUserContext>(db.gateway(), kE2eLayout, "ymd"));
    feed.set_source_address(server_.Url("/valuta.xml"));
    Serve(DanishXml(3, options));
    EXPECT_TRUE(feed.DownloadNew()) << feed.Errormessage();
    EXPECT_EQ(feed.last_run().rows_written, 90);
    *register_text = db.Rows(register_rows);
    return db.Rows(table);
  };
  std::string cube_register;
  const std::string cube = stored({}, &cube_register);
  // The first bank file combines a byte-order mark with a decimal comma, so the two variations are
  // checked together against the plain Cube file.
  const std::pair<const char*, DanishXmlOptions> files[] = {
      {"lang=da, decimal comma, byte-order mark",
       {.bom = true, .decimal_mark = ',', .bank_layout = true}},
      {"lang=en, decimal point", {.bank_layout = true}},
  };
  for (const auto& [name, options] : files) {
    SCOPED_TRACE(name);
    std::string bank_register;
    EXPECT_EQ(stored(options, &bank_register), cube);
    EXPECT_EQ(bank_register, cube_register);
  }
}

// cancel_at = 40 makes the platform cancel partway. The rows written before that point stay in the
// table.
TEST_P(DanishE2eTest, CancelThenRerunEqualsAnUncancelledRun) {
  Serve(DanishXml(4));
  platform_.cancel_at = 40;
  EXPECT_FALSE(Run());
  const int64_t partial = Rows();
  EXPECT_GT(partial, 0);
  // With cancelling off, the rerun must end with exactly one row per matrix rate. Rows from the
  // cancelled run are therefore neither lost nor stored twice.
  platform_.cancel_at = 0;
  ASSERT_TRUE(Run());
  EXPECT_EQ(Rows(), feed_.Matrix()->RowCount() - 1);
}

TEST_P(DanishE2eTest, FailedDownloadsWriteNothing) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* error_start;
  };
  // Every case starts from an empty table and must leave it empty, since Rows() is checked after
  // each failed run. In the entity case each level repeats the one before ten times. a is 10
  // characters, so g would expand to 10,000,000, and the run must fail rather than store it.
  const Case cases[] = {
      {"not found", 404, "<html><body>Not here</body></html>",
       "Feil ved nedlasting av filer fra Internet : HTTP-status 404"},
      {"error page that is no XML", 200, "<html><body>Oops<br></body>",
       "Feil ved nedlasting av filer fra Internet : "},
      {"entity expansion", 200,
       "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
       "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;"
       "&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;"
       "&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
       "<E><Cube><Cube time=\"2026-09-18\"><Cube currency=\"USD\" rate=\"1\" name=\"&g;\"/></Cube>"
       "</Cube></E>",
       "Feil ved nedlasting av filer fra Internet : "},
      {"comment among the days", 200,
       "<E><Cube><Cube time=\"2026-09-18\"><Cube currency=\"USD\" rate=\"1\"/></Cube>"
       "<!-- next --><Cube time=\"2026-09-17\"><Cube currency=\"USD\" rate=\"1\"/></Cube>"
       "</Cube></E>",
       "Feil ved nedlasting av filer fra Internet : Object doesn't support this property or "
       "method"},
      {"web page that is well-formed XML", 200,
       "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
       "Nationalbanken</title></head><body><p>Siden er flyttet</p></body></html>",
       "Feil ved nedlasting av filer fra Internet : Filen fra "},
      {"exchangerates without a day", 200,
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><exchangerates type=\"Valutakurser\" "
       "author=\"Danmarks Nationalbank\" refcur=\"DKK\" refamt=\"1\"></exchangerates>",
       "Feil ved nedlasting av filer fra Internet : Filen fra "},
      {"Cube file without days", 200,
       "<gesmes:Envelope xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\" "
       "xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\"><Cube></Cube></gesmes:Envelope>",
       "Feil ved nedlasting av filer fra Internet : Filen fra "},
      {"body that breaks off after the first day", 200,
       "<E><Cube><Cube time=\"2026-09-18\"><Cube currency=\"USD\" rate=\"1\"/></Cube>",
       "Feil ved nedlasting av filer fra Internet : Premature end of data in tag Cube"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.body, c.status);
    EXPECT_FALSE(Run());
    // rfind with position 0 matches only at the start, so each case checks the message's prefix,
    // and whatever follows is free.
    EXPECT_EQ(feed_.Errormessage().rfind(c.error_start, 0), 0u) << feed_.Errormessage();
    EXPECT_EQ(Rows(), 0);
  }
}

TEST_P(DanishE2eTest, HostileAttributesStayInsideTheirQuotes) {
  // Only the 2020-01-02 row for X'Y may appear, with "2,5" read as 2.5. The rows for Z, Q and the
  // code holding a tab character must not appear, and the day whose time carries SQL text is
  // passed over.
  Serve(
      "<E><Cube><Cube time=\"2020-01-01'); drop table c.valuta_dag; --\">"
      "<Cube currency=\"X'Y\" rate=\"1.5\" name=\"O'Hara\"/></Cube>"
      "<Cube time=\"2020-01-02\"><Cube currency=\"X'Y\" rate=\"2,5\" name=\"O'Hara\"/>"
      "<Cube currency=\"Z\" rate=\"1e308\"/><Cube currency=\"Q\" rate=\"-0\"/>"
      "<Cube currency=\"T&#9;AB\" rate=\"3\"/></Cube></Cube></E>");
  // The hostile date text is no date, so its rate is passed over on both databases.
  ASSERT_TRUE(Run()) << feed_.Errormessage();
  EXPECT_EQ(Table(), "2020-01-02\t2.5\tX'Y\t100\n");
  // The quote in both the code and the name is stored as text, one register row.
  EXPECT_EQ(db_.Rows("select kode, beskrivelse from c..valuta"), "X'Y\tO'Hara\n");
}

TEST_P(DanishE2eTest, CodesTheRegisterWouldTakeAsPatternsAreNotWritten) {
  DanishXmlOptions options;
  options.codes = {"USD", "EUR", "SEK"};
  const std::string good = DanishXml(2, options);
  // The hostile rates belong to the newest day, the one the register is refreshed from.
  std::string hostile = good;
  std::string rates;
  for (const std::string& code : CodesTheRegisterWouldTakeAsPatterns())
    rates += "<Cube rate=\"999.5\" currency=\"" + code + "\" name=\"Falsk\"/>";
  // The first day element in the file is the newest one. The hostile rates go right after its
  // opening tag, which is what find('>', day) + 1 points past.
  const size_t day = hostile.find("<Cube time=");
  ASSERT_NE(day, std::string::npos);
  hostile.insert(hostile.find('>', day) + 1, rates);

  Serve(hostile);
  EXPECT_TRUE(Run()) << feed_.Errormessage();
  // A second run over the same hostile file checks that anything the first run stored does not
  // break the next one.
  EXPECT_TRUE(Run()) << "a stored row made the next run fail: " << feed_.Errormessage();
  Serve(good);
  ASSERT_TRUE(Run()) << feed_.Errormessage();

  // A fresh database that only ever saw the good file gives the expected state. Matching it shows
  // the hostile codes left nothing in either table.
  E2eDatabase fresh(GetParam(), regional_, "ymd");
  DanishFeed feed(platform_);
  feed.set_us(std::make_shared<TestUserContext>(fresh.gateway(), kE2eLayout, "ymd"));
  feed.set_source_address(server_.Url("/valuta.xml"));
  ASSERT_TRUE(feed.DownloadNew()) << feed.Errormessage();
  ExpectTablesAsOn(fresh);
}

// libxml2 refuses a file whose text is not UTF-8, so no file brings such a code over the Linux
// platform; an XML reader that hands the bytes over as they are may. The rate file's own events,
// with those codes added to its newest day, come from such a reader here.
TEST_P(DanishE2eTest, CodesThatAreNoTextAreNotWritten) {
  DanishXmlOptions options;
  options.codes = {"USD", "EUR", "SEK"};
  FakeXmlRecorder good;
  // The recorder keeps the events that the Linux XML reader produced for the good file, and
  // hostile is edited from a copy of them.
  ReadXmlDocument(DanishXml(2, options), size_t{1} << 20, good);
  FakeXml hostile = good.root;
  FakeXml* newest_day = nullptr;
  // Walks depth first and keeps the first element with a time attribute, which is the newest day
  // as at 624.
  const std::function<void(FakeXml&)> find_day = [&](FakeXml& element) {
    for (const auto& [name, text] : element.attributes)
      if (name == "time" && !newest_day) newest_day = &element;
    for (FakeXml& child : element.children) find_day(child);
  };
  find_day(hostile);
  ASSERT_NE(newest_day, nullptr);
  for (const std::string& code : CodesThatAreNoUtf8Text()) {
    FakeXml rate;
    rate.base_name = "Cube";
    rate.attributes = {{"rate", "999.5"}, {"currency", code}, {"name", "Falsk"}};
    // Inserting at the front places the hostile rates before the day's good rates, in reverse
    // order of CodesThatAreNoUtf8Text.
    newest_day->children.insert(newest_day->children.begin(), rate);
  }

  FakePlatform reader;
  const auto run = [&](E2eDatabase& db, const FakeXml& document) {
    reader.answer.xml = document;
    DanishFeed feed(reader);
    feed.set_us(std::make_shared<TestUserContext>(db.gateway(), kE2eLayout, "ymd"));
    feed.set_source_address("http://127.0.0.1/valuta.xml");
    const bool ok = feed.DownloadNew();
    EXPECT_TRUE(ok) << feed.Errormessage() << feed.last_run().unexpected_failure;
    return ok;
  };
  ASSERT_TRUE(run(db_, hostile));
  EXPECT_TRUE(run(db_, hostile)) << "a stored row made the next run fail";
  E2eDatabase fresh(GetParam(), regional_, "ymd");
  ASSERT_TRUE(run(fresh, good.root));
  ExpectTablesAsOn(fresh);
  // Two days of three good codes give 6 rows, so none of the hostile codes was written.
  EXPECT_EQ(Rows(), 2 * 3);
}

// Hosts whose daily-rate table has no unique key may hold one rate twice.
TEST_P(DanishE2eTest, DayWithOneCodeStoredTwiceIsNotTakenAsComplete) {
  // The rebuilt table has no key. It holds USD twice and EUR once for 2020-09-18: three rows, as
  // many as the three codes the file brings for that day. A check that took a matching count as a
  // complete day would then skip SEK.
  ASSERT_TRUE(db_.gateway().execute(db_.OwnNames(
      "drop table c..valuta_dag;"
      "create table c..valuta_dag (vdato date, kurs numeric, kode text, faktor numeric);"
      "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-18',630.5,'USD',100);"
      "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-18',630.5,'USD',100);"
      "insert into c..valuta_dag (vdato, kurs, kode, faktor) values "
      "('2020-09-18',744.1,'EUR',100)")))
      << db_.gateway().m_error();
  Serve(
      "<E><Cube><Cube time=\"2020-09-18\"><Cube currency=\"USD\" rate=\"630.5\"/>"
      "<Cube currency=\"EUR\" rate=\"744.1\"/><Cube currency=\"SEK\" rate=\"70.1\"/>"
      "</Cube></Cube></E>");
  ASSERT_TRUE(Run()) << feed_.Errormessage();
  // SEK is added, while USD stays twice and EUR once. The run writes only the code that is
  // missing.
  EXPECT_EQ(Table(),
            "2020-09-18\t744.1\tEUR\t100\n2020-09-18\t70.1\tSEK\t100\n"
            "2020-09-18\t630.5\tUSD\t100\n2020-09-18\t630.5\tUSD\t100\n");
}

// A day whose time neither reads as a date nor completes as a day number is passed over, and
// so is a rate whose own "dato" is no date; the matrix still shows the texts as they came.
TEST_P(DanishE2eTest, RatesOfADayThatIsNoDateAreNotWritten) {
  // "18. september" and "x2020-09-20" are day times that are no dates. SEK on the valid day
  // carries its own dato "ukjent", so the only row that may be written is USD's on 2020-09-19.
  Serve(
      "<E><Cube><Cube time=\"18. september\"><Cube currency=\"USD\" rate=\"630.5\"/></Cube>"
      "<Cube time=\"2020-09-19\"><Cube currency=\"USD\" rate=\"631\"/>"
      "<Cube currency=\"SEK\" rate=\"70\" dato=\"ukjent\"/></Cube>"
      "<Cube time=\"x2020-09-20\"><Cube currency=\"EUR\" rate=\"744\"/></Cube></Cube></E>");
  ASSERT_TRUE(Run()) << feed_.Errormessage();
  // Column 1 of the first data row shows the unreadable day time unchanged, so the matrix keeps
  // what was served even when nothing is stored.
  EXPECT_EQ(feed_.Matrix()->TextArray(1, 2), "18. september");
  EXPECT_EQ(Table(), "2020-09-19\t631\tUSD\t100\n");
  // The register gets only codes whose rate was written, so SEK and EUR stay out of it.
  EXPECT_EQ(db_.Rows("select kode from c..valuta"), "USD\n");
}

TEST_P(DanishE2eTest, CreatedSqliteTableRefusesADateThatIsNoDate) {
  // Runs on SQLite only. Each insert's success must match accepted: 2020-02-29 is a leap day and
  // passes, while 2021-02-29 does not. Dates without zero padding, day-first order, bare numbers
  // and trailing text are all refused.
  if (GetParam() != "sqlite") GTEST_SKIP() << "PostgreSQL's date column refuses it by itself";
  struct Case {
    const char* vdato;
    bool accepted;
  };
  const Case cases[] = {
      {"2020-09-18", true},  {"2020-09-18 12:30:00", true}, {"2020-02-29", true},
      {"2021-02-29", false}, {"18.09.2020", false},         {"2020-9-18", false},
      {"5", false},          {"2459111.5", false},          {"2020-09-18; x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vdato);
    EXPECT_EQ(db_.gateway().execute(db_.OwnNames(
                  std::string("insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('") +
                  c.vdato + "',1,'USD',100)")),
              c.accepted);
  }
}

// Each instance is named after its database parameter.
INSTANTIATE_TEST_SUITE_P(Databases, DanishE2eTest, ::testing::ValuesIn(E2eDatabases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::testing
