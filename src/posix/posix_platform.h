#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/platform.h"
#include "posix/curl_http.h"

namespace zelkor {

class TerminalProgressView;

// The platform on Linux: libcurl for downloads, libxml2 for the documents, the regional
// settings the caller gives, and a progress line on stderr with Ctrl-C as Cancel.
class PosixPlatform final : public Platform {
 public:
  // regional must outlive the platform.
  explicit PosixPlatform(const Regional& regional, HttpSettings http = {});
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  const Regional& regional() const override { return regional_; }
  std::unique_ptr<HttpRequest> CreateHttpRequest() override;
  Date Now() const override;
  Date UtcNow() const override;
  double SecondsSinceMidnight() const override;
  std::string MessageText(int32_t code) const override;
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override;
  void DoEvents() override;
  void Sleep(std::chrono::milliseconds pause) override;

  // Off: no progress line is drawn (Ctrl-C still cancels the import).
  void set_progress_enabled(bool enabled) { progress_enabled_ = enabled; }
  // Where the progress line goes; by default stderr, drawn only when it is a terminal.
  // always_draw draws it whatever the file is (for tests).
  void set_progress_output(int fd, bool always_draw) {
    progress_fd_ = fd;
    progress_always_draw_ = always_draw;
  }
  const HttpSettings& http_settings() const { return http_; }

  struct DownloadFailure {
    std::string address;
    std::string reason;  // the HTTP client's own description
  };
  // Why the last failed download of a request made here failed. The feeds keep only the
  // system's text for the failure's code; a person at a terminal wants the client's reason.
  const std::optional<DownloadFailure>& last_download_failure() const {
    return last_download_failure_;
  }

 private:
  class View;
  friend class View;
  class RecordingRequest;

  const Regional& regional_;
  HttpSettings http_;
  bool progress_enabled_ = true;
  int progress_fd_ = 2;
  bool progress_always_draw_ = false;
  View* view_ = nullptr;  // the progress view that is up, if any
  std::optional<DownloadFailure> last_download_failure_;
};

}  // namespace zelkor
