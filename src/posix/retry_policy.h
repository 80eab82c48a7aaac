#pragma once

// When a download is tried again and after what pause: pure decisions, so that each rule can be
// checked on its own. The loop that follows them is CurlHttpRequest::Send.

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zelkor {

// No pause is longer than this, whatever the server asks: a daily run should not wait minutes
// between tries.
inline constexpr std::chrono::seconds kLongestRetryPause{60};

// How many tries a download of url may have with retries further ones: a local file (file://)
// reads the same however often it is read, so it gets one.
int TriesAllowed(std::string_view url, int retries);

// True for an outcome that another try may well not have: the connection could not be made or
// broke off, the time ran out, or the server answered 408, 429, 500, 502, 503 or 504. Other
// answers, TLS and certificate failures, malformed addresses and an answer refused by the
// client itself (too large, no memory: CURLE_WRITE_ERROR) are as they will be next time.
bool IsTransient(CURLcode transfer, long status);

// The pause a Retry-After value asks for: delta-seconds, or an HTTP date (taken relative to
// now; one in the past asks for none), at most kLongestRetryPause. nullopt when the value is
// neither.
std::optional<std::chrono::milliseconds> RetryAfterPause(std::string_view value, std::time_t now);

// The pause before retry number retry (1 before the second try) when the server asks for none:
// about 2 s, then 10 s, each five times the one before, at most kLongestRetryPause. jitter, in
// [0, 1), moves it by up to a fifth either way, so that clients turned away together do not
// all come back at the same moment.
std::chrono::milliseconds BackoffPause(int retry, double jitter);

// What one try of a download came to.
struct TryOutcome {
  CURLcode transfer = CURLE_OK;  // CURLE_OK: an answer came, with status
  long status = 0;
  std::string retry_after{};  // the answer's Retry-After value; empty when it has none
};

struct RetryStep {
  enum class Kind {
    kDone,          // the outcome stands: an answer, or a failure no try will change
    kRetry,         // try again after pause
    kNoTriesLeft,   // transient, but every try allowed was made
    kPastDeadline,  // transient, but the pause would pass the deadline
  };
  Kind kind = Kind::kDone;
  std::chrono::milliseconds pause{0};  // for kRetry and kPastDeadline
  bool asked_by_server = false;        // the pause is the server's Retry-After
};

// After try number tries of at most max_tries, with time_left before the whole download's
// deadline: whether to try again, and after what pause. now is the wall clock, for a
// Retry-After date; jitter in [0, 1) as for BackoffPause.
RetryStep NextStep(const TryOutcome& outcome, int tries, int max_tries,
                   std::chrono::milliseconds time_left, std::time_t now, double jitter);

// The time the tries are kept by. The real clock and sleep; tests override them to see the
// pauses without waiting them out.
class RetryClock {
 public:
  virtual ~RetryClock() = default;
  // The clock of the download's deadline.
  virtual std::chrono::steady_clock::time_point Now();
  // The wall clock, for a Retry-After date.
  virtual std::time_t WallNow();
  virtual void Sleep(std::chrono::milliseconds pause);
  // Uniform in [0, 1).
  virtual double Jitter();
};

}  // namespace zelkor
