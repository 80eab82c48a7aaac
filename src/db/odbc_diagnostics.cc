/*
 * Reads ODBC connection text as key=value pairs split by ';', where a value that opens with a
 * brace runs to its first lone '}' and "}}" stands for one '}'. ForEachPair does this reading for
 * the four text functions. RedactedOdbcText drops the password pairs, and MaskedOdbcText
 * overwrites their bytes in place. OdbcValue and OdbcPassword return the last matching value with
 * its braces taken off. OdbcDiagnostics joins up to eight diagnostic records of a handle into one
 * line with the password masked, and ConnectFailureKind sorts a connect failure by its SQLSTATE
 * and message.
 */
#include "db/odbc_diagnostics.h"

#include "core/base/text.h"
#include "db/database_driver.h"

namespace zelkor {
namespace {

bool IsPasswordKey(std::string_view key) {
  const std::string_view trimmed = Trimmed(key, " \t");
  return EqualsNoCase(trimmed, "pwd") || EqualsNoCase(trimmed, "password");
}

struct Pair {
  std::string_view key;
  std::string_view value;  // braces and all, as written
};

// Calls each(pair) for the pairs as the driver manager reads them; false when the text stops
// reading as pairs before its end.
template <typename Each>
bool ForEachPair(std::string_view text, Each each) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ';') {
      ++i;
      continue;
    }
    const size_t eq = text.find('=', i);
    // With no '=' left, the rest cannot be read as pairs. For "no pairs secret", each is never
    // called and the result is false.
    if (eq == std::string_view::npos) return false;
    const std::string_view key = text.substr(i, eq - i);
    size_t end = eq + 1;
    while (end < text.size() && text[end] == ' ') ++end;
    // A braced value passes over each "}}" and ends at the first lone '}'. For "{se;cr}}et};UID=u"
    // the value is "{se;cr}}et}", and the next pair starts at that ';'. Running out of text first
    // returns false, so that pair is never passed on.
    if (end < text.size() && text[end] == '{') {
      for (++end;; ++end) {
        if (end >= text.size()) return false;
        if (text[end] != '}') continue;
        if (end + 1 < text.size() && text[end + 1] == '}') {
          ++end;
          continue;
        }
        ++end;
        break;
      }
      while (end < text.size() && text[end] != ';') ++end;
    } else {
      // std::min turns npos into the text's end, so the last pair runs to the end of the text.
      end = std::min(text.find(';', end), text.size());
    }
    each(Pair{key, text.substr(eq + 1, end - eq - 1)});
    i = end;
  }
  return true;
}

// A value as the driver manager reads it: "{a}}b}" is "a}b".
std::string Unbraced(std::string_view value) {
  value = Trimmed(value, " ");
  if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::string(value);
  std::string out;
  // The bound i + 1 < size leaves out the closing brace. After a '}' the second one is skipped:
  // "{a}}b}" gives 'a', '}', 'b'.
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    out += value[i];
    if (value[i] == '}') ++i;  // "}}" stands for "}"
  }
  return out;
}

}  // namespace

std::string RedactedOdbcText(std::string_view connection) {
  std::string out;
  const bool whole = ForEachPair(connection, [&](const Pair& pair) {
    if (IsPasswordKey(pair.key)) return;
    if (!out.empty()) out += ';';
    out.append(pair.key).append("=").append(pair.value);
  });
  // Everything after the last whole pair is dropped, and "..." shows that the text was cut.
  if (!whole) out += out.empty() ? "..." : ";...";
  return out;
}

std::string MaskedOdbcText(std::string_view connection) {
  std::string out(connection);
  size_t read = 0;  // the end of the last pair read
  const bool whole = ForEachPair(connection, [&](const Pair& pair) {
    // Each Pair views into connection, and out is a copy of the same length, so this offset also
    // points at the value in out.
    const size_t value = static_cast<size_t>(pair.value.data() - connection.data());
    read = value + pair.value.size();
    if (IsPasswordKey(pair.key)) out.replace(value, pair.value.size(), pair.value.size(), 'x');
  });
  // read stays 0 when no pair was read, so then the whole text is masked.
  if (!whole) out.replace(read, out.size() - read, out.size() - read, 'x');
  return out;
}

std::optional<std::string> OdbcValue(std::string_view connection, std::string_view key) {
  std::optional<std::string> found;
  ForEachPair(connection, [&](const Pair& pair) {
    if (EqualsNoCase(Trimmed(pair.key, " \t"), key)) found = Unbraced(pair.value);
  });
  return found;
}

std::string OdbcPassword(std::string_view connection) {
  std::string password;
  ForEachPair(connection, [&](const Pair& pair) {
    if (IsPasswordKey(pair.key)) password = Unbraced(pair.value);
  });
  return password;
}

std::string OdbcDiagnostics(const OdbcHandle& handle, std::string_view password,
                            std::string* sqlstate) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  std::string out;
  // Stops at the first record that cannot be read, such as one past the last record.
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = odbc.GetDiagRec(handle.type(), handle.get(), record, state, &native,
                                         message, 1024, &length);
    if (!Succeeded(rc)) break;
    const std::string code = FromOdbcText(state, 5);
    if (record == 1 && sqlstate) *sqlstate = code;
    // length can be larger than the buffer when the message was cut short, so at most 1023
    // characters are read, leaving room for the terminator.
    std::string text = FromOdbcText(message, std::min<size_t>(length, 1023));
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    if (!out.empty()) out += " | ";
    out += "[" + code + "] " + text;
  }
  // Callers always get a reason, even when the driver gave no records.
  if (out.empty()) out = "the ODBC driver gave no reason";
  return WithoutPassword(std::move(out), password);
}

std::string ConnectFailureKind(std::string_view sqlstate, std::string_view diagnostics) {
  // The first match wins: a missing driver before a refused login, and that before an unreachable
  // server. "Can't open lib" counts even under SQLSTATE 01000.
  if (sqlstate == "IM002" || sqlstate == "IM003" ||
      diagnostics.find("Can't open lib") != std::string_view::npos)
    return "the ODBC driver or data source is not installed";
  if (sqlstate == "28000") return "the server refused the user name or password";
  // MariaDB's driver reports a refused or unanswered connection as HY000.
  if (sqlstate.starts_with("08") || sqlstate == "HYT00" || sqlstate == "HYT01" ||
      diagnostics.find("Can't connect") != std::string_view::npos ||
      diagnostics.find("could not connect") != std::string_view::npos)
    return "the server cannot be reached";
  // Empty when none of the kinds matches, such as 42000.
  return "";
}

}  // namespace zelkor
