// Downloads tried again: the HTTP client's loop against a loopback server whose answers change
// from request to request, and both feed commands as a user runs them.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Real time for the tries, none for the pauses: each pause is noted and moves the clock on by
// its length. No jitter, so that the pauses are exact.
class NotedPauses final : public RetryClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return RetryClock::Now() + slept_; }
  std::time_t WallNow() override {
    return RetryClock::WallNow() + std::chrono::duration_cast<seconds>(slept_).count();
  }
  void Sleep(milliseconds pause) override {
    pauses.push_back(pause);
    slept_ += pause;
  }
  double Jitter() override { return 0.5; }

  std::vector<milliseconds> pauses;

 private:
  milliseconds slept_{0};
};

HttpServer::Response Status(int status, std::string retry_after = "") {
  HttpServer::Response response{.status = status, .body = "<html>" + std::to_string(status)};
  if (!retry_after.empty()) response.headers.emplace_back("Retry-After", std::move(retry_after));
  return response;
}

const HttpServer::Response kAnswer{.body = "the answer"};

class DownloadRetryTest : public ::testing::Test {
 protected:
  // Sends a GET of url with settings (their clock and log this test's) and returns the
  // request, or the code of the failure it threw in failure.
  std::unique_ptr<HttpRequest> Get(const std::string& url, HttpSettings settings,
                                   int32_t* failure = nullptr) {
    settings.clock = &clock_;
    settings.log = [this](const std::string& line) { lines_.push_back(line); };
    PosixPlatform platform(regional_, settings);
    auto request = platform.CreateHttpRequest();
    request->Open("GET", url);
    try {
      request->Send();
    } catch (const Failure& error) {
      if (!failure) throw;
      *failure = error.code();
    }
    return request;
  }

  SettingsRegional regional_{*RegionalSettings::Profile("iso")};
  HttpServer server_;
  NotedPauses clock_;
  std::vector<std::string> lines_;
};

TEST_F(DownloadRetryTest, AnswersAreTriedAgainAsThePolicySays) {
  struct Case {
    const char* name;
    std::vector<HttpServer::Response> responses;
    HttpSettings settings;
    size_t requests;
    std::vector<milliseconds> pauses;
    int status;  // of the answer that stands
  };
  const Case cases[] = {
      {"two 503s, then the answer",
       {Status(503), Status(503), kAnswer},
       {},
       3,
       {seconds(2), seconds(10)},
       200},
      {"the server's pauses, the long one capped",
       {Status(503, "7"), Status(429, "3600"), kAnswer},
       {},
       3,
       {seconds(7), seconds(60)},
       200},
      {"down until the tries run out", {Status(503)}, {.retries = 1}, 2, {seconds(2)}, 503},
      {"down until the deadline",
       {Status(502)},
       {.total_timeout_s = 15, .retries = 10},
       3,
       {seconds(2), seconds(10)},
       502},
      {"not found is asked once", {Status(404), kAnswer}, {}, 1, {}, 404},
      {"no retries", {Status(503, "1"), kAnswer}, {.retries = 0}, 1, {}, 503},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string path = "/" + std::to_string(k);
    server_.RouteSequence(path, c.responses);
    clock_.pauses.clear();
    lines_.clear();
    const auto request = Get(server_.Url(path), c.settings);
    EXPECT_EQ(server_.RequestCount(path), c.requests);
    EXPECT_EQ(clock_.pauses, c.pauses);
    EXPECT_EQ(request->Status(), c.status);
    if (c.status == 200) {
      EXPECT_EQ(request->TakeResponseText(), "the answer");
    }
    EXPECT_EQ(lines_.size(), c.requests) << "a line for each try";
  }

  // An answer too large is refused the same way every time.
  server_.RouteSequence("/large", {{.generated_bytes = 4096}, kAnswer});
  int32_t failure = 0;
  Get(server_.Url("/large"), {.max_body_bytes = 1024}, &failure);
  EXPECT_EQ(failure, codes::kTooLarge);
  EXPECT_EQ(server_.RequestCount("/large"), 1u);
}

TEST_F(DownloadRetryTest, RefusedConnectionsAreTriedAgainAndTheLastFailureStands) {
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort()) + "/x";
  int32_t failure = 0;
  Get(url, {}, &failure);
  EXPECT_EQ(failure, codes::kCannotConnect);
  EXPECT_EQ(clock_.pauses, (std::vector<milliseconds>{seconds(2), seconds(10)}));
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].rfind(url + ": try 1 of 3 (", 0), 0u) << lines_[0];
  EXPECT_NE(lines_[0].find("Couldn't connect to server"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("; next try in 2.0 s"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[2].find("try 3 of 3 ("), std::string::npos) << lines_[2];
  EXPECT_NE(lines_[2].find("; no tries left"), std::string::npos) << lines_[2];
}

// The whole download keeps to its timeout: the try after a pause gets only what is left of it.
TEST_F(DownloadRetryTest, EachTryGetsOnlyTheTimeLeft) {
  server_.RouteSequence("/x", {Status(503, "2"), {.fault = HttpServer::Fault::kNeverAnswer}});
  int32_t failure = 0;
  const auto started = std::chrono::steady_clock::now();
  Get(server_.Url("/x"), {.total_timeout_s = 4}, &failure);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(failure, codes::kTimeout);
  EXPECT_EQ(server_.RequestCount("/x"), 2u);
  // 2 s of the 4 went to the pause (noted, not waited): the second try waited the other 2.
  EXPECT_GT(waited, milliseconds(1500));
  EXPECT_LT(waited, milliseconds(3500));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(lines_[0].find("HTTP status 503 Server Error; next try in 2.0 s, as the server's "
                           "Retry-After asks"),
            std::string::npos)
      << lines_[0];
  EXPECT_NE(lines_[1].find("Timeout was reached"), std::string::npos) << lines_[1];
  EXPECT_NE(lines_[1].find("no more tries: a pause of 10.0 s would pass the timeout of 4 s"),
            std::string::npos)
      << lines_[1];
}

// Observations in a Norwegian answer: every line but the header.
int64_t NorwegianRates(const std::string& answer) {
  return static_cast<int64_t>(std::count(answer.begin(), answer.end(), '\n')) - 1;
}

int64_t DanishRates(const std::string& file) {
  int64_t rates = 0;
  for (size_t at = file.find("currency=\""); at != std::string::npos;
       at = file.find("currency=\"", at + 1))
    ++rates;
  return rates;
}

struct Feed {
  const char* command;
  std::string answer;
  int64_t rows;
  // The path a run with source base asks for.
  std::string (*path)(const std::string& base);
};

void PrintTo(const Feed& feed, std::ostream* out) { *out << feed.command; }

std::vector<Feed> Feeds() {
  const std::string norwegian = NorwegianAnswer({2026, 9, 1}, {2026, 9, 18});
  const std::string danish = DanishXml(3);
  return {
      {"nok", norwegian, NorwegianRates(norwegian),
       [](const std::string& base) { return base + "/api/data/EXR/B..NOK.SP"; }},
      {"dk", danish, DanishRates(danish),
       [](const std::string& base) { return base + "/rates.xml"; }},
  };
}

// Both feed commands against a server that fails before it answers. The server's pauses are
// Retry-After: 1, so that the runs take seconds and the jitter does not come into them.
class RetriesCommandTest : public ::testing::TestWithParam<Feed> {
 protected:
  // Runs the feed with its source under base on the server, one database per run.
  CommandOutcome Run(const std::string& base, const std::string& options) {
    const Feed& feed = GetParam();
    const std::string source =
        feed.command == std::string("nok") ? server_.Url(base) : server_.Url(feed.path(base));
    ++runs_;
    return folder_.Zelkor(std::string(feed.command) + " --no-progress --json --db sqlite:" +
                          std::to_string(runs_) + ".db --source " + source + " " + options);
  }

  HttpServer server_;
  CommandFolder folder_;
  int runs_ = 0;
};

TEST_P(RetriesCommandTest, TransientFailuresAreTriedAgainAndOthersAreNot) {
  const Feed& feed = GetParam();
  const HttpServer::Response answer{.body = feed.answer};
  struct Case {
    const char* name;
    std::vector<HttpServer::Response> responses;
    const char* options;
    size_t requests;
    int exit_code;
    const char* stderr_holds;
  };
  const Case cases[] = {
      {"two 503s, then the answer",
       {Status(503, "1"), Status(503, "1"), answer},
       "",
       3,
       0,
       " rows written"},
      {"not found", {Status(404), answer}, "", 1, 1, "HTTP-status 404"},
      {"down all the time", {Status(503, "1")}, "--retries 1", 2, 1, "HTTP-status 503"},
      {"no retries", {Status(503, "1"), answer}, "--retries 0", 1, 1, "HTTP-status 503"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string base = "/" + std::to_string(k);
    server_.RouteSequence(feed.path(base), c.responses);
    const CommandOutcome outcome = Run(base, c.options);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_EQ(server_.RequestCount(feed.path(base)), c.requests);
    EXPECT_NE(outcome.err.find(c.stderr_holds), std::string::npos) << outcome.err;
    const nlohmann::json run = nlohmann::json::parse(outcome.out)["databases"][0];
    EXPECT_EQ(run["rows_written"], c.exit_code == 0 ? feed.rows : 0);
  }
}

TEST_P(RetriesCommandTest, VerboseRunTellsEachTry) {
  server_.RouteSequence(GetParam().path(""), {Status(503, "1"), {.body = GetParam().answer}});
  const CommandOutcome outcome = Run("", "-v");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  // Each try's line: the command, the address (the Norwegian one with its query), the try.
  const std::string start =
      "zelkor " + std::string(GetParam().command) + ": " + server_.Url(GetParam().path(""));
  std::vector<std::string> tries;
  std::istringstream lines(outcome.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0 && line.find(": try ") != std::string::npos)
      tries.push_back(line.substr(line.find(": try ")));
  }
  ASSERT_EQ(tries.size(), 2u) << outcome.err;
  EXPECT_EQ(tries[0].rfind(": try 1 of 3 (", 0), 0u) << tries[0];
  EXPECT_NE(tries[0].find("): HTTP status 503 Server Error; next try in 1.0 s, as the server's "
                          "Retry-After asks"),
            std::string::npos)
      << tries[0];
  EXPECT_EQ(tries[1].rfind(": try 2 of 3 (", 0), 0u) << tries[1];
  EXPECT_NE(tries[1].find("): HTTP status 200 OK"), std::string::npos) << tries[1];
}

// Nothing listens: tried again after about 2 s, and given up within --timeout, since the
// next pause (about 10 s) would pass it.
TEST_P(RetriesCommandTest, RefusedConnectionIsTriedAgainWithinTheTimeout) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(HttpServer::ClosedPort());
  const std::string source =
      GetParam().command == std::string("nok") ? closed : GetParam().path(closed);
  const auto started = std::chrono::steady_clock::now();
  const CommandOutcome outcome =
      folder_.Zelkor(std::string(GetParam().command) +
                     " -v --no-progress --timeout 4 --db sqlite:x.db --source " + source);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_NE(outcome.err.find(": try 2 of 3 ("), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("would pass the timeout of 4 s"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find(": try 3 of 3 ("), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Couldn't connect to server"), std::string::npos) << outcome.err;
  EXPECT_GT(waited, milliseconds(1500));
  EXPECT_LT(waited, seconds(4));
}

INSTANTIATE_TEST_SUITE_P(Feeds, RetriesCommandTest, ::testing::ValuesIn(Feeds()),
                         [](const auto& info) { return std::string(info.param.command); });

}  // namespace
}  // namespace zelkor::testing
