#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace zelkor {

struct HttpSettings {
  long connect_timeout_s = 15;
  long total_timeout_s = 120;
  long max_redirects = 5;
  size_t max_xml_bytes = size_t{64} << 20;
  size_t max_body_bytes = size_t{256} << 20;
};

// One synchronous GET over a libcurl easy handle: certificates verified, connect and total
// timeouts, redirects followed (http and https only), gzip and deflate accepted, the answer
// capped at max_body_bytes. An address may also name a local file (file://).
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
  std::string ResponseText() const override { return body_; }
  XmlNode ResponseXml() const override;

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  HttpSettings settings_;
  void* curl_ = nullptr;  // CURL*, owned
  std::string url_;
  bool opened_ = false;
  bool sent_ = false;
  bool too_large_ = false;
  int status_ = 0;
  std::string status_text_;
  std::string body_;
};

}  // namespace zelkor
