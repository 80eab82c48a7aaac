#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/odbc_library.h"

namespace zelkor {

// The connection text of an "odbc:" address (DRIVER=...;SERVER=...;PWD=...) without the values
// of PWD and PASSWORD, whatever their case, braced or not. Where the text stops reading as
// key=value pairs (an unclosed brace), the rest is cut off, since a password may be in it.
std::string RedactedOdbcText(std::string_view connection);

// The connection text as long as it was, with each byte of the PWD and PASSWORD values (braces
// included) an 'x'; where the text stops reading as pairs, the rest is masked.
std::string MaskedOdbcText(std::string_view connection);

// The value the connection text gives key (any case), braces taken off; nullopt without one.
std::optional<std::string> OdbcValue(std::string_view connection, std::string_view key);

// The password of a connection text, empty when it has none.
std::string OdbcPassword(std::string_view connection);

// The diagnostic records of the last call on handle, one line: "[SQLSTATE] message", several
// joined by " | ", with every occurrence of password masked. The SQLSTATE of the first record
// goes to *sqlstate when given.
std::string OdbcDiagnostics(const OdbcHandle& handle, std::string_view password,
                            std::string* sqlstate = nullptr);

// What a failed connection means, from its SQLSTATE: "the ODBC driver is not installed", "the
// server refused the user name or password", "the server cannot be reached"; empty otherwise.
std::string ConnectFailureKind(std::string_view sqlstate, std::string_view diagnostics);

}  // namespace zelkor
