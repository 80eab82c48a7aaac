/*
 * Table-driven checks of each retry rule on its own: which outcomes count as transient, how many
 * tries a URL gets, how a Retry-After value becomes a pause, how the backoff grows, and how
 * NextStep weighs all of these against the tries left and the deadline. Every date case is
 * measured against the fixed kNow, and NextStep gets jitter 0.5 so that its pauses are exact.
 */
#include "posix/retry_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelkor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Friday 18 September 2026, 10:00:00 GMT.
constexpr std::time_t kNow = 1789725600;

// The transfer code is judged together with the status. CURLE_PARTIAL_FILE with 200 is transient
// while CURLE_WRITE_ERROR with 200 is not, and 501 and 505 stay final although 500, 502, 503 and
// 504 are retried.
TEST(RetryPolicy, WhatIsTriedAgain) {
  struct Case {
    const char* name;
    CURLcode transfer;
    long status;
    bool transient;
  };
  const Case cases[] = {
      {"answer", CURLE_OK, 200, false},
      {"not found", CURLE_OK, 404, false},
      {"bad request", CURLE_OK, 400, false},
      {"forbidden", CURLE_OK, 403, false},
      {"request timeout", CURLE_OK, 408, true},
      {"too many requests", CURLE_OK, 429, true},
      {"internal error", CURLE_OK, 500, true},
      {"not implemented", CURLE_OK, 501, false},
      {"bad gateway", CURLE_OK, 502, true},
      {"unavailable", CURLE_OK, 503, true},
      {"gateway timeout", CURLE_OK, 504, true},
      {"HTTP version not supported", CURLE_OK, 505, false},
      {"redirect left over", CURLE_OK, 302, false},
      {"connection refused", CURLE_COULDNT_CONNECT, 0, true},
      {"timeout", CURLE_OPERATION_TIMEDOUT, 0, true},
      {"closed without an answer", CURLE_GOT_NOTHING, 0, true},
      {"reset", CURLE_RECV_ERROR, 0, true},
      {"body shorter than announced", CURLE_PARTIAL_FILE, 200, true},
      {"too large or no memory", CURLE_WRITE_ERROR, 200, false},
      {"TLS handshake", CURLE_SSL_CONNECT_ERROR, 0, false},
      {"certificate", CURLE_PEER_FAILED_VERIFICATION, 0, false},
      {"malformed address", CURLE_URL_MALFORMAT, 0, false},
      {"unsupported scheme", CURLE_UNSUPPORTED_PROTOCOL, 0, false},
      {"unknown host", CURLE_COULDNT_RESOLVE_HOST, 0, false},
      {"local file missing", CURLE_FILE_COULDNT_READ_FILE, 0, false},
      {"redirect loop", CURLE_TOO_MANY_REDIRECTS, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTransient(c.transfer, c.status), c.transient) << c.name;
}

// An ordinary URL gets retries plus one tries, so 2 retries give 3 tries and 0 give 1. A file URL
// gets one try whatever retries asks, and its scheme is matched in either case, while "file:"
// later in an http URL changes nothing.
TEST(RetryPolicy, LocalFilesGetOneTry) {
  struct Case {
    const char* url;
    int retries;
    int tries;
  };
  const Case cases[] = {
      {"https://data.norges-bank.no/api", 2, 3}, {"http://127.0.0.1:8080/x", 0, 1},
      {"http://127.0.0.1:8080/x", 10, 11},       {"file:///tmp/answer.csv", 2, 1},
      {"FILE:///tmp/answer.csv", 10, 1},         {"http://x/file:", 2, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(TriesAllowed(c.url, c.retries), c.tries) << c.url;
}

// White space around delta-seconds is ignored, and any count over 60 is capped at 60 without
// overflowing. The three date forms are taken relative to kNow: 30 s after it gives 30 s, an hour
// after gives the 60 s cap, and a minute before gives 0. Signs, fractions, words and the empty
// value give nullopt.
TEST(RetryPolicy, RetryAfterSecondsOrDateAtMostAMinute) {
  struct Case {
    const char* value;
    std::optional<milliseconds> pause;
  };
  const Case cases[] = {
      {"1", seconds(1)},
      {"0", seconds(0)},
      {" 5\t", seconds(5)},
      {"60", seconds(60)},
      {"61", seconds(60)},
      {"86400", seconds(60)},
      {"99999999999999999999999999", seconds(60)},  // no overflow
      {"Fri, 18 Sep 2026 10:00:30 GMT", seconds(30)},
      {"Fri, 18 Sep 2026 11:00:00 GMT", seconds(60)},
      {"Fri, 18 Sep 2026 09:59:00 GMT", seconds(0)},  // already past
      {"Friday, 18-Sep-26 10:00:20 GMT", seconds(20)},
      {"Fri Sep 18 10:00:45 2026", seconds(45)},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RetryAfterPause(c.value, kNow), c.pause) << c.value;
}

// Jitter 0 gives the bottom of the band around each nominal pause and 0.999 gives a value just
// under its top. The first retry stays in [1600, 2400) ms around 2 s and the second in [8000,
// 12000) ms around 10 s. From the third on, the pause stays between 40 s and the 60 s cap.
TEST(RetryPolicy, PausesGrowWithJitterAndStayUnderAMinute) {
  for (const double jitter : {0.0, 0.5, 0.999}) {
    SCOPED_TRACE(jitter);
    const milliseconds first = BackoffPause(1, jitter);
    const milliseconds second = BackoffPause(2, jitter);
    EXPECT_GE(first, milliseconds(1600));
    EXPECT_LT(first, milliseconds(2400));
    EXPECT_GE(second, milliseconds(8000));
    EXPECT_LT(second, milliseconds(12000));
    EXPECT_GT(BackoffPause(3, jitter), second);
    for (int retry = 3; retry <= 10; ++retry) {
      EXPECT_GE(BackoffPause(retry, jitter), milliseconds(40000)) << retry;
      EXPECT_LE(BackoffPause(retry, jitter), kLongestRetryPause) << retry;
    }
  }
  // Jitter 0.5 is the middle of the band and leaves the nominal pause unmoved, which the NextStep
  // cases below rely on.
  EXPECT_EQ(BackoffPause(1, 0.5), milliseconds(2000));
  EXPECT_EQ(BackoffPause(2, 0.5), milliseconds(10000));
  EXPECT_NE(BackoffPause(1, 0.0), BackoffPause(1, 0.9)) << "the jitter moves the pause";
}

// A Retry-After on a non-transient 404 is ignored, and an unreadable one falls back to the backoff
// with asked_by_server false. The deadline rows show that a pause must end strictly before
// time_left runs out: 5 s with 5 s left is kPastDeadline, with 5001 ms left kRetry.
TEST(RetryPolicy, NextStepKeepsToTheTriesAndTheDeadline) {
  using Kind = RetryStep::Kind;
  struct Case {
    const char* name;
    TryOutcome outcome;
    int tries;
    int max_tries;
    milliseconds time_left;
    Kind kind;
    milliseconds pause;
    bool asked_by_server;
  };
  // Two minutes is more than any capped pause, so rows using it never meet the deadline.
  const milliseconds plenty = seconds(120);
  const Case cases[] = {
      {"answer", {.status = 200}, 1, 3, plenty, Kind::kDone, {}, false},
      {"not found", {.status = 404, .retry_after = "1"}, 1, 3, plenty, Kind::kDone, {}, false},
      {"unavailable", {.status = 503}, 1, 3, plenty, Kind::kRetry, seconds(2), false},
      {"unavailable again", {.status = 503}, 2, 3, plenty, Kind::kRetry, seconds(10), false},
      {"the server's pause",
       {.status = 503, .retry_after = "1"},
       1,
       3,
       plenty,
       Kind::kRetry,
       seconds(1),
       true},
      {"the server's pause by date",
       {.status = 429, .retry_after = "Fri, 18 Sep 2026 10:00:07 GMT"},
       1,
       3,
       plenty,
       Kind::kRetry,
       seconds(7),
       true},
      {"the server's long pause, capped",
       {.status = 503, .retry_after = "3600"},
       1,
       3,
       plenty,
       Kind::kRetry,
       seconds(60),
       true},
      {"the server's pause unreadable",
       {.status = 503, .retry_after = "later"},
       1,
       3,
       plenty,
       Kind::kRetry,
       seconds(2),
       false},
      {"refused",
       {.transfer = CURLE_COULDNT_CONNECT},
       1,
       3,
       plenty,
       Kind::kRetry,
       seconds(2),
       false},
      {"every try made",
       {.status = 503, .retry_after = "1"},
       3,
       3,
       plenty,
       Kind::kNoTriesLeft,
       {},
       false},
      {"no retries asked for",
       {.transfer = CURLE_COULDNT_CONNECT},
       1,
       1,
       plenty,
       Kind::kNoTriesLeft,
       {},
       false},
      {"pause past the deadline",
       {.status = 503},
       2,
       3,
       seconds(9),
       Kind::kPastDeadline,
       seconds(10),
       false},
      {"pause that ends at the deadline",
       {.status = 503, .retry_after = "5"},
       1,
       3,
       seconds(5),
       Kind::kPastDeadline,
       seconds(5),
       true},
      {"pause just inside the deadline",
       {.status = 503, .retry_after = "5"},
       1,
       3,
       milliseconds(5001),
       Kind::kRetry,
       seconds(5),
       true},
      {"timed out with no time left",
       {.transfer = CURLE_OPERATION_TIMEDOUT},
       1,
       3,
       milliseconds(0),
       Kind::kPastDeadline,
       seconds(2),
       false},
      {"too large",
       {.transfer = CURLE_WRITE_ERROR, .status = 200},
       1,
       3,
       plenty,
       Kind::kDone,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RetryStep step = NextStep(c.outcome, c.tries, c.max_tries, c.time_left, kNow, 0.5);
    EXPECT_EQ(step.kind, c.kind);
    // The pause and asked_by_server are compared only for the two kinds that carry them; for kDone
    // and kNoTriesLeft the rows leave them empty.
    if (c.kind == Kind::kRetry || c.kind == Kind::kPastDeadline) {
      EXPECT_EQ(step.pause, c.pause);
      EXPECT_EQ(step.asked_by_server, c.asked_by_server);
    }
  }
}

}  // namespace
}  // namespace zelkor
