#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/platform.h"
#include "posix/retry_policy.h"

namespace zelkor {

struct HttpSettings {
  long connect_timeout_s = 15;
  long total_timeout_s = 120;
  long max_redirects = 5;
  // The largest decoded answer accepted, for both feeds. The three-year Norwegian answer is
  // about 4 MB and a rate file of 32 000 rates about 2 MB: 64 MiB leaves room for sixteen times
  // that, and even an answer of nothing but line breaks stays far from 256 MB once loaded.
  size_t max_body_bytes = size_t{64} << 20;
  // Further tries of a download whose failure may pass (IsTransient), all of them and the
  // pauses between them within total_timeout_s.
  int retries = 2;
  // When set, receives a line for each try: the address, the try's number, its status or
  // reason, and the pause before the next.
  std::function<void(const std::string&)> log{};
  // What the tries are timed by; the real clock when null. Not owned: it outlives the requests.
  RetryClock* clock = nullptr;
  // Whether a 429 is tried again here. Off for a feed that reads the server's wait from the
  // answer and keeps its own pace: its 429 comes back at once, not after blind pauses.
  bool retry_rate_limited = true;
};

// One synchronous GET over a libcurl easy handle: certificates verified, connect and total
// timeouts, redirects followed (http and https only), gzip and deflate accepted. The decoded
// answer is capped at max_body_bytes while it arrives, so a compressed or endless answer never
// grows past it. An address may also name a local file (file://). A failure that may pass is
// tried again after a pause, as retry_policy.h decides; the last try's answer or failure stands.
class CurlHttpRequest final : public HttpRequest {
 public:
  explicit CurlHttpRequest(const HttpSettings& settings);  // throws Failure
  ~CurlHttpRequest() override;
  CurlHttpRequest(const CurlHttpRequest&) = delete;
  CurlHttpRequest& operator=(const CurlHttpRequest&) = delete;

  void Open(std::string_view method, std::string_view url) override;
  void Send() override;
  int Status() const override { return status_; }
  std::string StatusText() const override { return status_text_; }
  std::string TakeResponseText() override { return std::exchange(body_, {}); }
  void ReadXml(XmlEvents& events) const override;
  void SetRequestHeader(std::string_view name, std::string_view value) override;
  std::string ResponseHeader(std::string_view name) const override;
  void ReadJson(JsonEvents& events) const override;

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  // One try with time_left for all of it: what it came to, and in failure_ what it failed with.
  TryOutcome TryOnce(std::chrono::milliseconds time_left);
  // The -v line of a try that took seconds and the step after it.
  std::string TryLine(int tries, int max_tries, double seconds, const RetryStep& step) const;

  HttpSettings settings_;
  void* curl_ = nullptr;  // CURL*, owned
  std::string url_;
  bool opened_ = false;
  bool sent_ = false;
  bool too_large_ = false;
  bool out_of_memory_ = false;
  bool sized_ = false;  // the body's room was set from Content-Length
  int status_ = 0;
  std::string status_text_;
  std::string body_;
  std::vector<std::string> request_headers_;   // "Name: value", as libcurl takes them
  std::vector<std::string> response_headers_;  // of the last answer, as received
  std::optional<Failure> failure_;             // of the last try
};

}  // namespace zelkor
