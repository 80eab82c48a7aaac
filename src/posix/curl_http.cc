/*
 * Fetches a URL over HTTP, HTTPS or a local file with a reused libcurl easy handle, GET only. Open
 * records the URL and clears earlier state, SetRequestHeader adds lines, and Send repeats TryOnce
 * within one overall deadline, asking NextStep whether and when to try again and logging each try.
 * During a try, OnHeader keeps the last answer's header lines and reason phrase, and OnBody fills
 * body_ up to max_body_bytes. A transfer failure of the last try is kept in failure_ and thrown by
 * Send. Only after Send succeeds do ReadXml and ReadJson parse the body; an HTTP error status by
 * itself is not thrown here.
 */
#include "posix/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "core/base/version.h"
#include "posix/fresh_memory.h"
#include "posix/json_reader.h"
#include "posix/xml_reader.h"

namespace zelkor {
namespace {

using std::chrono::milliseconds;

// Maps libcurl's transfer codes to the program's failure codes. Any code not listed becomes
// kDownloadFailure.
int32_t CodeOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return codes::kTimeout;
    case CURLE_COULDNT_CONNECT:
      return codes::kCannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return codes::kResourceNotFound;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return codes::kSecurityProblem;
    case CURLE_TOO_MANY_REDIRECTS:
      return codes::kRedirectFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return codes::kInvalidUrl;
    default:
      return codes::kDownloadFailure;
  }
}

// The reason phrase where the answer carries none (HTTP/2, local files).
std::string DefaultReason(long status) {
  // An unlisted status gives an empty phrase, so the try's log line shows the number alone.
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// "64 MiB", or the bytes where the limit is no whole number of MiB.
std::string SizeText(size_t bytes) {
  // A limit of 64 << 20 bytes gives "64 MiB"; a limit of 1000000 gives "1000000 byte".
  constexpr size_t kMiB = size_t{1} << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " byte";
}

}  // namespace

CurlHttpRequest::CurlHttpRequest(const HttpSettings& settings) : settings_(settings) {
  curl_ = curl_easy_init();
  if (!curl_) throw Failure(codes::kNoObject, "the HTTP client (libcurl) could not be started");
}

CurlHttpRequest::~CurlHttpRequest() { curl_easy_cleanup(curl_); }

void CurlHttpRequest::Open(std::string_view method, std::string_view url) {
  // Only "GET" or "get" is accepted; mixed case such as "Get" is refused.
  if (method != "GET" && method != "get")
    throw Failure(codes::kInvalidArg,
                  "only GET requests are supported, not " + std::string(method));
  // Clears everything from an earlier request, so a reused object never shows an old answer. sent_
  // stays false until Send succeeds.
  url_ = url;
  opened_ = true;
  sent_ = false;
  status_ = 0;
  status_text_.clear();
  body_.clear();
  request_headers_.clear();
  response_headers_.clear();
}

void CurlHttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!opened_) throw Failure(codes::kFail, "a header was set before the request was opened");
  // A line break would start a header of its own.
  for (const std::string_view part : {name, value}) {
    if (part.find_first_of("\r\n") != std::string_view::npos)
      throw Failure(codes::kInvalidArg, "a request header holds a line break");
  }
  request_headers_.push_back(std::string(name) + ": " + std::string(value));
}

// Matches names without regard to ASCII case and returns the first matching line's value, trimmed.
// It is empty both when the header is absent and when its value is empty.
std::string CurlHttpRequest::ResponseHeader(std::string_view name) const {
  for (const std::string& line : response_headers_) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && AsciiLower(line.substr(0, colon)) == AsciiLower(name))
      return std::string(Trimmed(std::string_view(line).substr(colon + 1), kBlanksAndLineBreaks));
  }
  return {};
}

size_t CurlHttpRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<CurlHttpRequest*>(self);
  const size_t bytes = size * count;
  const size_t limit = request.settings_.max_body_bytes;
  // sized_ is reset by every try, so room is planned on the first body call of each try.
  if (!request.sized_) {
    // An unencoded answer says its size up front: refuse it before it comes, or make room for
    // exactly that. Otherwise room for the limit is made at once: Linux gives a page memory
    // only when it is first written, so the answer costs what it holds, and the body never
    // grows by copying (which would hold it twice over for a moment).
    request.sized_ = true;
    curl_off_t length = -1;
    curl_easy_getinfo(request.curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_header* encoding = nullptr;
    const bool encoded = curl_easy_header(request.curl_, "Content-Encoding", 0, CURLH_HEADER, -1,
                                          &encoding) == CURLHE_OK;
    // An encoded answer's Content-Length counts the compressed bytes, not what is appended after
    // decoding, so only an unencoded length is trusted. With a limit of 64 MiB, an announced 100
    // MiB is refused before any body arrives.
    const bool announced = length >= 0 && !encoded;
    if (announced && static_cast<uint64_t>(length) > limit) {
      request.too_large_ = true;
      return 0;
    }
    try {
      request.body_.reserve(announced ? static_cast<size_t>(length) : limit);
      // Mapped in one go when its size is known; only advised when the room is the limit.
      AdviseFreshBuffer(request.body_.data(), request.body_.capacity(), announced);
    } catch (const std::bad_alloc&) {
      // Growing as it comes may still fit where all the room at once did not.
    }
  }
  // Comparing with limit - size avoids the overflow that size + bytes could cause. body_ never
  // passes the limit, so the subtraction cannot wrap.
  if (bytes > limit - request.body_.size()) {
    request.too_large_ = true;
    return 0;  // ends the transfer with a write error
  }
  try {  // no exception may cross libcurl's C frames
    request.body_.append(data, bytes);
  } catch (const std::bad_alloc&) {
    request.out_of_memory_ = true;
    return 0;
  }
  // Returning anything other than bytes makes libcurl stop the transfer.
  return bytes;
}

size_t CurlHttpRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& request = *static_cast<CurlHttpRequest*>(self);
  const std::string_view line(data, size * count);
  // A status line starts each answer, redirects included; the last one counts.
  if (line.substr(0, 5) == "HTTP/") request.response_headers_.clear();
  // Keeps only "name: value" lines, skipping status lines and the blank line that ends the
  // headers.
  if (line.substr(0, 5) != "HTTP/" && line.find(':') != std::string_view::npos) {
    try {  // no exception may cross libcurl's C frames
      request.response_headers_.emplace_back(line);
    } catch (const std::bad_alloc&) {
      request.out_of_memory_ = true;
      return 0;
    }
  }
  if (line.substr(0, 5) == "HTTP/") {
    const size_t code = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the phrase after the second space is "Not Found". "HTTP/2 200"
    // has no second space and gives an empty phrase.
    const size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    request.status_text_ =
        reason == std::string_view::npos
            ? ""
            : std::string(Trimmed(line.substr(reason + 1), kBlanksAndLineBreaks));
  }
  return size * count;
}

void CurlHttpRequest::Send() {
  if (!opened_) throw Failure(codes::kFail, "the request was sent before it was opened");
  RetryClock real_clock;
  // A clock from the settings replaces real time, pauses and jitter.
  RetryClock& clock = settings_.clock ? *settings_.clock : real_clock;
  const auto deadline = clock.Now() + std::chrono::seconds(settings_.total_timeout_s);
  const int max_tries = TriesAllowed(url_, settings_.retries);
  for (int tries = 1;; ++tries) {
    const auto started = clock.Now();
    // ceil keeps a remainder under one millisecond from becoming zero.
    const TryOutcome outcome = TryOnce(std::chrono::ceil<milliseconds>(deadline - started));
    const auto ended = clock.Now();
    // A 429 takes the default step, without asking NextStep, when rate-limited answers are not to
    // be retried.
    const RetryStep step = outcome.status == 429 && !settings_.retry_rate_limited
                               ? RetryStep{}
                               : NextStep(outcome, tries, max_tries,
                                          std::chrono::floor<milliseconds>(deadline - ended),
                                          clock.WallNow(), clock.Jitter());
    if (settings_.log)
      settings_.log(
          TryLine(tries, max_tries, std::chrono::duration<double>(ended - started).count(), step));
    if (step.kind != RetryStep::Kind::kRetry) break;
    clock.Sleep(step.pause);
  }
  // Only the last try's transfer failure is thrown, with the partial body dropped.
  if (failure_) {
    body_ = {};
    throw *failure_;
  }
  sent_ = true;
}

TryOutcome CurlHttpRequest::TryOnce(milliseconds time_left) {
  CURL* curl = curl_;
  // The reset drops every option of the previous try, so all options are set again below.
  curl_easy_reset(curl);
  body_ = {};
  status_ = 0;
  status_text_.clear();
  failure_.reset();
  too_large_ = false;
  out_of_memory_ = false;
  sized_ = false;
  char error[CURL_ERROR_SIZE] = "";
  const std::string agent = std::string("zelkor/") + kVersion;

  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, settings_.max_redirects);
  // A redirect may go only to http or https, never to a local file.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_s);
  // What is left of the whole download's time; libcurl keeps the connect timeout within it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<int64_t>(time_left.count(), 1)));
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // An empty list asks for every encoding libcurl can decode; OnBody receives the decoded bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  // A rate file is megabytes: larger reads take a tenth of the calls of the 16 KB default.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  // The callbacks are static. libcurl passes this back to them as the last argument.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlHttpRequest::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_slist* headers = nullptr;
  for (const std::string& header : request_headers_) {
    curl_slist* longer = curl_slist_append(headers, header.c_str());
    if (!longer) {
      curl_slist_free_all(headers);
      // Headers already appended are freed before the throw.
      throw Failure(codes::kOutOfMemory, "Det er ikke nok minne til forespørselen.");
    }
    headers = longer;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  response_headers_.clear();

  TryOutcome outcome{.transfer = curl_easy_perform(curl)};
  // error and headers die when this method returns, so the handle must stop pointing at them
  // first.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  // too_large_ and out_of_memory_ take precedence over libcurl's own code for the write error they
  // caused.
  if (too_large_ || out_of_memory_) {
    // Refused here, not by the network: the next try would be refused the same way.
    outcome.transfer = CURLE_WRITE_ERROR;
    failure_ = too_large_
                   ? Failure(codes::kTooLarge, "Svaret er for stort: det er over grensen på " +
                                                   SizeText(settings_.max_body_bytes) + ".")
                   : Failure(codes::kOutOfMemory, "Det er ikke nok minne til svaret.");
    return outcome;
  }
  if (outcome.transfer != CURLE_OK) {
    std::string description = curl_easy_strerror(outcome.transfer);
    if (error[0] != '\0') description += ": " + std::string(Trimmed(error, kBlanksAndLineBreaks));
    failure_ = Failure(CodeOf(outcome.transfer),
                       description + " (curl error " + std::to_string(outcome.transfer) + ")");
    return outcome;
  }

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const char* scheme = nullptr;
  curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  // libcurl gives no HTTP status for a file read, so a file that was read counts as 200.
  if (scheme && (std::string_view(scheme) == "FILE" || std::string_view(scheme) == "file"))
    status = 200;  // a local file that was read
  status_ = static_cast<int>(status);
  if (status_text_.empty()) status_text_ = DefaultReason(status);
  outcome.status = status;
  curl_header* retry_after = nullptr;
  // Reads Retry-After from the last answer, for NextStep to weigh.
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK)
    outcome.retry_after = retry_after->value;
  return outcome;
}

std::string CurlHttpRequest::TryLine(int tries, int max_tries, double seconds,
                                     const RetryStep& step) const {
  char head[64];
  std::snprintf(head, sizeof head, ": try %d of %d (%.3f s): ", tries, max_tries, seconds);
  std::string line = url_ + head;
  if (failure_) {
    line += failure_->description();
  } else {
    line += "HTTP status " + std::to_string(status_);
    if (!status_text_.empty()) line += " " + status_text_;
  }
  char next[128] = "";
  const double pause = std::chrono::duration<double>(step.pause).count();
  switch (step.kind) {
    case RetryStep::Kind::kDone:
      break;
    case RetryStep::Kind::kRetry:
      std::snprintf(next, sizeof next, "; next try in %.1f s%s", pause,
                    step.asked_by_server ? ", as the server's Retry-After asks" : "");
      break;
    case RetryStep::Kind::kNoTriesLeft:
      std::snprintf(next, sizeof next, "; no tries left");
      break;
    case RetryStep::Kind::kPastDeadline:
      std::snprintf(next, sizeof next,
                    "; no more tries: a pause of %.1f s would pass the timeout of %ld s", pause,
                    settings_.total_timeout_s);
      break;
  }
  return line + next;
}

void CurlHttpRequest::ReadXml(XmlEvents& events) const {
  if (!sent_) throw Failure(codes::kXmlParse, "no answer has been received");
  // The body limit is passed on to the XML reader as well.
  ReadXmlDocument(body_, settings_.max_body_bytes, events);
}

void CurlHttpRequest::ReadJson(JsonEvents& events) const {
  if (!sent_) throw Failure(codes::kJsonParse, "no answer has been received");
  ReadJsonDocument(body_, events);
}

}  // namespace zelkor
