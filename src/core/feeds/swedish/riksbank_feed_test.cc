/*
 * Runs RiksbankFeed end to end against a scripted bank and an in-memory SQLite database.
 * ScriptedBankPlatform hands out the queued answers one per request, in order, and logs each
 * request's address and headers. Its sleep only advances the clock that UtcNow reads. Each test
 * queues answers, calls Run for a first-run plan, and checks the table, the error text and the
 * warnings.
 */
#include "core/feeds/swedish/riksbank_feed.h"

#include <gtest/gtest.h>

#include <deque>

#include "db/sqlite_driver.h"
#include "fakes.h"
#include "posix/json_reader.h"
#include "recording_gateway.h"

namespace zelkor {
namespace {

using testing::FakePlatform;
using testing::TestUserContext;

// One answer of the scripted bank.
struct RiksbankScriptedAnswer {
  int status = 200;
  std::string body;
  std::string retry_after;
};

// The Linux JSON reader over a scripted answer; records the address and headers it was sent with.
class RiksbankScriptedRequest final : public HttpRequest {
 public:
  RiksbankScriptedRequest(RiksbankScriptedAnswer answer, std::vector<std::string>& log)
      : answer_(std::move(answer)), log_(log) {}
  void Open(std::string_view, std::string_view url) override { line_ = std::string(url); }
  void SetRequestHeader(std::string_view name, std::string_view value) override {
    line_ += " [" + std::string(name) + ": " + std::string(value) + "]";
  }
  // The logged line is the address followed by each header as " [name: value]", pushed when Send
  // is called.
  void Send() override { log_.push_back(line_); }
  int Status() const override { return answer_.status; }
  std::string StatusText() const override { return ""; }
  std::string TakeResponseText() override { return answer_.body; }
  void ReadXml(XmlEvents&) const override { throw Failure(codes::kXmlParse, "no XML"); }
  std::string ResponseHeader(std::string_view name) const override {
    return name == "Retry-After" ? answer_.retry_after : "";
  }
  // The real JSON reader parses the body, so a body that is not JSON throws the Failure that Get
  // reports as no JSON document.
  void ReadJson(JsonEvents& events) const override { ReadJsonDocument(answer_.body, events); }

 private:
  RiksbankScriptedAnswer answer_;
  std::vector<std::string>& log_;
  std::string line_;
};

// The fake platform's clock, progress and database, with the bank's answers in turn and a
// sleep that only moves the clock.
class ScriptedBankPlatform final : public Platform {
 public:
  const Regional& regional() const override { return inner.regional(); }
  std::unique_ptr<HttpRequest> CreateHttpRequest() override {
    // A request past the end of the script throws, which DownloadRates reports as a failed
    // download; a test that queues too few answers fails there.
    if (answers.empty()) throw Failure(codes::kCannotConnect, "no more scripted answers");
    RiksbankScriptedAnswer next = answers.front();
    answers.pop_front();
    return std::make_unique<RiksbankScriptedRequest>(std::move(next), sent);
  }
  Date Now() const override { return *Date::FromCivil(2026, 12, 14); }
  Date UtcNow() const override {
    // The UTC clock is the fixed day plus the milliseconds slept, as a fraction of a day, so the
    // feed's elapsed time grows only by its waits.
    return Date::FromSerial(Date::FromCivil(2026, 12, 14)->serial() + slept_ms / 86400000.0);
  }
  double SecondsSinceMidnight() const override { return slept_ms / 1000.0; }
  std::string MessageText(int32_t code) const override { return inner.MessageText(code); }
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override {
    return inner.ShowProgress(owner, events);
  }
  void DoEvents() override { inner.DoEvents(); }
  void Sleep(std::chrono::milliseconds pause) override { slept_ms += pause.count(); }

  FakePlatform inner;
  std::deque<RiksbankScriptedAnswer> answers;
  std::vector<std::string> sent;
  int64_t slept_ms = 0;
};

class RiksbankFeedTest : public ::testing::Test {
 protected:
  // One database serves the whole test, so rows written by a first Run are stored days for the
  // next.
  RiksbankFeedTest() : sqlite_(SqliteDatabase(":memory:", platform_.regional())) {
    EXPECT_TRUE(sqlite_.EnsureSchema()) << sqlite_.m_error();
    us_ = std::make_shared<TestUserContext>(sqlite_, testing::kTestLayout);
  }
  // A first run's plan (the list of series, then each from 2023-12-14).
  bool Run(const std::string& key = "") {
    // Each Run builds a new feed over the shared platform, so answers left queued and the clock
    // carry over between runs.
    RiksbankFeed feed(platform_);
    feed.set_us(us_);
    feed.set_key(key);
    feed.set_time_limit(std::chrono::seconds(600));
    feed.set_plan(RiksbankPlanner({2026, 12, 14}, true).Finish());
    // ImportRates runs only after a successful download.
    const bool ok = feed.DownloadRates() && feed.ImportRates();
    error_ = feed.m_error();
    warnings_ = feed.warnings();
    return ok;
  }
  std::string TableText() {
    EXPECT_TRUE(sqlite_.RunSql(
        "select vdato, kurs, kode, faktor from valuta_dag order by kode, vdato", "t"));
    std::string text = sqlite_.getString("t", '\t', '\n');
    sqlite_.CloseRS("t");
    return text;
  }
  void Answer(std::string body, int status = 200, std::string retry_after = "") {
    platform_.answers.push_back({status, std::move(body), std::move(retry_after)});
  }

  ScriptedBankPlatform platform_;
  CommandDatabase sqlite_;
  std::shared_ptr<TestUserContext> us_;
  std::string error_;
  std::vector<std::string> warnings_;
};

// Three series: EUR; JPY, with an unrelated object nested before its seriesId; and a lowercase id
// that names no code. The plan asks for the first two only, as the three-answer script of the
// first test shows.
constexpr const char* kRiksbankTwoSeries =
    R"([{"seriesId":"SEKEURPMI","groupId":130,"seriesClosed":false},
        {"groupId":130,"extra":{"nested":[1,2,{"seriesId":"SEKXXXPMI"}]},"seriesId":"SEKJPYPMI"},
        {"seriesId":"SEKjpyPMI","groupId":130}])";

// Members in any order and unknown ones, nested too, are read past; a value that is no number,
// a date that is no date, a series id that is no code: passed over with a warning, never
// stored.
TEST_F(RiksbankFeedTest, StrictAboutTypesTolerantOfLayout) {
  Answer(kRiksbankTwoSeries);
  Answer(R"([{"date":"2026-12-10","value":10.9805},
             {"value":"10.99","date":"2026-12-11"},
             {"value":10.9912,"comment":{"a":[null]},"date":"2026-12-11"},
             {"date":"2026-02-30","value":11.0},
             {"date":20261211,"value":11.0},
             {"date":"2026-12-09","value":null},
             {"date":"2026-12-08","value":-1},
             {"date":"2026-12-07","value":true},
             17])");
  Answer(R"([{"date":"2026-12-11","value":6.823E-2}])");
  ASSERT_TRUE(Run()) << error_;
  // The 6.823E-2 for JPY is stored for 100 units, as 6.823 with faktor 100. Of EUR's two
  // 2026-12-11 records, only the numeric one is kept.
  EXPECT_EQ(TableText(),
            "2026-12-10\t10.9805\tEUR\t1\n"
            "2026-12-11\t10.9912\tEUR\t1\n"
            "2026-12-11\t6.823\tJPY\t100\n");
  // The eight warnings, in order: the lowercase series, the bare 17, the quoted "10.99", the date
  // 2026-02-30 and the numeric date, then the null, -1 and true values. Only the first five are
  // checked by text.
  ASSERT_EQ(warnings_.size(), 8u);
  EXPECT_NE(warnings_[0].find("series SEKjpyPMI of the currency group names no currency code"),
            std::string::npos)
      << warnings_[0];
  EXPECT_NE(warnings_[1].find("1 values that are no records"), std::string::npos) << warnings_[1];
  EXPECT_NE(warnings_[2].find("SEKEURPMI 2026-12-11: a value that is no rate"), std::string::npos);
  EXPECT_NE(warnings_[3].find("whose date is no date passed over (\"2026-02-30\")"),
            std::string::npos);
  EXPECT_NE(warnings_[4].find("whose date is no date passed over"), std::string::npos);
}

TEST_F(RiksbankFeedTest, AnswersThatAreNoListFail) {
  const struct {
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {200, "<html>maintenance</html>", "is no JSON document"},
      {200, R"({"seriesId":"SEKEURPMI"})", "is no list of records"},
      {500, R"({"statusCode":500,"message":"Internal error."})",
       "HTTP status 500 from https://api.riksbank.se/swea/v1/Series: Internal error."},
      {401, R"({"statusCode":401,"message":"Access denied."})",
       "refused the request (HTTP 401): Access denied."},
  };
  // Each case is the answer to the first request, /Series, and ends the run before anything is
  // written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer(c.body, c.status);
    EXPECT_FALSE(Run());
    EXPECT_NE(error_.find(c.error), std::string::npos) << error_;
    EXPECT_EQ(TableText(), "");
  }
}

// A 429 waits what the message or a Retry-After says (no more than two minutes), shown on the
// progress line, then asks again; a wait past the time limit ends the run.
TEST_F(RiksbankFeedTest, TheRateLimitsWaitIsTheBanksWord) {
  Answer(R"({"statusCode":429,"message":"Rate limit is exceeded. Try again in 54 seconds."})", 429);
  Answer(kRiksbankTwoSeries);
  Answer(R"({"statusCode":429,"message":"Rate limit is exceeded."})", 429, "7");
  Answer(R"([{"date":"2026-12-11","value":10.9805}])");
  Answer(R"({"statusCode":429,"message":"Rate limit is exceeded. Try again in 3600 seconds."})",
         429);
  Answer("", 204);
  ASSERT_TRUE(Run()) << error_;
  // The waits are 54 s from the message, 7 s from Retry-After since that message names none, and
  // 3600 s capped at 120 s.
  EXPECT_EQ(platform_.slept_ms, (54 + 7 + 120) * 1000);
  // Six requests: three of the answers are 429s, each followed by a retry of the same address.
  EXPECT_EQ(platform_.sent.size(), 6u);
  EXPECT_EQ(platform_.sent[0], platform_.sent[1]);
  const auto& texts = platform_.inner.status_texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      " waiting 54 s: the bank's limit for requests without a key"),
            texts.end());
  // "waiting 1 s" is shown in the last second of a wait, because the seconds left are rounded up.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      " waiting 1 s: the bank's limit for requests without a key"),
            texts.end());
  // JPY's 204 leaves only EUR in the table.
  EXPECT_EQ(TableText(), "2026-12-11\t10.9805\tEUR\t1\n");

  // With 60 s left, a wait of 120 s is not begun.
  Answer(R"({"statusCode":429,"message":"Try again in 500 seconds."})", 429);
  RiksbankFeed feed(platform_);
  feed.set_us(us_);
  // A fresh feed restarts its clock, so the 181 s slept above do not count toward this 60 s limit.
  feed.set_time_limit(std::chrono::seconds(60));
  feed.set_plan(RiksbankPlanner({2026, 12, 14}, true).Finish());
  const int64_t slept = platform_.slept_ms;
  EXPECT_FALSE(feed.DownloadRates());
  EXPECT_NE(feed.m_error().find("a wait of 120 s, which would pass the time limit of 60 s"),
            std::string::npos)
      << feed.m_error();
  // The clock did not move: the deadline check comes before WaitForLimit, not inside it.
  EXPECT_EQ(platform_.slept_ms, slept);
}

// The key goes with every request as its header; a refused key says so and never shows.
TEST_F(RiksbankFeedTest, TheKeyGoesInAHeaderAndARefusalNeverShowsIt) {
  Answer(kRiksbankTwoSeries);
  Answer("", 204);
  Answer(R"([{"date":"2026-12-11","value":0.06823}])");
  ASSERT_TRUE(Run("s3cr3t")) << error_;
  // The key rides in the header of each of the three requests.
  for (const std::string& line : platform_.sent)
    EXPECT_NE(line.find(" [Ocp-Apim-Subscription-Key: s3cr3t]"), std::string::npos) << line;
  EXPECT_EQ(TableText(), "2026-12-11\t6.823\tJPY\t100\n");

  Answer(R"({"statusCode":401,"message":"Invalid key s3cr3t."})", 401);
  EXPECT_FALSE(Run("s3cr3t"));
  EXPECT_NE(error_.find("refused the key (HTTP 401)"), std::string::npos) << error_;
  // The bank's message repeats the key, but Get replaces it before the message joins the error
  // text.
  EXPECT_EQ(error_.find("s3cr3t"), std::string::npos) << error_;
}

// An empty table for which no series has an observation is a failure, not an empty success.
TEST_F(RiksbankFeedTest, NoObservationsForAnEmptyTableFail) {
  // The three answers leave EUR and JPY in the download with no rates, and the table has no stored
  // day, so ImportRates fails before writing.
  Answer(kRiksbankTwoSeries);
  Answer("", 204);
  Answer("[]");
  EXPECT_FALSE(Run());
  EXPECT_NE(error_.find("no observations of any currency series"), std::string::npos) << error_;
  EXPECT_EQ(TableText(), "");
}

}  // namespace
}  // namespace zelkor
