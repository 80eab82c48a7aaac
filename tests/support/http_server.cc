/*
 * Runs a loopback HTTP/1.1 server for tests. One acceptor thread polls the listening socket and a
 * stop pipe, and gives each accepted connection a thread of its own. That thread reads the request
 * head, records it, and picks an answer from the handlers and routes under mutex_. It then writes
 * the answer, possibly with an injected fault. One byte written into the stop pipe, which nothing
 * reads, leaves it readable, so every poll watching it wakes at once and each thread returns.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/base/text.h"

namespace zelkor::testing {
namespace {

// Phrase used when Response::reason is empty: 302 gives "Found", 503 "Server Error", and an
// unlisted code below 500 such as 400 gets the generic "Status".
std::string ReasonFor(int status) {
  if (status == 200) return "OK";
  if (status == 404) return "Not Found";
  if (status >= 300 && status < 400) return "Found";
  return status >= 500 ? "Server Error" : "Status";
}

// Splits the request line at its first two spaces into method and target, then cuts the target at
// the first '?' into path and query. Each later CRLF-ended line with a colon becomes a header,
// name and value trimmed of blanks; lines without a colon, such as the blank line ending the head,
// are skipped.
HttpServer::Request ParseHead(std::string_view head) {
  HttpServer::Request request;
  size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  request.method = std::string(line.substr(0, first));
  if (first != std::string_view::npos)
    request.target = std::string(line.substr(first + 1, second - first - 1));
  const size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  while (eol != std::string_view::npos && eol + 2 < head.size()) {
    const size_t start = eol + 2;
    eol = head.find("\r\n", start);
    const std::string_view header = head.substr(start, eol - start);
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(Trimmed(header.substr(0, colon), " \t\r"),
                                 Trimmed(header.substr(colon + 1), " \t\r"));
  }
  return request;
}

// Bytes offset to offset+size of an endless repetition of line, so byte i of the whole body is
// line[i % line.size()] whichever piece it falls in; with line "ab" and offset 65536 the piece
// starts with 'a'.
std::string Generated(std::string_view line, size_t offset, size_t size) {
  static constexpr std::string_view kJunk =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.\n";
  if (line.empty()) line = kJunk;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) text += line[(offset + i) % line.size()];
  return text;
}

// Lower-case hex without prefix, as chunk sizes are written: 65536 gives "10000".
std::string Hex(size_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

// Linear search, so for a repeated header the first one sent wins.
std::string HttpServer::Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return "";
}

// windowBits 15+16 asks zlib for a gzip wrapper. The same buffer of whole units, at least 64 KiB,
// is fed again each time the previous feed is consumed, and only the last feed is cut short: with
// unit "abc" the piece is 65538 bytes, so bytes = 100000 takes one full feed and then 34462 bytes.
std::string GzipRepeated(std::string_view unit, size_t bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string piece;
  while (piece.size() < 65536) piece += unit;  // whole units, so the pieces join seamlessly
  std::string out;
  char buffer[65536];
  size_t done = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0 && done < bytes) {
      const size_t size = std::min(piece.size(), bytes - done);
      done += size;
      stream.next_in = reinterpret_cast<Bytef*>(piece.data());
      stream.avail_in = static_cast<uInt>(size);
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    // Z_FINISH is passed only once every input byte has been handed over; the loop then keeps
    // draining output until zlib reports the stream's end.
    rc = deflate(&stream, done < bytes ? Z_NO_FLUSH : Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  deflateEnd(&stream);
  return out;
}

std::string Gzip(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound sizes the output for the worst case, so one Z_FINISH call completes the stream
  // and total_out gives the real length.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Port 0 lets the kernel choose a free port, which getsockname reads back; the acceptor thread
// starts only after port_ and the stop pipe exist.
HttpServer::HttpServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(stop_fds_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("test HTTP server: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined before connections_ is taken, so no connection thread can be added after
// the swap; descriptors are closed only after every thread using them has ended.
HttpServer::~HttpServer() {
  stopping_ = true;
  // One byte is enough: nothing ever reads the pipe, so it stays readable for every thread polling
  // it.
  const char wake = 'x';
  (void)!write(stop_fds_[1], &wake, 1);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  close(listen_fd_);
  close(stop_fds_[0]);
  close(stop_fds_[1]);
}

std::string HttpServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void HttpServer::Route(std::string target, Response response) {
  RouteSequence(std::move(target), {std::move(response)});
}

// Replacing a target's answers also restarts its served counter at zero.
void HttpServer::RouteSequence(std::string target, std::vector<Response> responses) {
  if (responses.empty()) throw std::invalid_argument("test HTTP server: a route needs an answer");
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(target), Answers{std::move(responses)});
}

void HttpServer::RouteHandler(std::string path, std::function<Response(const Request&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_.insert_or_assign(std::move(path), std::move(handler));
}

// Prefixes are tried in the order added; the first match is used.
void HttpServer::RoutePrefixHandler(std::string prefix,
                                    std::function<Response(const Request&)> handler) {
  std::lock_guard lock(mutex_);
  prefix_handlers_.emplace_back(std::move(prefix), std::move(handler));
}

void HttpServer::Redirect(std::string target, std::string location, int status) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  Route(std::move(target), std::move(response));
}

void HttpServer::RedirectLoop(std::string target) {
  std::string location = target;
  Redirect(std::move(target), std::move(location));
}

std::vector<HttpServer::Request> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpServer::RequestCount(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                           [&](const Request& r) { return r.path == path; }));
}

uint16_t HttpServer::ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);  // bound but never listening: the port is free and nothing answers on it
  return ntohs(address.sin_port);
}

// True when the stop pipe became readable within delay or stopping_ is set, telling callers to
// quit; a negative delay makes poll wait until the stop.
bool HttpServer::WaitStop(std::chrono::milliseconds delay) {
  pollfd stop{stop_fds_[0], POLLIN, 0};
  return poll(&stop, 1, static_cast<int>(delay.count())) > 0 || stopping_;
}

// Sends with MSG_DONTWAIT only after poll reports room, so the thread never blocks where the stop
// pipe cannot reach it. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. Returns
// false on stop, on socket error or hangup, or when send writes nothing.
bool HttpServer::SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
    if (!(fds[0].revents & POLLOUT)) {
      if (fds[0].revents) return false;
      continue;
    }
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Connection threads go into connections_ under mutex_ so the destructor can join them.
void HttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      close(fd);
    });
  }
}

void HttpServer::Serve(int fd) {
  // The request head.
  std::string head;
  // Reads until the blank line ending the head, giving up on peer close, on stop, or once the head
  // has already passed 64 KiB.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0 || head.size() > 65536) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  Request request = ParseHead(head);
  Response response;
  {
    std::lock_guard lock(mutex_);
    // Every request is recorded before routing, so 404s and faulty answers are counted too.
    requests_.push_back(request);
    auto route = routes_.find(request.target);
    if (route == routes_.end()) route = routes_.find(request.path);
    // Order: an exact-path handler, then a prefix handler if no route matches target or path, then
    // the route, else 404. Handlers run with mutex_ held, so a handler must not call the server's
    // locking methods such as requests() or Route.
    if (const auto handler = handlers_.find(request.path); handler != handlers_.end()) {
      response = handler->second(request);
    } else if (const auto prefixed = std::find_if(
                   prefix_handlers_.begin(), prefix_handlers_.end(),
                   [&](const auto& entry) { return request.path.starts_with(entry.first); });
               route == routes_.end() && prefixed != prefix_handlers_.end()) {
      response = prefixed->second(request);
    } else if (route != routes_.end()) {
      Answers& answers = route->second;
      // served++ keeps counting past the end and the index is clamped: with three responses,
      // requests get indexes 0, 1, 2, 2, 2.
      response = answers.responses[std::min(answers.served++, answers.responses.size() - 1)];
    } else {
      response.status = 404;
      response.body = "<html><body><h1>404 Not Found</h1></body></html>";
      response.headers.emplace_back("Content-Type", "text/html");
    }
  }

  // The connection stays open without a byte written until the server stops.
  if (response.fault == Fault::kNeverAnswer) {
    WaitStop(std::chrono::milliseconds(-1));
    return;
  }
  std::string body = std::move(response.body);
  if (response.gzip) {
    body = Gzip(body);
    response.headers.emplace_back("Content-Encoding", "gzip");
  }
  // With generated_bytes set, body supplies neither payload nor size; the bytes are made piece by
  // piece below.
  const size_t body_size = response.generated_bytes ? response.generated_bytes : body.size();
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    (response.reason.empty() ? ReasonFor(response.status) : response.reason) +
                    "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (response.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!response.close_delimited) {
    // Promises 1000 bytes more than are sent, so a client reading to Content-Length sees the
    // connection end early.
    const size_t promised = response.fault == Fault::kTruncatedBody ? body_size + 1000 : body_size;
    out += "Content-Length: " + std::to_string(promised) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!SendAll(fd, out)) return;

  switch (response.fault) {
    case Fault::kResetMidBody: {
      if (!SendAll(fd, std::string_view(body).substr(0, body.size() / 2))) return;
      WaitStop(std::chrono::milliseconds(50));  // let the half arrive before the reset
      // Linger on with zero time makes the close after Serve returns send a reset instead of an
      // orderly end.
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    case Fault::kSlowTrickle:
      // Sends body in slices of trickle_bytes with trickle_delay after each, stopping at once when
      // the server stops.
      for (size_t offset = 0; offset < body.size(); offset += response.trickle_bytes) {
        if (!SendAll(fd, std::string_view(body).substr(offset, response.trickle_bytes))) return;
        if (WaitStop(response.trickle_delay)) return;
      }
      break;
    default: {
      // Pieces of at most 64 KiB, each a chunk of its own when the answer is chunked.
      auto send_piece = [&](std::string_view piece) {
        if (!response.chunked) return SendAll(fd, piece);
        return SendAll(fd, Hex(piece.size()) + "\r\n") && SendAll(fd, piece) && SendAll(fd, "\r\n");
      };
      // A body of 150000 bytes goes out as 65536, 65536 and 18928.
      for (size_t offset = 0; offset < body_size; offset += 65536) {
        const size_t size = std::min<size_t>(65536, body_size - offset);
        if (!send_piece(response.generated_bytes ? Generated(response.generated_line, offset, size)
                                                 : std::string_view(body).substr(offset, size)))
          return;
      }
      if (response.chunked && !SendAll(fd, "0\r\n\r\n")) return;
    }
  }
  // Half-closing ends a close-delimited body while the read side stays open for the drain below.
  shutdown(fd, SHUT_WR);
  // Wait for the client to close first, so that no unread byte turns the close into a reset.
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
  char sink[256];
  // The drain ends when the client closes, after a second without data, or on stop.
  while (poll(fds, 2, 1000) > 0 && !fds[1].revents && recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace zelkor::testing
