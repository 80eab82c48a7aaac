// The Norwegian feed end to end: a loopback server answering with a realistic three-year
// answer, the Linux platform, and a real database (SQLite, and PostgreSQL when started).

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "e2e.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

// The path the feed asks for under the server's base address; Serve routes each answer here, so a
// later Serve replaces the one before.
constexpr const char* kSeriesPath = "/api/data/EXR/B..NOK.SP";
// Ordered by code and date, so two databases filled in different orders give the same text and can
// be compared with EXPECT_EQ.
constexpr const char* kTableQuery =
    "select vdato, kurs, kode, faktor from c..valuta_dag order by kode, vdato";
constexpr const char* kRegisterQuery =
    "select id, kode, eurokurs, omregningsenhet, gyldig_fra_dato from c..valuta order by id";

// Observations in an answer: every line but the header.
int64_t Observations(const std::string& answer) {
  // Counts line breaks, so an answer that ends in one gives header plus N lines minus the header:
  // "h\na\nb\n" has 3 breaks and gives 2. Without a final line break the last observation is not
  // counted.
  int64_t lines = 0;
  for (char c : answer) lines += c == '\n';
  return lines - 1;
}

// The real database, except that opening one query fails the way a lock timeout or a dropped
// connection makes it fail, while every other call (the writes included) still succeeds.
class FailingQueryGateway final : public DatabaseGateway {
 public:
  // inner must outlive this gateway; query is compared with the exact text the host receives, so
  // any other spelling of it passes through.
  FailingQueryGateway(DatabaseGateway& inner, std::string query, std::string reason)
      : inner_(inner), query_(std::move(query)), reason_(std::move(reason)) {}

  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override {
    return inner_.getsql(query, field, def);
  }
  // Clears the flag so that m_error after a later write reports the real database's error and not
  // the failed query's reason.
  bool execute(std::string_view statements) override {
    failed_ = false;
    return inner_.execute(statements);
  }
  std::string m_error() override { return failed_ ? reason_ : inner_.m_error(); }
  // The matching query never reaches the real database, and m_error then gives reason_ until the
  // next RunSql or execute.
  bool RunSql(std::string_view query, std::string_view name) override {
    failed_ = query == query_;
    return !failed_ && inner_.RunSql(query, name);
  }
  int32_t Count(std::string_view name) override { return inner_.Count(name); }
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override {
    return inner_.getfield(field, name, def);
  }
  std::string getString(std::string_view name, char column_separator, char row_separator) override {
    return inner_.getString(name, column_separator, row_separator);
  }
  void CloseRS(std::string_view name) override { inner_.CloseRS(name); }
  std::string dateQualifier() override { return inner_.dateQualifier(); }
  // Statements reach the real database as statements; the failing query is told by the text a
  // host receives.
  HostValue getsql(const SqlStatement& query, std::string_view field,
                   const HostValue& def) override {
    return inner_.getsql(query, field, def);
  }
  // Same as the text overload: a write resets the flag.
  bool execute(const SqlBatch& statements) override {
    failed_ = false;
    return inner_.execute(statements);
  }
  bool RunSql(const SqlStatement& query, std::string_view name) override {
    failed_ = query.Text() == query_;
    return !failed_ && inner_.RunSql(query, name);
  }

 private:
  DatabaseGateway& inner_;
  std::string query_;
  std::string reason_;
  bool failed_ = false;
};

class NorwegianE2eTest : public ::testing::TestWithParam<std::string> {
 protected:
  // GetParam names the database kind; a kind whose server is not running leaves db_ unavailable,
  // and SetUp skips the test.
  NorwegianE2eTest()
      : regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_, HttpSettings{.retries = 0}),  // a 5xx answer here fails at once
        db_(GetParam(), regional_, "ymd") {}

  void SetUp() override {
    if (!db_.available()) GTEST_SKIP() << "no PostgreSQL server for this run";
    // The user context is rebuilt by tests that switch database or gateway; every Run takes
    // whatever us_ holds then.
    us_ = std::make_shared<TestUserContext>(db_.gateway(), kE2eLayout, "ymd");
  }

  void Serve(std::string answer) {
    HttpServer::Response response;
    response.headers = {{"Content-Type", "text/csv;charset=UTF-8"}};
    response.body = std::move(answer);
    server_.Route(kSeriesPath, response);
  }

  // A failure that ends the import passes on to the host; here it counts as a False run.
  bool Run(std::string* error = nullptr) {
    // A new feed each call, so nothing but the database, us_ and the shared platform (with its
    // cancel_at) carries over from one run to the next.
    NorwegianFeed feed(platform_);
    feed.set_base_address(server_.Url(""));
    feed.set_us(us_);
    bool result = false;
    try {
      result = feed.DownloadNew();
      // m_error is read only when DownloadNew returns; when it throws, the Failure's description
      // is used instead.
      if (error) *error = feed.m_error();
    } catch (const Failure& failure) {
      if (error) *error = failure.description();
    }
    // Taken after a caught Failure too, so a cancelled or failed run still leaves its counts in
    // stats_.
    stats_ = feed.last_run();
    return result;
  }

  int64_t Rows() { return db_.Count("select count(*) as it from c..valuta_dag"); }
  // The daily table and the register, of this test's database or of another.
  std::string Table(E2eDatabase* db = nullptr) { return (db ? *db : db_).Rows(kTableQuery); }
  std::string Register(E2eDatabase* db = nullptr) { return (db ? *db : db_).Rows(kRegisterQuery); }
  // c..valuta_dag as many hosts have it: no unique key, so nothing stops a second copy of a row.
  void UseTableWithoutUniqueKey() {
    // PostgreSQL gets a real date column, any other kind a text column.
    const std::string date_type = GetParam() == "postgres" ? "date" : "text";
    // Dropping the table also empties it, so the runs that follow start from no rows.
    ASSERT_TRUE(db_.gateway().execute(
        db_.OwnNames("drop table c..valuta_dag;create table c..valuta_dag (vdato " + date_type +
                     ", kurs numeric, kode text, faktor numeric)")))
        << db_.gateway().m_error();
  }

  SettingsRegional regional_;
  CancellablePlatform platform_;
  E2eDatabase db_;
  HttpServer server_;
  std::shared_ptr<TestUserContext> us_;
  RunStats stats_;
};

TEST_P(NorwegianE2eTest, ImportsThreeYearsOnceThenOnlyNewDays) {
  const std::string answer = NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
  Serve(answer);
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_EQ(Rows(), Observations(answer));
  EXPECT_EQ(stats_.rows_written, Observations(answer));
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta"),
            static_cast<int64_t>(NorwegianSeriesCodes().size()));

  const auto request = server_.requests().back();
  EXPECT_EQ(request.path, kSeriesPath);
  EXPECT_NE(request.query.find("&format=csv&locale=no"), std::string::npos);
  EXPECT_EQ(request.Header("User-Agent").rfind("zelkor/", 0), 0u);

  // Same answer again: each series' newest stored date already covers it, so nothing is written
  // and the row count stays.
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_EQ(stats_.rows_written, 0);
  EXPECT_EQ(Rows(), Observations(answer));

  // Two more business days: each series gets exactly its two new lines.
  Serve(NorwegianAnswer({2023, 9, 18}, {2026, 9, 22}));
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_EQ(stats_.rows_written, 2 * static_cast<int64_t>(NorwegianSeriesCodes().size()));
  EXPECT_EQ(Rows(), Observations(answer) + stats_.rows_written);
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta_dag where vdato = '2026-09-22'"),
            static_cast<int64_t>(NorwegianSeriesCodes().size()));
}

TEST_P(NorwegianE2eTest, CancelThenRerunEndsWithTheSameTable) {
  NorwegianAnswerOptions options;
  options.codes = {"USD", "SEK", "JPY", "EUR"};
  const std::string answer = NorwegianAnswer({2025, 9, 1}, {2026, 9, 18}, options);
  Serve(answer);
  // The platform cancels the run partway; the rows already written must come in whole batches of
  // 101.
  platform_.cancel_at = 700;
  EXPECT_FALSE(Run());
  EXPECT_TRUE(stats_.cancelled);
  EXPECT_GT(Rows(), 0);
  EXPECT_EQ(Rows() % 101, 0) << "only whole batches are written";
  EXPECT_LT(Rows(), Observations(answer));
  // Cancelling is turned off again, and the resumed table must match a fresh database given the
  // same answer in one run.
  platform_.cancel_at = 0;
  ASSERT_TRUE(Run());
  const std::string resumed = Table();

  E2eDatabase fresh(GetParam(), regional_, "ymd");
  us_ = std::make_shared<TestUserContext>(fresh.gateway(), kE2eLayout, "ymd");
  ASSERT_TRUE(Run());
  EXPECT_EQ(resumed, fresh.Rows(kTableQuery));
}

TEST_P(NorwegianE2eTest, RefusedBatchIsWrittenNotAtAllAndRerunCompletes) {
  NorwegianAnswerOptions options;
  options.codes = {"USD", "SEK"};
  std::string answer = NorwegianAnswer({2026, 1, 5}, {2026, 9, 18}, options);
  // Repeat line 150 right after itself: the batch of lines 103-203 breaks the unique key.
  size_t at = 0;
  for (int line = 1; line < 150; ++line) at = answer.find('\n', at) + 1;
  const std::string repeated = answer.substr(at, answer.find('\n', at) + 1 - at);
  answer.insert(at, repeated);
  Serve(answer);
  std::string error;
  EXPECT_FALSE(Run(&error));
  EXPECT_EQ(Rows(), 101);
  EXPECT_EQ(error.rfind("Feil ved oppdatering av linje 203\r\n", 0), 0u) << error;

  // The clean answer over the same days completes, and the first batch is not stored twice.
  Serve(NorwegianAnswer({2026, 1, 5}, {2026, 9, 18}, options));
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_EQ(Rows(), Observations(NorwegianAnswer({2026, 1, 5}, {2026, 9, 18}, options)));
}

TEST_P(NorwegianE2eTest, AnswersThatAreNoRateTableWriteNothing) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {404, "<html><body>No data</body></html>", "HTTP-status 404"},
      {500, "<html>Internal error</html>", "HTTP-status 500"},
      {503, "", "HTTP-status 503"},
  };
  // Each case replaces the route; the table must still be empty after every status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpServer::Response response;
    response.status = c.status;
    response.body = c.body;
    server_.Route(kSeriesPath, response);
    std::string error;
    EXPECT_FALSE(Run(&error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(Rows(), 0);
  }
}

TEST_P(NorwegianE2eTest, CrlfAnswerWithoutFinalLineBreakImportsTheSame) {
  NorwegianAnswerOptions options;
  options.codes = {"CHF", "USD"};
  options.crlf = true;
  options.final_line_break = false;
  const std::string answer = NorwegianAnswer({2026, 6, 1}, {2026, 9, 18}, options);
  Serve(answer);
  ASSERT_TRUE(Run());
  // Without a final line break Observations misses the last line, hence the added one.
  EXPECT_EQ(Rows(), Observations(answer) + 1);
  // Both series cover the same days, so exactly half the rows belong to the series with factor
  // 100.
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta_dag where faktor = 100"), Rows() / 2);
}

TEST_P(NorwegianE2eTest, UnreadableNewestDaysEndTheRunBeforeAnyRowIsWritten) {
  NorwegianAnswerOptions options;
  options.codes = {"USD", "SEK"};
  const std::string first = NorwegianAnswer({2026, 8, 3}, {2026, 9, 16}, options);
  const std::string later = NorwegianAnswer({2026, 8, 3}, {2026, 9, 18}, options);
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string error_start;
    std::string error_part;
  };
  // Declared outside the cases so the failing gateway lives as long as the us_ that refers to it.
  std::unique_ptr<FailingQueryGateway> failing;
  const Case cases[] = {
      {"query cannot be opened",
       [&] {
         failing = std::make_unique<FailingQueryGateway>(
             db_.gateway(), "select kode, max(vdato) as it from c..valuta_dag group by kode",
             "canceling statement due to lock timeout");
         us_ = std::make_shared<TestUserContext>(*failing, kE2eLayout, "ymd");
       },
       "Kan ikke lese siste lagrede dato per valuta i c..valuta_dag. Ingen kurser er lagret.\r\n",
       "lock timeout"},
      // A row the host wrote in another date form, or a date PostgreSQL keeps but no calendar has.
      {"stored date that is no date",
       [&] {
         // PostgreSQL keeps 'infinity' in a date column; SQLite's text column takes any text.
         const std::string date = GetParam() == "postgres" ? "infinity" : "9/17/2026";
         ASSERT_TRUE(db_.gateway().execute(
             db_.OwnNames("insert into c..valuta_dag (vdato, kurs, kode, faktor) "
                          "values ('" +
                          date + "', 95.5, 'SEK', 100)")));
       },
       "Kan ikke lese siste lagrede dato for valutaen SEK i c..valuta_dag: ", "er ingen dato"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on the real gateway; the fault may swap it afterwards.
    us_ = std::make_shared<TestUserContext>(db_.gateway(), kE2eLayout, "ymd");
    // Without a unique key, the inserted row for SEK can sit beside the rows the feed wrote.
    UseTableWithoutUniqueKey();
    Serve(first);
    std::string error;
    ASSERT_TRUE(Run(&error)) << error;
    c.fault();
    // Counted after the fault, so a row it inserted is part of the expected total.
    const int64_t before = Rows();
    Serve(later);
    EXPECT_FALSE(Run(&error));
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_EQ(stats_.rows_written, 0);
    EXPECT_EQ(Rows(), before);
  }
}

// The run ends True and every other line is stored as on a fresh database fed the clean answer,
// on PostgreSQL (which refuses a code that is no text) as on SQLite.
TEST_P(NorwegianE2eTest, CodesAFeedPassesOverAreNotWritten) {
  NorwegianAnswerOptions options;
  options.codes = {"USD", "EUR", "SEK"};
  const std::string good = NorwegianAnswer({2026, 9, 1}, {2026, 9, 18}, options);
  std::string hostile = good;
  // Each hostile code becomes an extra line on the last day, after the clean lines.
  std::vector<std::string> codes = CodesTheRegisterWouldTakeAsPatterns();
  for (std::string& code : CodesThatAreNoUtf8Text()) codes.push_back(std::move(code));
  for (const std::string& code : codes)
    hostile += "B;Virkedag;" + code + ";n;NOK;Norske kroner;SP;Spot;4;false;0;Enheter;C;t;" +
               "2026-09-18;999,5\n";

  std::string error;
  Serve(hostile);
  EXPECT_TRUE(Run(&error)) << error;
  // The second run reads back what the first stored; a stored hostile row would make it fail.
  EXPECT_TRUE(Run(&error)) << "a stored row made the next run fail: " << error;
  Serve(good);
  ASSERT_TRUE(Run(&error)) << error;

  // A fresh database fed only the clean answer is the reference for both tables.
  E2eDatabase fresh(GetParam(), regional_, "ymd");
  us_ = std::make_shared<TestUserContext>(fresh.gateway(), kE2eLayout, "ymd");
  ASSERT_TRUE(Run(&error)) << error;
  EXPECT_EQ(Table(), Table(&fresh));
  EXPECT_EQ(Register(), Register(&fresh));
}

// Each instance is named after its database kind.
INSTANTIATE_TEST_SUITE_P(Databases, NorwegianE2eTest, ::testing::ValuesIn(E2eDatabases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::testing
