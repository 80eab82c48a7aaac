#pragma once

// The Norwegian central bank's rate service as the tests' HTTP server speaks it: the answer of
// a fixture filtered to the days a request asks for, 404 when none falls in them.

#include <string>
#include <string_view>

#include "support/http_server.h"

namespace zelkor::testing {

inline constexpr const char* kNorwegianApiPath = "/api/data/EXR/B..NOK.SP";

// The value of key in a query ("a=1&b=2"); empty when absent.
std::string QueryValue(std::string_view query, std::string_view key);

// The answer to request from fixture (a whole answer of NorwegianAnswer): the header and the
// lines whose date (TIME_PERIOD) lies from startPeriod to endPeriod, each end included and
// either left open when the query lacks it; HTTP 404, as the bank answers, when no line does.
HttpServer::Response NorwegianApiAnswer(const std::string& fixture,
                                        const HttpServer::Request& request);

// Serves fixture at prefix + the bank's path the way the bank does.
void ServeNorwegianApi(HttpServer& server, std::string fixture, const std::string& prefix = "");

}  // namespace zelkor::testing
