#pragma once

// Everything the core needs from the world outside it. Each build links one implementation:
// src/posix on Linux, src/win32 on Windows. Tests use the fakes in tests/fakes.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/currency.h"
#include "core/base/date.h"

namespace zelkor {

// The user's regional settings and the system's general conversions that follow them.
class Regional {
 public:
  virtual ~Regional() = default;

  // A text read as a number with the regional decimal and grouping separators, rounded to four
  // decimals half to even; nullopt when it is no number or out of the currency range.
  virtual std::optional<Currency> TextToCurrency(std::string_view text) const = 0;
  // A text read as a date in the regional date order, a time of day may follow; nullopt when
  // it is no date.
  virtual std::optional<Date> TextToDate(std::string_view text) const = 0;
  // The short date form of the date (a time of day, when there is one, follows it).
  virtual std::string DateToText(Date date) const = 0;
  // The number in the regional number form: shortest text, at most four decimals, no grouping.
  virtual std::string CurrencyToText(Currency amount) const = 0;
  virtual std::string DateSeparator() const = 0;
  virtual std::string DecimalSeparator() const = 0;
};

// One node of a parsed XML document, as the rate-file walk sees it.
struct XmlAttribute {
  std::string base_name;  // local name, without any namespace prefix
  std::string text;
};

struct XmlNode {
  enum class Kind { kElement, kText, kComment, kOther };
  Kind kind = Kind::kElement;
  std::string base_name;                // local name for elements, empty otherwise
  std::string value;                    // text of text and comment nodes
  std::vector<XmlAttribute> attributes;  // document order; elements only
  std::vector<XmlNode> children;        // white-space-only text is not kept
};

// One synchronous HTTP request, as the platform's request object offers it.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual void Open(std::string_view method, std::string_view url) = 0;  // throws Failure
  virtual void Send() = 0;              // blocks until the whole answer is in; throws Failure
  virtual int Status() const = 0;       // HTTP status of the answer (200 for a local file)
  virtual std::string StatusText() const = 0;
  // The body as UTF-8 text, handed over: the request keeps no copy of it.
  virtual std::string TakeResponseText() = 0;
  virtual XmlNode ResponseXml() const = 0;       // the document element; throws Failure
};

// An opaque handle on the host's own window (parentForm); only the platform looks inside.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
};

// What the drawn progress window reports back to its owner.
class ProgressEvents {
 public:
  virtual ~ProgressEvents() = default;
  virtual void OnActivate() = 0;  // shown, or made the active window again
  virtual void OnCancel() = 0;    // the Cancel button was clicked
};

// The drawn part of the progress window; its logic lives in core/ui/status_window.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetBar(int percent) = 0;  // 0 to 100
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void Close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Regional& regional() const = 0;
  // A new request object for one download; throws Failure when none can be created.
  virtual std::unique_ptr<HttpRequest> CreateHttpRequest() = 0;
  // The local date and time now.
  virtual Date Now() const = 0;
  // The clock as seconds since midnight, for the time-left estimate.
  virtual double SecondsSinceMidnight() const = 0;
  // The system's standard message text for a failure code.
  virtual std::string MessageText(int32_t code) const = 0;
  // Shows a modeless progress window, owned by the host's window when there is one.
  virtual std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                                     ProgressEvents& events) = 0;
  // Processes the thread's pending window messages once.
  virtual void DoEvents() = 0;
};

}  // namespace zelkor
