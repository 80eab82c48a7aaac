#pragma once

// Everything the core needs from the world outside it. Each build links one implementation:
// src/posix on Linux, src/win32 on Windows. Tests use the fakes in tests/fakes.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/currency.h"
#include "core/base/date.h"
#include "core/base/failure.h"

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

// One attribute of an element, as a read of an XML document reports it. The texts are valid
// only during the call that reports them.
struct XmlAttribute {
  std::string_view base_name;  // local name, without any namespace prefix
  std::string_view text;       // references resolved
};

// Receives the nodes of an XML document in document order, from the document element down,
// while it is read: no tree is built. White-space-only text is no node. Text, comments and
// other nodes are reported without their content: the rate-file walk only needs to know that
// one stands where it expects an element.
class XmlEvents {
 public:
  enum class Content { kText, kComment, kOther };
  virtual ~XmlEvents() = default;
  // Before the first event, when the reader knows it: the document's size in bytes, so that a
  // walk can make room for what it builds from it.
  virtual void DocumentBytes(size_t) {}
  // Attributes in document order; namespace declarations are no attributes.
  virtual void StartElement(std::string_view base_name,
                            std::span<const XmlAttribute> attributes) = 0;
  virtual void EndElement() = 0;
  // Text that is not only blanks (CDATA included), a comment, or another node such as a
  // processing instruction or an entity reference left unexpanded.
  virtual void NonElement(Content kind) = 0;
};

// Receives the values of a JSON document in document order while it is read: no tree is built.
// The texts are valid only during the call that reports them. An object's members come as a
// Key and then the member's value.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void StartObject() = 0;
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
  virtual void Key(std::string_view name) = 0;
  virtual void String(std::string_view text) = 0;
  // A number as the document writes it ("10.9805", "-2", "6.12E-2"), so that an amount is read
  // from its digits, never through binary floating point.
  virtual void Number(std::string_view text) = 0;
  virtual void Boolean(bool value) = 0;
  virtual void Null() = 0;
};

// One synchronous HTTP request, as the platform's request object offers it.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual void Open(std::string_view method, std::string_view url) = 0;  // throws Failure
  virtual void Send() = 0;         // blocks until the whole answer is in; throws Failure
  virtual int Status() const = 0;  // HTTP status of the answer (200 for a local file)
  virtual std::string StatusText() const = 0;
  // The body as UTF-8 text, handed over: the request keeps no copy of it.
  virtual std::string TakeResponseText() = 0;
  // Reads the body as an XML document into events. Throws Failure when it is none, or when the
  // events throw; what was reported before a failure stands.
  virtual void ReadXml(XmlEvents& events) const = 0;

  // Adds a header to the request Send makes (after Open, which forgets those of a request
  // before). The value may be a secret: no log or error text shows it. Throws Failure on a
  // platform whose client cannot send headers.
  virtual void SetRequestHeader(std::string_view /*name*/, std::string_view /*value*/) {
    throw Failure(codes::kNoObject, "this platform's HTTP client sends no request headers");
  }
  // The value of a header of the answer (the name compared without case); empty when the
  // answer has none, or on a platform whose client does not keep them.
  virtual std::string ResponseHeader(std::string_view /*name*/) const { return {}; }
  // Reads the body as a JSON document into events. Throws Failure when it is none, when the
  // events throw (what was reported before stands), or on a platform without a JSON reader.
  virtual void ReadJson(JsonEvents& /*events*/) const {
    throw Failure(codes::kNoObject, "this platform has no JSON reader");
  }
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
  // The date and time now in UTC, whatever the machine's time zone: what a bank's own clock
  // is worked out from.
  virtual Date UtcNow() const = 0;
  // The clock as seconds since midnight, for the time-left estimate.
  virtual double SecondsSinceMidnight() const = 0;
  // The system's standard message text for a failure code.
  virtual std::string MessageText(int32_t code) const = 0;
  // Shows a modeless progress window, owned by the host's window when there is one.
  virtual std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                                     ProgressEvents& events) = 0;
  // Processes the thread's pending window messages once.
  virtual void DoEvents() = 0;
  // Blocks the thread for pause (a wait a server asked for, between requests); a caller that
  // must stay responsive waits in short pieces with DoEvents between them. Throws Failure on a
  // platform that cannot wait.
  virtual void Sleep(std::chrono::milliseconds /*pause*/) {
    throw Failure(codes::kNoObject, "this platform cannot wait between requests");
  }
};

}  // namespace zelkor
