#pragma once

// Connection texts (postgresql:// URLs and libpq "key=value" texts) and libpq's messages, as
// the PostgreSQL driver connects with them and shows them: never with a password.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkor {

// The connection text with any password left out, for error texts and logs.
std::string RedactedConnectionText(std::string_view conninfo);
// The connection text with each byte of a password, and of what cannot be read as pairs,
// replaced by 'x': the same length, for the command's own arguments.
std::string MaskedConnectionText(std::string_view conninfo);

// libpq's messages span lines (the statement and a caret under the failing place, a hint, a
// second host tried); the host's error texts are one line each. The caret line points at
// nothing once the lines are joined.
std::string OneLine(const char* message);

// What a connection is made with, in the order libpq is given them: the driver's defaults
// (connect_timeout, keepalives, the application name), then the connection text's own, which
// win. password is the text's own, to be masked in libpq's messages. Throws Failure
// (kInvalidArg) for a text libpq cannot read, with libpq's reason only when the text holds no
// password; redacted is the text as shown.
struct ConnectionParameters {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string password;
};
ConnectionParameters ConnectParameters(std::string_view conninfo, std::string_view redacted,
                                       long connect_timeout_s);

}  // namespace zelkor
