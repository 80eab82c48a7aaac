#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/failure.h"
#include "core/platform.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

// The answers of one command run. The first request for an address goes out; every later
// request for the same address gets the same answer (or the same failure) without going out
// again, so that several databases import one download. Safe to use from several threads at
// once: a request for an address whose answer is still on its way waits for it.
class DownloadOnce {
 public:
  // readers: how many imports read each answer; the last one is handed the body, the others
  // get a copy. log, when set, receives a line for each request: its address, and for the one
  // that went out its status and time.
  explicit DownloadOnce(int readers, std::function<void(const std::string&)> log = nullptr)
      : readers_(readers), log_(std::move(log)) {}

 private:
  friend class DownloadOncePlatform;
  friend class DownloadOnceRequest;
  struct Answer {
    std::once_flag sent;                   // the first request sends, the others wait
    std::unique_ptr<HttpRequest> request;  // sent, holding the answer; read-only once sent
    std::optional<Failure> failure;        // what the sending threw instead
    std::mutex body_mutex;
    std::optional<std::string> body;  // taken from request by the first reader
    int readers_left = 0;
  };

  int readers_;
  std::function<void(const std::string&)> log_;
  std::mutex log_mutex_;
  std::mutex answers_mutex_;
  std::map<std::string, std::shared_ptr<Answer>, std::less<>> answers_;
};

// A platform whose HTTP requests go through a DownloadOnce; everything else is inner's.
class DownloadOncePlatform final : public Platform {
 public:
  DownloadOncePlatform(Platform& inner, DownloadOnce& answers) : inner_(inner), answers_(answers) {}

  const Regional& regional() const override { return inner_.regional(); }
  std::unique_ptr<HttpRequest> CreateHttpRequest() override;
  Date Now() const override { return inner_.Now(); }
  Date UtcNow() const override { return inner_.UtcNow(); }
  double SecondsSinceMidnight() const override { return inner_.SecondsSinceMidnight(); }
  std::string MessageText(int32_t code) const override { return inner_.MessageText(code); }
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override {
    return inner_.ShowProgress(owner, events);
  }
  void DoEvents() override { inner_.DoEvents(); }
  void Sleep(std::chrono::milliseconds pause) override { inner_.Sleep(pause); }

  // Seconds this platform's requests spent waiting for answers that went out.
  double download_seconds() const { return download_seconds_; }

  using DownloadFailure = PosixPlatform::DownloadFailure;
  // As PosixPlatform's, for the answer this platform's last request got, whether it went out
  // or was the first request's failure again.
  const std::optional<DownloadFailure>& last_download_failure() const {
    return last_download_failure_;
  }

 private:
  friend class DownloadOnceRequest;
  Platform& inner_;
  DownloadOnce& answers_;
  double download_seconds_ = 0;
  std::optional<DownloadFailure> last_download_failure_;
};

}  // namespace zelkor::cli
