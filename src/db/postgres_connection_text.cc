#include "db/postgres_connection_text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor {
namespace {

// The blanks around a "key=value" text's pairs, as libpq reads them.
bool IsKeywordSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls each(key, value_begin, value_end) for each pair, the value's positions in text (quotes
// included). False when the text stops reading as pairs; *stop is then where the pair that
// does not read begins.
template <typename Each>
bool ForEachKeyword(std::string_view text, Each each, size_t* stop) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsKeywordSpace(text[i])) ++i;
    if (i == n) return true;
    *stop = i;
    const size_t key_start = i;
    while (i < n && text[i] != '=' && !IsKeywordSpace(text[i])) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (i < n && IsKeywordSpace(text[i])) ++i;
    if (i == n || text[i] != '=') return false;
    ++i;
    while (i < n && IsKeywordSpace(text[i])) ++i;
    const size_t value_start = i;
    if (i < n && text[i] == '\'') {
      for (++i; i < n && text[i] != '\''; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= n) return false;
      ++i;
    } else {
      for (; i < n && !IsKeywordSpace(text[i]); ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i, n);
    }
    each(key, value_start, i);
  }
}

// Value of a libpq "key=value" text between single quotes.
std::string QuotedValue(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

bool IsUrl(std::string_view conninfo) {
  return conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://");
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// libpq refuses "Password=" as an unknown key, but the text is still shown in the reason:
// the key is taken whatever its case.
bool IsPasswordKey(std::string_view key) { return EqualsNoCase(key, "password"); }

// The URL as libpq reads it: the user part ends at the first '@' before any '/', and its
// password follows the first ':'; a "password" query parameter is left out as well.
std::string RedactedUri(std::string_view url) {
  const size_t start = url.find("://") + 3;
  std::string out(url.substr(0, start));
  std::string_view rest = url.substr(start);
  const size_t at = rest.find_first_of("@/");
  if (at != std::string_view::npos && rest[at] == '@') {
    const std::string_view user = rest.substr(0, at);
    out.append(user.substr(0, user.find(':')));
    out += '@';
    rest.remove_prefix(at + 1);
  }
  const size_t query = rest.find('?');
  out.append(rest.substr(0, query));
  if (query == std::string_view::npos) return out;
  char separator = '?';
  std::string_view params = rest.substr(query + 1);
  while (!params.empty()) {
    const size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!IsPasswordKey(PercentDecoded(param.substr(0, param.find('='))))) {
      out += separator;
      out.append(param);
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    params.remove_prefix(amp + 1);
  }
  return out;
}

// A "key=value" text as libpq reads it, without the password pair. What does not read as
// pairs is cut off, since the password might be in it.
std::string RedactedKeywords(std::string_view text) {
  std::string out;
  size_t stop = 0;
  const bool whole = ForEachKeyword(
      text,
      [&](std::string_view key, size_t from, size_t to) {
        if (IsPasswordKey(key)) return;
        if (!out.empty()) out += ' ';
        out.append(key).append("=").append(text.substr(from, to - from));
      },
      &stop);
  return whole ? out : out + (out.empty() ? "" : " ") + "...";
}

void Mask(std::string& text, size_t from, size_t to) {
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(from),
            text.begin() + static_cast<std::ptrdiff_t>(std::min(to, text.size())), 'x');
}

// postgresql://user:PASSWORD@host/db?password=PASSWORD, read as RedactedUri reads it.
std::string MaskedUri(std::string_view url) {
  std::string out(url);
  const size_t start = url.find("://") + 3;
  const size_t at = url.find_first_of("@/", start);
  if (at != std::string_view::npos && url[at] == '@') {
    const size_t colon = url.find(':', start);
    if (colon < at) Mask(out, colon + 1, at);
  }
  for (size_t param = url.find('?', start); param != std::string_view::npos;
       param = url.find('&', param)) {
    ++param;
    const size_t end = std::min(url.find('&', param), url.size());
    const size_t eq = url.find('=', param);
    if (eq < end && IsPasswordKey(PercentDecoded(url.substr(param, eq - param))))
      Mask(out, eq + 1, end);
  }
  return out;
}

// host=h password='a b' dbname=d, read as RedactedKeywords reads it.
std::string MaskedKeywords(std::string_view text) {
  std::string out(text);
  size_t stop = 0;
  const bool whole = ForEachKeyword(
      text,
      [&](std::string_view key, size_t from, size_t to) {
        if (IsPasswordKey(key)) Mask(out, from, to);
      },
      &stop);
  if (!whole) Mask(out, stop, out.size());
  return out;
}

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

Options Parse(std::string_view conninfo, std::string* reason = nullptr) {
  char* message = nullptr;
  Options options(PQconninfoParse(std::string(conninfo).c_str(), &message), &PQconninfoFree);
  if (reason) *reason = message ? OneLine(message) : "out of memory";
  PQfreemem(message);
  return options;
}

bool HoldsPassword(const Options& options) {
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val) return true;
  }
  return false;
}

// Kept alive on a quiet network and given up on a host that stops acknowledging; the
// connection text may set its own.
constexpr std::pair<const char*, const char*> kNetworkDefaults[] = {
    {"keepalives", "1"},
    {"keepalives_idle", "30"},
    {"keepalives_interval", "10"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "60000"},  // milliseconds
    {"fallback_application_name", "zelkor"},
};

}  // namespace

std::string OneLine(const char* message) {
  std::string out;
  std::string_view text = message ? message : "";
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trimmed(line, " \t");
    if (line.empty() || line.find_first_not_of("^ \t") == std::string_view::npos) continue;
    if (!out.empty()) out += " | ";
    out.append(line);
  }
  return out;
}

std::string MaskedConnectionText(std::string_view conninfo) {
  return IsUrl(conninfo) ? MaskedUri(conninfo) : MaskedKeywords(conninfo);
}

std::string RedactedConnectionText(std::string_view conninfo) {
  // The text as it was written, less the password. libpq's own reading of what is left must
  // find no password in it; where it does, the text is shown as libpq reads it instead.
  // A text libpq refuses opens no connection: it is cut where it stops reading as pairs.
  std::string shown = IsUrl(conninfo) ? RedactedUri(conninfo) : RedactedKeywords(conninfo);
  const Options given = Parse(conninfo);
  if (!given) return shown;
  const Options left = Parse(shown);
  if (left && !HoldsPassword(left)) return shown;
  shown.clear();
  for (const PQconninfoOption* option = given.get(); option->keyword; ++option) {
    if (!option->val || std::string_view(option->keyword) == "password") continue;
    if (!shown.empty()) shown += ' ';
    shown.append(option->keyword).append("=").append(QuotedValue(option->val));
  }
  return shown;
}

ConnectionParameters ConnectParameters(std::string_view conninfo, std::string_view redacted,
                                       long connect_timeout_s) {
  // libpq's reason for refusing the text may quote pieces of it, so it is given only when the
  // text holds no password.
  std::string reason;
  const Options options = Parse(conninfo, &reason);
  if (!options) {
    throw Failure(codes::kInvalidArg, "invalid PostgreSQL connection text " +
                                          std::string(redacted) +
                                          (redacted == conninfo ? ": " + reason : ""));
  }
  ConnectionParameters parameters;
  // libpq keeps the last value of a key: the driver's defaults first, the text's own after.
  parameters.pairs.emplace_back("connect_timeout", std::to_string(connect_timeout_s));
  for (const auto& [key, value] : kNetworkDefaults) parameters.pairs.emplace_back(key, value);
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val) continue;
    if (std::string_view(option->keyword) == "password") parameters.password = option->val;
    parameters.pairs.emplace_back(option->keyword, option->val);
  }
  return parameters;
}

}  // namespace zelkor
