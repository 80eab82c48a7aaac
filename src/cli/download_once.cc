#include "cli/download_once.h"

#include "cli/run_summary.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace zelkor::cli {

// Opening only notes the address; sending looks it up among the answers first. The platform's
// own request is made at once, so that a platform without one fails where it always did.
class DownloadOnceRequest final : public HttpRequest {
 public:
  DownloadOnceRequest(DownloadOncePlatform& platform, std::unique_ptr<HttpRequest> request)
      : platform_(platform), request_(std::move(request)) {}

  void Open(std::string_view method, std::string_view url) override {
    method_ = method;
    url_ = url;
    headers_.clear();
    answer_.reset();
  }
  // Sent with the request that goes out; the address alone tells the answers apart, so every
  // request for one address carries the same headers (a feed's key, say).
  void SetRequestHeader(std::string_view name, std::string_view value) override {
    headers_.emplace_back(name, value);
  }

  void Send() override {
    DownloadOnce& once = platform_.answers_;
    // Only a GET gives the same answer twice.
    if (method_ == "GET") {
      {
        const std::lock_guard lock(once.answers_mutex_);
        std::shared_ptr<DownloadOnce::Answer>& known = once.answers_[url_];
        if (!known) known = std::make_shared<DownloadOnce::Answer>();
        answer_ = known;
      }
      bool sent_here = false;
      std::call_once(answer_->sent, [&] {
        SendForReal(*answer_);
        sent_here = true;
      });
      if (!sent_here) Log(method_ + " " + url_ + " (the answer of the first request)");
      // A 429 asks to come back later: the next request for the address goes out again.
      if (sent_here && answer_->request && answer_->request->Status() == 429) {
        const std::lock_guard lock(once.answers_mutex_);
        if (const auto known = once.answers_.find(url_);
            known != once.answers_.end() && known->second == answer_)
          once.answers_.erase(known);
      }
    } else {
      answer_ = std::make_shared<DownloadOnce::Answer>();
      SendForReal(*answer_);
    }
    if (answer_->failure) {
      platform_.last_download_failure_ =
          DownloadOncePlatform::DownloadFailure{url_, answer_->failure->description()};
      throw *answer_->failure;
    }
  }

  int Status() const override { return Request().Status(); }
  std::string StatusText() const override { return Request().StatusText(); }
  std::string TakeResponseText() override {
    Request();  // throws when there is no answer
    DownloadOnce::Answer& answer = *answer_;
    const std::lock_guard lock(answer.body_mutex);
    if (!answer.body) answer.body = answer.request->TakeResponseText();
    if (--answer.readers_left <= 0) return std::move(*answer.body);
    return *answer.body;
  }
  void ReadXml(XmlEvents& events) const override { Request().ReadXml(events); }
  std::string ResponseHeader(std::string_view name) const override {
    return Request().ResponseHeader(name);
  }
  void ReadJson(JsonEvents& events) const override { Request().ReadJson(events); }

 private:
  void Log(const std::string& line) const {
    DownloadOnce& once = platform_.answers_;
    if (!once.log_) return;
    const std::lock_guard lock(once.log_mutex_);
    once.log_(line);
  }
  // Sends the request into answer, which no other request reads until this returns.
  void SendForReal(DownloadOnce::Answer& answer) {
    Log(method_ + " " + url_);
    answer.readers_left = platform_.answers_.readers_;
    const auto started = std::chrono::steady_clock::now();
    try {
      std::unique_ptr<HttpRequest> request = std::move(request_);
      if (!request) request = platform_.inner_.CreateHttpRequest();  // a second Send
      request->Open(method_, url_);
      for (const auto& [name, value] : headers_) request->SetRequestHeader(name, value);
      request->Send();
      answer.request = std::move(request);
    } catch (const Failure& failure) {
      answer.failure = failure;
    }
    const double seconds = SecondsSince(started);
    platform_.download_seconds_ += seconds;
    if (!platform_.answers_.log_) return;
    char line[160];
    if (answer.request) {
      std::snprintf(line, sizeof line, "answer: HTTP status %d after %.3f s",
                    answer.request->Status(), seconds);
    } else {
      std::snprintf(line, sizeof line, "no answer after %.3f s", seconds);
    }
    Log(line);
  }
  const HttpRequest& Request() const {
    if (!answer_ || !answer_->request) throw Failure(codes::kFail, "no answer has been received");
    return *answer_->request;
  }

  DownloadOncePlatform& platform_;
  std::unique_ptr<HttpRequest> request_;  // the platform's own, until it is sent
  std::string method_;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::shared_ptr<DownloadOnce::Answer> answer_;
};

std::unique_ptr<HttpRequest> DownloadOncePlatform::CreateHttpRequest() {
  return std::make_unique<DownloadOnceRequest>(*this, inner_.CreateHttpRequest());
}

}  // namespace zelkor::cli
