/*
 * Implements the Linux platform. Each HTTP request is a CurlHttpRequest wrapped so that a failed
 * Send records its address and reason in the platform. The clock reads the C time functions, and
 * failure codes map to fixed texts. A progress view draws a terminal line and holds a Ctrl-C
 * guard; it registers itself in view_ so DoEvents can pump it. libcurl's global setup runs once
 * per process, when the first platform is made.
 */
#include "posix/posix_platform.h"

#include <curl/curl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/failure.h"
#include "posix/terminal_progress.h"

namespace zelkor {

// The drawn view, the Ctrl-C handler that lives as long as it does, and the owner's events.
class PosixPlatform::View final : public ProgressView {
 public:
  View(PosixPlatform& platform, ProgressEvents& events, int fd, bool draw, int columns,
       bool escape_codes)
      : platform_(platform), events_(events), line_(fd, draw, columns, escape_codes) {
    // A later view replaces an earlier one in view_, and the earlier one then leaves view_ alone
    // when it is destroyed.
    platform_.view_ = this;
  }
  ~View() override {
    if (platform_.view_ == this) platform_.view_ = nullptr;
  }

  void SetBar(int percent) override { line_.SetBar(percent); }
  void SetStatusText(std::string_view text) override { line_.SetStatusText(text); }
  void Close() override {
    line_.Close();
    // Dropping the guard ends the Ctrl-C handling together with the line, and Pump does nothing
    // from then on.
    interrupt_.reset();
  }

  void Pump() {
    if (!interrupt_) return;
    // The signal only marks the interrupt. OnCancel runs here, on the caller's thread during
    // DoEvents, not inside the signal handler.
    if (interrupt_->TakeInterrupt()) events_.OnCancel();
    line_.Refresh();
  }

 private:
  PosixPlatform& platform_;
  ProgressEvents& events_;
  // Engaged from construction until Close, so Ctrl-C is caught whether or not the line is drawn.
  std::optional<InterruptGuard> interrupt_{std::in_place};
  TerminalProgressView line_;
};

// The HTTP client's request, noting in the platform why a download failed. It lives no longer
// than the platform that made it.
class PosixPlatform::RecordingRequest final : public HttpRequest {
 public:
  RecordingRequest(PosixPlatform& platform, std::unique_ptr<HttpRequest> inner)
      : platform_(platform), inner_(std::move(inner)) {}

  void Open(std::string_view method, std::string_view url) override {
    address_ = url;
    inner_->Open(method, url);
  }
  void Send() override {
    try {
      inner_->Send();
    } catch (const Failure& failure) {
      // Records the failure and rethrows it. The caller still sees the Failure, and only the
      // latest one is kept; no later success clears it.
      platform_.last_download_failure_ = DownloadFailure{address_, failure.description()};
      throw;
    }
  }
  int Status() const override { return inner_->Status(); }
  std::string StatusText() const override { return inner_->StatusText(); }
  std::string TakeResponseText() override { return inner_->TakeResponseText(); }
  void ReadXml(XmlEvents& events) const override { inner_->ReadXml(events); }
  void SetRequestHeader(std::string_view name, std::string_view value) override {
    inner_->SetRequestHeader(name, value);
  }
  std::string ResponseHeader(std::string_view name) const override {
    return inner_->ResponseHeader(name);
  }
  void ReadJson(JsonEvents& events) const override { inner_->ReadJson(events); }

 private:
  PosixPlatform& platform_;
  std::unique_ptr<HttpRequest> inner_;
  std::string address_;
};

PosixPlatform::PosixPlatform(const Regional& regional, HttpSettings http)
    : regional_(regional), http_(http) {
  // curl_global_init runs once however many platforms are made. If it throws, call_once leaves the
  // flag unset and a later construction tries again.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw Failure(codes::kNoObject, "the HTTP client (libcurl) could not be initialised");
  });
}

PosixPlatform::~PosixPlatform() = default;

std::unique_ptr<HttpRequest> PosixPlatform::CreateHttpRequest() {
  return std::make_unique<RecordingRequest>(*this, std::make_unique<CurlHttpRequest>(http_));
}

namespace {

// The clock now as broken down by localtime_r or gmtime_r.
Date ClockNow(struct tm* (*broken_down)(const time_t*, struct tm*)) {
  const time_t now = time(nullptr);
  struct tm parts {};
  broken_down(&now, &parts);
  // struct tm counts years from 1900 and months from 0, hence the offsets. A day that FromCivil
  // rejects yields a default Date.
  const auto day = Date::FromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return day ? day->WithTime(parts.tm_hour, parts.tm_min, parts.tm_sec) : Date();
}

}  // namespace

Date PosixPlatform::Now() const { return ClockNow(localtime_r); }

Date PosixPlatform::UtcNow() const { return ClockNow(gmtime_r); }

double PosixPlatform::SecondsSinceMidnight() const {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  // The fraction comes from tv_nsec; for example, 13:05:30.25 gives 47130.25.
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

std::string PosixPlatform::MessageText(int32_t code) const {
  struct Text {
    int32_t code;
    const char* text;
  };
  // Norwegian, as every other text of the classes: on Windows these come from the system in
  // the user's language.
  static constexpr Text kTexts[] = {
      {codes::kFail, "Uspesifisert feil"},
      {codes::kOutOfMemory, "Det er ikke nok minne til å fullføre denne operasjonen."},
      {codes::kInvalidArg, "Parameteren er feil."},
      {codes::kTypeMismatch, "Typene samsvarer ikke."},
      {codes::kOverflow, "Utenfor gyldig område."},
      {codes::kBadIndex, "Ugyldig indeks."},
      {codes::kNoObject, "Operasjonen er ikke tilgjengelig"},
      {codes::kClassNotRegistered, "Klassen er ikke registrert"},
      {codes::kInvalidUrl, "URL-adressen er ugyldig."},
      {codes::kCannotConnect, "Kan ikke koble til serveren."},
      {codes::kResourceNotFound, "Finner ikke serveren eller proxyen."},
      {codes::kDownloadFailure, "Nedlastingen mislyktes (forbindelsen ble brutt)."},
      {codes::kTimeout, "Tidsavbrudd for operasjonen."},
      {codes::kSecurityProblem, "Det oppstod et sikkerhetsproblem."},
      {codes::kRedirectFailed, "Omdirigeringen mislyktes."},
      {codes::kXmlParse, "XML-dokumentet kunne ikke tolkes."},
      // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE): an answer over the download's size limit.
      {static_cast<int32_t>(0x800700DF),
       "Svaret er for stort: det er større enn grensen for hvor mye en nedlasting kan være."},
  };
  for (const auto& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  char unknown[40];
  // The uint32_t cast prints a negative code's bits as eight hex digits, so 0x80001234 comes out
  // as "Ukjent feil 0x80001234".
  std::snprintf(unknown, sizeof unknown, "Ukjent feil 0x%08X", static_cast<uint32_t>(code));
  return unknown;
}

std::unique_ptr<ProgressView> PosixPlatform::ShowProgress(const HostWindow* owner,
                                                          ProgressEvents& events) {
  // The view is made even when nothing is drawn, so Ctrl-C still cancels.
  const bool draw = progress_enabled_ && (progress_always_draw_ || isatty(progress_fd_) == 1);
  int columns = 80;
  struct winsize size {};
  // Only a terminal that reports a nonzero width replaces the 80-column default.
  if (draw && ioctl(progress_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
  auto view = std::make_unique<View>(*this, events, progress_fd_, draw, columns,
                                     TerminalTakesEscapeCodes(std::getenv("TERM")));
  events.OnActivate();  // a terminal line is active as soon as it is shown
  return view;
}

void PosixPlatform::DoEvents() {
  if (view_) view_->Pump();
}

void PosixPlatform::Sleep(std::chrono::milliseconds pause) {
  // A zero or negative pause returns at once.
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

}  // namespace zelkor
