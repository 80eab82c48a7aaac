/*
 * Drives NorwegianFeed end to end against an in-memory SQLite database seen through a
 * RecordingGateway, with FakePlatform supplying the HTTP answer, the clock, cancellation and
 * window counts. Each test builds a semicolon-separated answer from kHeader plus Line or Series
 * texts, runs DownloadNew or its two steps, and checks the stored rows, the recorded statements or
 * the error text. Run makes a new feed on each call, so what one run leaves for the next lives
 * only in the database and the fake platform.
 */
#include "core/feeds/norwegian/norwegian_feed.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "db/sqlite_driver.h"
#include "fakes.h"
#include "recording_gateway.h"

namespace zelkor {
namespace {

using testing::FakePlatform;
using testing::RecordingGateway;
using testing::TestUserContext;

// The feed counts these sixteen fields from one and reads 3 (code), 12 (unit), 15 (date) and 16
// (rate). The header's own field 3, BASE_CUR, holds '_' and is refused by IsWritableCurrencyCode,
// which keeps this line out of the import.
constexpr const char* kHeader =
    "FREQ;Frekvens;BASE_CUR;Basisvaluta;QUOTE_CUR;Kvoteringsvaluta;TENOR;L\xC3\xB8petid;DECIMALS;"
    "CALCULATED;UNIT_MULT;Multiplikator;COLLECTION;Innsamlingstidspunkt;TIME_PERIOD;OBS_VALUE\n";

// Puts code in field 3, unit in 12, date in 15 and rate in 16; rates carry a decimal comma, so
// "8,9876" is stored as 8.9876.
std::string Line(const std::string& code, const std::string& unit, const std::string& date,
                 const std::string& rate) {
  return "B;Virkedag;" + code + ";Navn;NOK;Norske kroner;SP;Spot;4;false;0;" + unit +
         ";C;ECB concertation tidspunkt 14:15 CET;" + date + ";" + rate + "\n";
}

// n business-day-like lines of one currency from 2020-01-01 on (one a day, weekends included).
std::string Series(const std::string& code, const std::string& unit, int first_day, int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    const CivilDate day = (*Date::FromCivil(2020, 1, 1)).Civil();
    // Day k is first_day + k days after 2020-01-01, counted through day numbers so months roll
    // over: Series(code, unit, 2, 30) covers 2020-01-03 to 2020-02-01. Rates vary per line, k = 4
    // giving "9,1004".
    const CivilDate d = CivilFromDays(DaysFromCivil(day.year, day.month, day.day) + first_day + k);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
    text += Line(code, unit, date, std::to_string(8 + k % 3) + "," + std::to_string(1000 + k));
  }
  return text;
}

class NorwegianFeedTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: platform_ first, since sqlite_ needs its regional
  // settings, then sqlite_, which db_ wraps. The feed writes through db_, which records each
  // statement, while the tests read results from sqlite_ directly.
  NorwegianFeedTest() : sqlite_(SqliteDatabase(":memory:", platform_.regional())), db_(sqlite_) {
    EXPECT_TRUE(sqlite_.EnsureSchema()) << sqlite_.m_error();
    us_ = std::make_shared<TestUserContext>(db_, testing::kTestLayout);
  }

  // Each call makes a new feed with no period start, so it asks for the three years and writes
  // only lines newer than their currency's newest stored day; last_error_ keeps the text after the
  // feed is gone.
  bool Run(const std::string& answer) {
    platform_.answer.body = answer;
    NorwegianFeed feed(platform_);
    feed.set_us(us_);
    const bool result = feed.DownloadNew();
    last_error_ = feed.m_error();
    return result;
  }

  int64_t RowCount() {
    return *sqlite_.getsql("select count(*) as it from valuta_dag", "it", 0).get_if<int64_t>();
  }
  std::string TableText() {
    EXPECT_TRUE(sqlite_.RunSql(
        "select vdato, kurs, kode, faktor from valuta_dag order by kode, vdato", "t"));
    std::string text = sqlite_.getString("t", '\t', '\n');
    sqlite_.CloseRS("t");
    return text;
  }
  // Each counted execute is one batch of statements joined by ';', so a batch holds its ';' count
  // plus one statements.
  int InsertBatches() {
    return static_cast<int>(db_.ExecutesStartingWith("insert into c..valuta_dag").size());
  }

  FakePlatform platform_;
  CommandDatabase sqlite_;
  RecordingGateway db_;
  std::shared_ptr<TestUserContext> us_;
  std::string last_error_;
};

TEST_F(NorwegianFeedTest, WritesTheRowStatementTextForText) {
  ASSERT_TRUE(Run(std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9876") +
                  Line("SEK", "Hundre", "2020-09-17",
                       "1\xC2\xA0"
                       "001,5")));
  ASSERT_EQ(InsertBatches(), 1);
  EXPECT_EQ(
      db_.executes[0],
      "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-17',8.9876,'USD',1);"
      "insert into c..valuta_dag (vdato, kurs, kode, faktor) values "
      "('2020-09-17',1001.5,'SEK',100)");
}

TEST_F(NorwegianFeedTest, SeriesOrderedAnswerImportsOnceAndOnlyNewDaysLater) {
  const std::string first = std::string(kHeader) + Series("USD", "Enheter", 0, 30) +
                            Series("SEK", "Hundre", 0, 30) + Series("EUR", "Enheter", 0, 30);
  ASSERT_TRUE(Run(first)) << last_error_;
  EXPECT_EQ(RowCount(), 90);

  // Rerunning the same answer finds no line newer than its currency's newest stored day, so no
  // batch is sent.
  db_.executes.clear();
  ASSERT_TRUE(Run(first)) << last_error_;
  EXPECT_EQ(InsertBatches(), 0) << "nothing is new";

  // Two new days of each series, each series still in its own block.
  const std::string later = std::string(kHeader) + Series("USD", "Enheter", 0, 32) +
                            Series("SEK", "Hundre", 0, 32) + Series("EUR", "Enheter", 2, 30);
  db_.executes.clear();
  // USD and SEK gain days 30 and 31; EUR, shifted by 2, covers days 2 to 31, so its new days are
  // 30 and 31 as well. Six rows in one batch: 90 + 6 = 96, with 5 separators.
  ASSERT_TRUE(Run(later)) << last_error_;
  EXPECT_EQ(RowCount(), 96);
  ASSERT_EQ(InsertBatches(), 1);
  EXPECT_EQ(std::count(db_.executes[0].begin(), db_.executes[0].end(), ';'), 5);
}

TEST_F(NorwegianFeedTest, SendsBatchesOf101Statements) {
  // 250 lines give batches of 101, 101 and 48 statements: a full batch is sent at 101, the rest at
  // the end.
  ASSERT_TRUE(Run(std::string(kHeader) + Series("USD", "Enheter", 0, 250)));
  const auto batches = db_.ExecutesStartingWith("insert into c..valuta_dag");
  ASSERT_EQ(batches.size(), 3u);
  const size_t sizes[] = {101, 101, 48};
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(std::count(batches[k].begin(), batches[k].end(), ';') + 1, sizes[k]);
}

TEST_F(NorwegianFeedTest, PassesOverLinesThatCannotBeWritten) {
  // Only the last line is written. The empty code is refused; "0" is zero and "abc" parses to
  // nothing, which becomes zero; a date with a time, a five-digit year, 1900-12-31 and the short
  // line give no date. "ENHETER" matches the units text whatever its case, so faktor is 1.
  ASSERT_TRUE(Run(
      std::string(kHeader) + Line("", "Enheter", "2020-09-17", "8,1") +
      Line("USD", "Enheter", "2020-09-17", "0") + Line("USD", "Enheter", "2020-09-18", "abc") +
      Line("USD", "Enheter", "2020-09-19T00:00", "8,2") +
      Line("USD", "Enheter", "99999-09-20", "8,3") + Line("USD", "Enheter", "1900-12-31", "8,4") +
      "B;short;line\n" + Line("USD", "ENHETER", "2020-09-21", "8,5")));
  EXPECT_EQ(TableText(), "2020-09-21\t8.5\tUSD\t1\n");
}

TEST_F(NorwegianFeedTest, RefusedBatchWritesNoneOfItAndNamesTheLine) {
  // Line 150 repeats line 149: the unique key refuses the second batch (lines 103 to 203).
  std::string answer = std::string(kHeader) + Series("USD", "Enheter", 0, 148);
  answer +=
      Line("NZD", "Enheter", "2020-05-01", "5,5") + Line("NZD", "Enheter", "2020-05-01", "5,5");
  answer += Series("GBP", "Enheter", 0, 100);
  EXPECT_FALSE(Run(answer));
  EXPECT_EQ(RowCount(), 101);
  EXPECT_EQ(last_error_.rfind("Feil i linje 203\r\n", 0), 0u) << last_error_;
  EXPECT_NE(last_error_.find("UNIQUE"), std::string::npos) << last_error_;
  EXPECT_EQ(platform_.closes, 1);
}

TEST_F(NorwegianFeedTest, LastBatchRefusedNamesTheLineAfterTheLast) {
  std::string answer = std::string(kHeader) + Line("NZD", "Enheter", "2020-05-01", "5,5") +
                       Line("NZD", "Enheter", "2020-05-01", "5,5");
  EXPECT_FALSE(Run(answer));
  EXPECT_EQ(last_error_.rfind("Feil i linje 4\r\n", 0), 0u) << last_error_;
}

TEST_F(NorwegianFeedTest, CancelledRunThenRerunEqualsUncancelledRun) {
  const std::string answer = std::string(kHeader) + Series("USD", "Enheter", 0, 130) +
                             Series("SEK", "Hundre", 0, 130) + Series("JPY", "Hundre", 0, 40);
  // Once the fake's DoEvents count reaches 150 the run stops after its first batch of 101 USD
  // lines. The rerun finds USD stored up to day 100 and writes its later days with all of SEK and
  // JPY, which must equal one uncancelled run into a fresh database.
  platform_.cancel_at_do_events = 150;
  EXPECT_FALSE(Run(answer));
  EXPECT_EQ(RowCount(), 101) << "the first batch stays, the unsent statements are dropped";
  EXPECT_EQ(last_error_, "") << "a cancel sets no text";
  platform_.cancel_at_do_events = 0;
  ASSERT_TRUE(Run(answer)) << last_error_;
  const std::string resumed = TableText();

  FakePlatform clean_platform;
  CommandDatabase clean = SqliteDatabase(":memory:", clean_platform.regional());
  EXPECT_TRUE(clean.EnsureSchema()) << clean.m_error();
  clean_platform.answer.body = answer;
  NorwegianFeed feed(clean_platform);
  feed.set_us(std::make_shared<TestUserContext>(clean, testing::kTestLayout));
  ASSERT_TRUE(feed.DownloadNew());
  ASSERT_TRUE(
      clean.RunSql("select vdato, kurs, kode, faktor from valuta_dag order by kode, vdato", "t"));
  EXPECT_EQ(resumed, clean.getString("t", '\t', '\n'));
}

TEST_F(NorwegianFeedTest, FailedDownloadDoesNoDatabaseWork) {
  struct Case {
    const char* name;
    bool http_available;
    int status;
    int32_t send_failure;
    std::string expected_error;
  };
  // Every case fails inside DownloadRates, before ImportRates touches the database or a window.
  // Without a period start the 404 is a failure; its address carries the fake clock's day,
  // 2020-09-21, and the day three years before. The 503 case checks only that some text is set.
  const Case cases[] = {
      {"no request object", false, 200, 0, platform_.MessageText(codes::kClassNotRegistered)},
      {"connection fails", true, 200, codes::kCannotConnect,
       platform_.MessageText(codes::kCannotConnect)},
      {"not found", true, 404, 0,
       "Feil ved nedlasting av valutakurser: HTTP-status 404 Error fra "
       "https://data.norges-bank.no/api/data/EXR/B..NOK.SP?startPeriod=2017-09-21"
       "&endPeriod=2020-09-21&format=csv&locale=no"},
      {"server error", true, 503, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.http_available = c.http_available;
    platform_.answer.status = c.status;
    platform_.answer.send_failure = c.send_failure;
    db_.calls.clear();
    platform_.shows = 0;
    EXPECT_FALSE(Run(std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9")));
    if (!c.expected_error.empty()) {
      EXPECT_EQ(last_error_, c.expected_error);
    }
    EXPECT_NE(last_error_, "");
    EXPECT_TRUE(db_.calls.empty());
    EXPECT_EQ(platform_.shows, 0);
  }
}

TEST_F(NorwegianFeedTest, RequestAddressCoversTheLastThreeYears) {
  struct Case {
    CivilDate today;
    const char* query;
  };
  const Case cases[] = {
      {{2022, 3, 9}, "startPeriod=2019-03-09&endPeriod=2022-03-09"},
      {{2021, 11, 15}, "startPeriod=2018-11-15&endPeriod=2021-11-15"},
      {{2021, 1, 5}, "startPeriod=2018-01-05&endPeriod=2021-01-05"},
  };
  for (const Case& c : cases) {
    // ThreeYearStart keeps month and day and takes three from the year, so 2022-03-09 asks from
    // 2019-03-09; Run's result is ignored, as only the request text counts.
    platform_.now = *Date::FromCivil(c.today.year, c.today.month, c.today.day);
    platform_.requests.clear();
    Run(kHeader);
    ASSERT_EQ(platform_.requests.size(), 1u);
    EXPECT_EQ(platform_.requests[0],
              std::string("GET https://data.norges-bank.no/api/data/EXR/B..NOK.SP?") + c.query +
                  "&format=csv&locale=no");
  }
}

// A request narrowed to the days from a given one asks for them; the bank's 404 for such a range
// is nothing new, while for the three years it stays a failed download.
TEST_F(NorwegianFeedTest, NarrowedRequestAsksFromItsStartAndTakesA404AsNothingNew) {
  ASSERT_TRUE(Run(std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9")));
  db_.calls.clear();
  db_.executes.clear();
  platform_.requests.clear();
  platform_.answer.status = 404;
  platform_.answer.body = "<html>No data</html>";
  NorwegianFeed feed(platform_);
  feed.set_us(us_);
  // With a period start set, the 404 with an error page is an empty answer: success, nothing_new
  // set, no insert, and a request from 2020-09-17 to the fake clock's 2020-09-21.
  feed.set_period_start({2020, 9, 17});
  EXPECT_TRUE(feed.DownloadNew()) << feed.m_error();
  EXPECT_EQ(feed.m_error(), "");
  EXPECT_TRUE(feed.last_run().nothing_new);
  EXPECT_EQ(feed.last_run().rows_written, 0);
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(platform_.requests.size(), 1u);
  EXPECT_EQ(platform_.requests[0],
            "GET https://data.norges-bank.no/api/data/EXR/B..NOK.SP?startPeriod=2020-09-17"
            "&endPeriod=2020-09-21&format=csv&locale=no");
  EXPECT_TRUE(db_.ExecutesStartingWith("insert into c..valuta_dag").empty());

  // Of a narrowed answer only currencies stored from its start on are written: a series new to
  // the table, or one stored only before the start, would get a gap no later run fills.
  ASSERT_TRUE(
      sqlite_.execute("insert into valuta_dag (vdato, kurs, kode, faktor) values "
                      "('2020-09-01',10.5,'SEK',100)"));
  // Now SEK is stored only before the start, EUR not at all and USD from 2020-09-17 on.
  // AnswerCoversNewDays is false for EUR and SEK, yet ImportRates succeeds and writes only USD's
  // 2020-09-18 line; the feed keeps its period start between calls.
  platform_.answer.status = 200;
  platform_.answer.body = std::string(kHeader) + Line("USD", "Enheter", "2020-09-18", "8,95") +
                          Line("EUR", "Enheter", "2020-09-18", "10,5") +
                          Line("SEK", "Hundre", "2020-09-18", "95,5");
  ASSERT_TRUE(feed.DownloadRates()) << feed.m_error();
  std::string error;
  const std::optional<NewestDays> newest = NewestStoredDays(sqlite_, platform_.regional(), error);
  ASSERT_TRUE(newest) << error;
  EXPECT_FALSE(feed.AnswerCoversNewDays(*newest));
  EXPECT_TRUE(feed.ImportRates()) << feed.m_error();
  EXPECT_FALSE(feed.last_run().nothing_new);
  EXPECT_EQ(TableText(),
            "2020-09-01\t10.5\tSEK\t100\n2020-09-17\t8.9\tUSD\t1\n"
            "2020-09-18\t8.95\tUSD\t1\n");
}

TEST_F(NorwegianFeedTest, ImportWithoutUserContextFailsAndClosesTheWindow) {
  platform_.answer.body = std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9");
  NorwegianFeed feed(platform_);
  feed.set_m_error("earlier");
  // Without set_us, ImportRates makes its RowImport before checking us_ and then throws a Failure
  // that passes out of DownloadNew; the window is still shown and closed once, and m_error keeps
  // its earlier text.
  EXPECT_THROW(feed.DownloadNew(), Failure);
  EXPECT_EQ(platform_.shows, 1);
  EXPECT_EQ(platform_.closes, 1);
  EXPECT_EQ(feed.m_error(), "earlier");
}

TEST_F(NorwegianFeedTest, SuccessKeepsAnEarlierErrorAndSettingUsReloadsTheLayout) {
  platform_.answer.body = std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9");
  NorwegianFeed feed(platform_);
  feed.set_us(us_);
  us_->layout_ = "name\tlabel\nerr_updating_line\tAnnen tekst %1\n";
  // Calling set_us again loads the changed layout again, so two requests are counted. A successful
  // run leaves m_error as it was, and the last value in bars is 100.
  feed.set_us(us_);
  EXPECT_EQ(us_->layout_requests, 2);
  feed.set_m_error("earlier");
  EXPECT_TRUE(feed.DownloadNew());
  EXPECT_EQ(feed.m_error(), "earlier");
  EXPECT_EQ(platform_.bars.back(), 100);
}

TEST_F(NorwegianFeedTest, RefreshesTheRegisterFromTheNewestDay) {
  ASSERT_TRUE(
      sqlite_.execute("insert into Landkoder (valutakode, landkode, valuta) values "
                      "('USD','US','amerikanske dollar')"));
  // Each code's register row takes its newest day's rate, 8.95 for USD from 2020-09-18, the unit
  // factor as omregningsenhet, the run day 2020-09-21 as sist_oppdatert and the newest day as
  // gyldig_fra_dato; only USD, having a Landkoder row, gets LandKode and Beskrivelse.
  ASSERT_TRUE(Run(std::string(kHeader) + Line("USD", "Enheter", "2020-09-17", "8,9") +
                  Line("USD", "Enheter", "2020-09-18", "8,95") +
                  Line("SEK", "Hundre", "2020-09-18", "101,25")));
  const auto inserts = db_.ExecutesStartingWith("insert into c..valuta ");
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_EQ(
      inserts[1],
      "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
      "sist_oppdatert, gyldig_fra_dato,LandKode,Beskrivelse) values (2,'USD',8.95,8.95,8.95,1,"
      "'2020-09-21','2020-09-18','US','amerikanske dollar')");
  EXPECT_EQ(
      inserts[0],
      "insert into c..valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
      "sist_oppdatert, gyldig_fra_dato) values (1,'SEK',101.25,101.25,101.25,100,'2020-09-21',"
      "'2020-09-18')");
}

TEST_F(NorwegianFeedTest, ApostrophesInFeedTextsStayInsideTheirQuotes) {
  // Codes with apostrophes and SQL-like text are stored exactly as given, so the rerun finds X'Y
  // stored on 2020-09-17 and sends no insert.
  ASSERT_TRUE(Run(std::string(kHeader) + Line("X'Y", "Enheter", "2020-09-17", "1,5") +
                  Line("Z') or 1--", "Enheter", "2020-09-17", "2")));
  EXPECT_EQ(TableText(), "2020-09-17\t1.5\tX'Y\t1\n2020-09-17\t2\tZ') or 1--\t1\n");
  db_.executes.clear();
  ASSERT_TRUE(Run(std::string(kHeader) + Line("X'Y", "Enheter", "2020-09-17", "1,5")));
  EXPECT_EQ(InsertBatches(), 0) << "the stored code is found again";
}

}  // namespace
}  // namespace zelkor
