#pragma once

// An HTTP/1.1 server on 127.0.0.1 for the end-to-end tests: canned answers by path, and the
// faults a real network produces (refused, reset, silent, slow, truncated, looping).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zelkor::testing {

class HttpServer {
 public:
  enum class Fault {
    kNone,
    kResetMidBody,   // half the body, then the connection is reset
    kNeverAnswer,    // the request is read, no answer ever comes
    kSlowTrickle,    // the body comes trickle_bytes at a time, trickle_delay apart
    kTruncatedBody,  // Content-Length promises more than is sent before closing
  };

  struct Response {
    int status = 200;
    std::string reason{};  // empty: the usual phrase for the status
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    bool gzip = false;             // the body is sent gzip-encoded with Content-Encoding: gzip
    size_t generated_bytes = 0;    // non-zero: a body of this many bytes made while sending
    std::string generated_line{};  // what the made body repeats; empty: 64-byte lines of junk
    bool close_delimited = false;  // no Content-Length: the body ends when the connection does
    bool chunked = false;          // no Content-Length: Transfer-Encoding: chunked
    Fault fault = Fault::kNone;
    size_t trickle_bytes = 16;
    std::chrono::milliseconds trickle_delay{100};
  };

  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::string query;  // without the '?'
    std::vector<std::pair<std::string, std::string>> headers;
    // The value of a header (name compared without case); empty when absent.
    std::string Header(std::string_view name) const;
  };

  HttpServer();   // listening on an ephemeral port once constructed
  ~HttpServer();  // stops within about a second, whatever the connections are doing
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by target.
  std::string Url(std::string_view target) const;

  // Answers requests for target: an exact path-and-query match wins over a path-only match.
  // Unknown targets get 404.
  void Route(std::string target, Response response);
  // As Route, with the responses given in turn, one a request; the last one answers every
  // request after it (two 503s and then the answer, say).
  void RouteSequence(std::string target, std::vector<Response> responses);
  // Answers every request for path (any query) with what handler makes of it; wins over Route.
  void RouteHandler(std::string path, std::function<Response(const Request&)> handler);
  // As RouteHandler, for every path that starts with prefix (an API's whole tree); an exact
  // path's handler or route wins over it.
  void RoutePrefixHandler(std::string prefix, std::function<Response(const Request&)> handler);
  // target answers 302 with itself as the location: a client following it never arrives.
  void RedirectLoop(std::string target);
  void Redirect(std::string target, std::string location, int status = 302);

  std::vector<Request> requests() const;
  // How many requests asked for path (the query left out).
  size_t RequestCount(std::string_view path) const;

  // A port on 127.0.0.1 where nothing listens: connecting is refused.
  static uint16_t ClosedPort();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendAll(int fd, std::string_view data);
  bool WaitStop(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int stop_fds_[2] = {-1, -1};  // a pipe: readable once the server stops
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  struct Answers {
    std::vector<Response> responses;  // never empty
    size_t served = 0;
  };
  std::map<std::string, Answers, std::less<>> routes_;
  std::map<std::string, std::function<Response(const Request&)>, std::less<>> handlers_;
  std::vector<std::pair<std::string, std::function<Response(const Request&)>>> prefix_handlers_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// gzip encoding of data (RFC 1952), for canned answers.
std::string Gzip(std::string_view data);
// gzip encoding of unit repeated until it fills bytes, made piece by piece: a small answer that
// decodes to a huge one.
std::string GzipRepeated(std::string_view unit, size_t bytes);

}  // namespace zelkor::testing
