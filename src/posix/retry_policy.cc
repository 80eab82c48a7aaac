/*
 * Decides whether to try a download again and how long to wait first. TriesAllowed bounds the
 * count, and IsTransient sorts libcurl results and HTTP statuses. RetryAfterPause reads the
 * server's asked wait, and BackoffPause grows a jittered pause fivefold each retry. NextStep
 * combines them for one try's outcome, and RetryClock supplies the real clocks, sleep and
 * randomness.
 */
#include "posix/retry_policy.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "core/base/text.h"

namespace zelkor {

using std::chrono::milliseconds;

int TriesAllowed(std::string_view url, int retries) {
  // A file: address gets a single try whatever retries says; negative retries count as zero.
  if (EqualsNoCase(url.substr(0, 5), "file:")) return 1;
  return 1 + std::max(retries, 0);
}

bool IsTransient(CURLcode transfer, long status) {
  switch (transfer) {
    case CURLE_OK:
      // With a completed transfer, only these statuses count as passing; 404 or 501, for example,
      // do not.
      return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
             status == 504;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    // The connection broke off: nothing came, a reset, a body shorter than announced.
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

std::optional<milliseconds> RetryAfterPause(std::string_view value, std::time_t now) {
  value = Trimmed(value, " \t");
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long seconds = 0;
    for (const char c : value) {
      seconds = seconds * 10 + (c - '0');
      // Capping inside the loop keeps a long run of digits from overflowing:
      // "99999999999999999999" returns kLongestRetryPause.
      if (seconds >= kLongestRetryPause.count()) return kLongestRetryPause;  // before overflow
    }
    return std::chrono::seconds(seconds);
  }
  // Dates name their month and day in words; a value without letters (a sign, a fraction) is
  // neither form, however leniently the date reader would take it.
  if (std::none_of(value.begin(), value.end(),
                   [](unsigned char c) { return std::isalpha(c) != 0; }))
    return std::nullopt;
  const std::string text(value);
  // curl_getdate gives -1 for text it cannot read. A date already past means no wait.
  const std::time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  if (when <= now) return milliseconds(0);
  return std::min<milliseconds>(std::chrono::seconds(when - now), kLongestRetryPause);
}

milliseconds BackoffPause(int retry, double jitter) {
  const double longest = static_cast<double>(milliseconds(kLongestRetryPause).count());
  double pause = 2000;
  // Retry 1 waits 2 s, retry 2 10 s, retry 3 50 s, capped at kLongestRetryPause. Jitter then
  // scales the pause by 0.8 to 1.2, so 10 s becomes 8 to 12 s, capped again.
  for (int k = 1; k < retry && pause < longest; ++k) pause *= 5;
  pause = std::min(pause, longest) * (0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0));
  return milliseconds(std::llround(std::min(pause, longest)));
}

RetryStep NextStep(const TryOutcome& outcome, int tries, int max_tries, milliseconds time_left,
                   std::time_t now, double jitter) {
  RetryStep step;
  if (!IsTransient(outcome.transfer, outcome.status)) return step;
  if (tries >= max_tries) {
    step.kind = RetryStep::Kind::kNoTriesLeft;
    return step;
  }
  // Only a completed HTTP answer carries a server's wait. A missing or unreadable value falls back
  // to backoff.
  const std::optional<milliseconds> asked =
      outcome.transfer == CURLE_OK ? RetryAfterPause(outcome.retry_after, now) : std::nullopt;
  step.asked_by_server = asked.has_value();
  step.pause = asked ? *asked : BackoffPause(tries, jitter);
  // The next try needs some of the time too: a pause that uses it all up is not taken.
  step.kind = step.pause < time_left ? RetryStep::Kind::kRetry : RetryStep::Kind::kPastDeadline;
  return step;
}

std::chrono::steady_clock::time_point RetryClock::Now() { return std::chrono::steady_clock::now(); }

std::time_t RetryClock::WallNow() { return std::time(nullptr); }

void RetryClock::Sleep(milliseconds pause) { std::this_thread::sleep_for(pause); }

double RetryClock::Jitter() {
  // Each thread gets its own generator, seeded once from random_device, so calls need no lock.
  thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

}  // namespace zelkor
