/*
 * Imitates the Norwegian API's date filtering over a fixed answer text. A handler registered at
 * prefix plus kNorwegianApiPath reads startPeriod and endPeriod from the query. It keeps the first
 * (header) line and the lines whose date field falls between them, and answers 404 with a short
 * text when no data line is left.
 */
#include "support/norwegian_api.h"

#include <memory>
#include <utility>

namespace zelkor::testing {

namespace {

// Counted from 1, so DateOf skips 14 semicolons to reach it.
constexpr int kDateField = 15;  // TIME_PERIOD

// The date field of an answer's line, or empty for a line without one.
std::string_view DateOf(std::string_view line) {
  size_t start = 0;
  for (int field = 1; field < kDateField; ++field) {
    start = line.find(';', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  return line.substr(start, line.find(';', start) - start);
}

}  // namespace

// Value of the first pair named exactly key, without percent-decoding; an absent key, a bare key
// and "key=" all give an empty string.
std::string QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
      return std::string(pair.substr(key.size() + 1));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return "";
}

HttpServer::Response NorwegianApiAnswer(const std::string& fixture,
                                        const HttpServer::Request& request) {
  const std::string start = QueryValue(request.query, "startPeriod");
  const std::string end = QueryValue(request.query, "endPeriod");
  HttpServer::Response response;
  response.headers = {{"Content-Type", "text/csv;charset=UTF-8"}, {"Cache-Control", "no-store"}};
  std::string_view rest = fixture;
  bool header = true;
  bool any = false;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    // Lines keep their '\n', so LF or CRLF endings and a missing final break pass through
    // unchanged.
    const std::string_view line =
        rest.substr(0, eol == std::string_view::npos ? rest.size() : eol + 1);
    rest.remove_prefix(line.size());
    const std::string_view date = DateOf(line);
    // Dates and bounds compare as text, which orders them only when both use the same fixed-width
    // form; a line without a date field is never in range.
    const bool in_range =
        !date.empty() && (start.empty() || date >= start) && (end.empty() || date <= end);
    // The first line is always copied, even when no data line follows.
    if (header || in_range) response.body += line;
    any = any || (!header && in_range);
    header = false;
  }
  if (!any) {
    response.status = 404;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = "NoRecordsFound: No data for the request";
  }
  return response;
}

void ServeNorwegianApi(HttpServer& server, std::string fixture, const std::string& prefix) {
  // The handler's copies share one fixture text through the shared pointer.
  auto shared = std::make_shared<const std::string>(std::move(fixture));
  server.RouteHandler(prefix + kNorwegianApiPath, [shared](const HttpServer::Request& request) {
    return NorwegianApiAnswer(*shared, request);
  });
}

}  // namespace zelkor::testing
