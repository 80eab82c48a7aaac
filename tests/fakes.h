#pragma once

// Fakes of the platform shared by the tests: fixed clock, settings-driven regional conversions,
// canned HTTP answers and a progress window that records what it was shown and can press Cancel.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/platform.h"
#include "core/util/settings_regional.h"

namespace zelkor::testing {

// A canned XML document: an element with its attributes and children, or a node of another
// kind. ReadXml reports it as a read of the document would.
struct FakeXml {
  std::optional<XmlEvents::Content> content;  // set: a node that is no element
  std::string base_name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<FakeXml> children;

  void Replay(XmlEvents& events) const {
    if (content) return events.NonElement(*content);
    std::vector<XmlAttribute> views;
    for (const auto& [name, text] : attributes) views.push_back({name, text});
    events.StartElement(base_name, views);
    for (const FakeXml& child : children) child.Replay(events);
    events.EndElement();
  }
};

// Builds a FakeXml of the document element from the events of a read, to look at what it
// reported.
class FakeXmlRecorder final : public XmlEvents {
 public:
  void StartElement(std::string_view base_name, std::span<const XmlAttribute> attributes) override {
    FakeXml element;
    element.base_name = base_name;
    for (const XmlAttribute& a : attributes) element.attributes.emplace_back(a.base_name, a.text);
    if (open_.empty()) {
      root = std::move(element);
      open_.push_back(&root);
    } else {
      open_.back()->children.push_back(std::move(element));
      open_.push_back(&open_.back()->children.back());
    }
  }
  void EndElement() override { open_.pop_back(); }
  void NonElement(Content kind) override {
    FakeXml node;
    node.content = kind;
    open_.back()->children.push_back(std::move(node));
  }

  FakeXml root;

 private:
  std::vector<FakeXml*> open_;  // the elements not ended yet; each is its parent's last child
};

struct CannedAnswer {
  int status = 200;
  std::string body;
  FakeXml xml;               // what ReadXml reports
  bool xml_fails = false;    // ReadXml throws, as for a body that is no XML
  int32_t send_failure = 0;  // non-zero: Send throws Failure with this code
};

class FakeHttpRequest final : public HttpRequest {
 public:
  FakeHttpRequest(CannedAnswer answer, std::vector<std::string>* log)
      : answer_(std::move(answer)), log_(log) {}
  void Open(std::string_view method, std::string_view url) override {
    if (log_) log_->push_back(std::string(method) + " " + std::string(url));
  }
  void Send() override {
    if (answer_.send_failure != 0) throw Failure(answer_.send_failure, "send failed");
  }
  int Status() const override { return answer_.status; }
  std::string StatusText() const override { return answer_.status == 200 ? "OK" : "Error"; }
  std::string TakeResponseText() override { return std::exchange(answer_.body, {}); }
  void ReadXml(XmlEvents& events) const override {
    if (answer_.xml_fails) throw Failure(codes::kXmlParse, "not an XML document");
    answer_.xml.Replay(events);
  }

 private:
  CannedAnswer answer_;
  std::vector<std::string>* log_;
};

class FakePlatform final : public Platform {
 public:
  struct View final : ProgressView {
    explicit View(FakePlatform& p) : platform(p) {}
    ~View() override { platform.view_ = nullptr; }
    void SetBar(int percent) override { platform.bars.push_back(percent); }
    void SetStatusText(std::string_view text) override { platform.status_texts.emplace_back(text); }
    void Close() override { ++platform.closes; }
    FakePlatform& platform;
  };

  FakePlatform() : regional_(*RegionalSettings::Profile("iso")) {}
  explicit FakePlatform(std::string_view profile)
      : regional_(*RegionalSettings::Profile(profile)) {}

  const Regional& regional() const override { return regional_; }
  void set_regional(RegionalSettings settings) {
    regional_ = SettingsRegional(std::move(settings));
  }

  std::unique_ptr<HttpRequest> CreateHttpRequest() override {
    if (!http_available) throw Failure(codes::kClassNotRegistered, "Class not registered");
    return std::make_unique<FakeHttpRequest>(answer, &requests);
  }
  Date Now() const override { return now; }
  Date UtcNow() const override { return utc_now; }
  double SecondsSinceMidnight() const override { return seconds; }
  std::string MessageText(int32_t code) const override {
    return "message for " + std::to_string(code);
  }
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override {
    ++shows;
    last_owner = owner;
    events_ = &events;
    auto view = std::make_unique<View>(*this);
    view_ = view.get();
    events.OnActivate();
    return view;
  }
  void DoEvents() override {
    ++do_events;
    if (cancel_at_do_events > 0 && do_events == cancel_at_do_events && view_ && events_)
      events_->OnCancel();
  }

  // Settings of the fake.
  bool http_available = true;
  CannedAnswer answer;
  Date now = *Date::FromCivil(2020, 9, 21);
  Date utc_now = *Date::FromCivil(2020, 9, 21);
  double seconds = 0;
  int cancel_at_do_events = 0;  // press Cancel during this DoEvents call (1-based); 0: never

  // What happened.
  std::vector<std::string> requests;
  std::vector<int> bars;
  std::vector<std::string> status_texts;
  int shows = 0;
  int closes = 0;
  int do_events = 0;
  const HostWindow* last_owner = nullptr;

 private:
  SettingsRegional regional_;
  View* view_ = nullptr;
  ProgressEvents* events_ = nullptr;
};

}  // namespace zelkor::testing
