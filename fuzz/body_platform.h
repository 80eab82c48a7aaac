#pragma once

// The test platform, except that its requests answer with the fuzz bytes, read as XML by the
// Linux platform's real reader.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "fakes.h"
#include "posix/xml_reader.h"

namespace fuzzing {

// The platform's limit on a rate file (curl_http.h); inputs never come near it.
inline constexpr size_t kMaxXmlBytes = size_t{64} << 20;

class BodyRequest final : public zelkor::HttpRequest {
 public:
  explicit BodyRequest(std::string_view body) : body_(body) {}
  void Open(std::string_view, std::string_view) override {}
  void Send() override {}
  int Status() const override { return 200; }
  std::string StatusText() const override { return "OK"; }
  std::string TakeResponseText() override { return std::string(body_); }
  void ReadXml(zelkor::XmlEvents& events) const override {
    zelkor::ReadXmlDocument(body_, kMaxXmlBytes, events);
  }

 private:
  std::string_view body_;
};

class BodyPlatform final : public zelkor::Platform {
 public:
  BodyPlatform(std::string_view body, std::string_view profile) : base_(profile), body_(body) {}
  const zelkor::Regional& regional() const override { return base_.regional(); }
  std::unique_ptr<zelkor::HttpRequest> CreateHttpRequest() override {
    return std::make_unique<BodyRequest>(body_);
  }
  zelkor::Date Now() const override { return base_.Now(); }
  zelkor::Date UtcNow() const override { return base_.UtcNow(); }
  double SecondsSinceMidnight() const override { return base_.SecondsSinceMidnight(); }
  std::string MessageText(int32_t code) const override { return base_.MessageText(code); }
  std::unique_ptr<zelkor::ProgressView> ShowProgress(const zelkor::HostWindow* owner,
                                                     zelkor::ProgressEvents& events) override {
    return base_.ShowProgress(owner, events);
  }
  void DoEvents() override { base_.DoEvents(); }

 private:
  zelkor::testing::FakePlatform base_;
  std::string_view body_;
};

}  // namespace fuzzing
