#include "support/riksbank_api.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/base/publication_calendar.h"
#include "support/fixtures.h"

namespace zelkor::testing {

namespace {

// The day number feeds both the calendar check and the rate formula.
int64_t RiksbankDayNumber(CivilDate day) { return DaysFromCivil(day.year, day.month, day.day); }

// A stable pseudo-random number in [0, 1) of a text and a number.
double RiksbankNoise(std::string_view text, int64_t number, uint64_t seed) {
  // The seed is mixed into the starting state. Each byte of text, then number, is folded in by xor
  // and multiply, and the bits are scrambled by shifts and a multiply. The remainder modulo
  // 1000003 is scaled onto [0, 1). Nothing is kept between calls, so equal arguments always give
  // equal results.
  uint64_t h = 1469598103934665603ull ^ seed;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h = (h ^ static_cast<uint64_t>(number)) * 1099511628211ull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<double>(h % 1000003) / 1000003.0;
}

HttpServer::Response RiksbankJsonAnswer(int status, std::string body) {
  HttpServer::Response response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

HttpServer::Response RiksbankErrorAnswer(int status, const std::string& message) {
  // Builds the bank's error body, e.g. {"statusCode":404,"message":"Resource not found"}. Only 429
  // and 401 get a reason phrase here; other statuses keep the Response's default.
  HttpServer::Response response = RiksbankJsonAnswer(
      status, "{\"statusCode\":" + std::to_string(status) + ",\"message\":\"" + message + "\"}");
  if (status == 429) response.reason = "Too Many Requests";
  if (status == 401) response.reason = "Unauthorized";
  return response;
}

// The path's parts after the API's root, split at '/'.
std::vector<std::string> RiksbankPathParts(std::string_view path) {
  // Empty pieces are skipped, so a leading, doubled or trailing slash adds nothing; e.g.
  // "/Observations/SEKEURPMI/2024-01-02" gives {"Observations", "SEKEURPMI", "2024-01-02"}.
  std::vector<std::string> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    if (slash != 0) parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::optional<CivilDate> RiksbankDayOfText(const std::string& text) {
  int year = 0, month = 0, day = 0;
  // Only the length of 10 and the three numbers are checked; e.g. "2024-03-05" gives {2024, 3, 5},
  // while "2024-3-5" fails on length.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3)
    return std::nullopt;
  return CivilDate{year, month, day};
}

}  // namespace

// Returns 33 series in this order: the 30 open currency series of group 130 spanning options'
// days, then the closed lev, the closed rouble, and the policy rate in group 2.
std::vector<RiksbankFixtureSeries> RiksbankFixtureSeriesList(const RiksbankApiOptions& options) {
  struct Currency {
    const char* code;
    double rate;
    int decimals;
  };
  // SEK for one unit, about as in 2026, and the decimals the bank writes them with.
  constexpr Currency kCurrencies[] = {
      {"AUD", 6.8912, 4},   {"BRL", 1.8734, 4},  {"CAD", 7.5521, 4},   {"CHF", 11.7403, 4},
      {"CNY", 1.4532, 4},   {"CZK", 0.43671, 5}, {"DKK", 1.47254, 5},  {"EUR", 10.9805, 4},
      {"GBP", 12.6621, 4},  {"HKD", 1.3327, 4},  {"HUF", 0.028012, 6}, {"IDR", 0.000585, 6},
      {"ILS", 2.8345, 4},   {"INR", 0.12203, 5}, {"ISK", 0.07612, 5},  {"JPY", 0.06823, 5},
      {"KRW", 0.007281, 6}, {"MXN", 0.55872, 5}, {"MYR", 2.2871, 4},   {"NOK", 0.93412, 5},
      {"NZD", 6.0127, 4},   {"PHP", 0.17845, 5}, {"PLN", 2.5817, 4},   {"RON", 2.2063, 4},
      {"SAR", 2.7612, 4},   {"SGD", 7.7934, 4},  {"THB", 0.29813, 5},  {"TRY", 0.25432, 5},
      {"USD", 10.3551, 4},  {"ZAR", 0.57821, 5},
  };
  std::vector<RiksbankFixtureSeries> series;
  for (const Currency& currency : kCurrencies) {
    // Ids follow the bank's pattern, e.g. "SEKEURPMI".
    series.push_back({std::string("SEK") + currency.code + "PMI", 130, options.first_day,
                      options.last_day, false, currency.rate, currency.decimals});
  }
  // The lev starts with the options but ends on a fixed day. It is closed, so set_last_day leaves
  // its end alone.
  series.push_back({"SEKBGNPMI", 130, options.first_day, {2025, 12, 31}, true, 5.6124, 4});
  series.push_back({"SEKRUBPMI", 130, {2021, 1, 4}, {2022, 3, 1}, true, 0.11873, 5});
  // Group 2 keeps the policy rate out of Latest("130").
  series.push_back({"SECBREPOEFF", 2, options.first_day, options.last_day, false, 1.75, 2});
  return series;
}

std::string RiksbankValue(const RiksbankFixtureSeries& series, CivilDate day, uint64_t seed) {
  const int64_t number = RiksbankDayNumber(day);
  // A slow wave of up to ±4 % with a period of 74π (about 232) days, phased per series by the
  // noise at number 0, plus a daily jitter within ±0.2 %. When both are zero, EUR gives exactly
  // its start rate, "10.9805".
  const double wave =
      0.04 * std::sin(static_cast<double>(number) / 37.0 + 6.0 * RiksbankNoise(series.id, 0, seed));
  const double rate =
      series.start_rate * (1.0 + wave + 0.004 * (RiksbankNoise(series.id, number, seed) - 0.5));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", series.decimals, rate);
  return text;
}

// Holds all answering state behind mutex. requests counts every answer, refusals included. limited
// counts the 429s. keys records each request's key header, empty when none was sent. window_start
// and in_window track the current keyless window.
struct RiksbankApi::State {
  RiksbankApiOptions options;
  std::vector<RiksbankFixtureSeries> series;
  std::mutex mutex;
  int requests = 0;
  int limited = 0;
  std::vector<std::string> keys;
  std::chrono::steady_clock::time_point window_start{};
  int in_window = 0;

  // The series' bank days from first to last, within what the series has.
  std::vector<CivilDate> Days(const RiksbankFixtureSeries& one, CivilDate first,
                              CivilDate last) const {
    std::vector<CivilDate> days;
    // The range is clamped to the series' own first and last days and to the bank's last_day. Only
    // the bank's publication days are kept. The result is empty when from exceeds to.
    const int64_t from = std::max(RiksbankDayNumber(first), RiksbankDayNumber(one.first));
    const int64_t to = std::min({RiksbankDayNumber(last), RiksbankDayNumber(one.last),
                                 RiksbankDayNumber(options.last_day)});
    for (int64_t day = from; day <= to; ++day) {
      if (IsPublicationDay(PublishingBank::kRiksbank, day)) days.push_back(CivilFromDays(day));
    }
    return days;
  }

  HttpServer::Response SeriesList() const {
    std::string body = "[";
    for (const RiksbankFixtureSeries& one : series) {
      // A body longer than "[" already holds an entry and needs a comma first.
      if (body.size() > 1) body += ",";
      // The members in the bank's order, and some the feed does not read.
      body += "{\"seriesId\":\"" + one.id + "\",\"source\":\"Riksbank\",\"shortDescription\":\"" +
              one.id + "\",\"midDescription\":\"Mid rate\",\"longDescription\":null,\"groupId\":" +
              std::to_string(one.group) + ",\"observationMinDate\":\"" + IsoDate(one.first) +
              "\",\"observationMaxDate\":\"" + IsoDate(one.closed ? one.last : options.last_day) +
              "\",\"seriesClosed\":" + (one.closed ? "true" : "false") + "}";
    }
    return RiksbankJsonAnswer(200, body + "]");
  }

  HttpServer::Response Latest(const std::string& group) const {
    std::string body = "[";
    for (const RiksbankFixtureSeries& one : series) {
      // The group is compared as text, so "0130" matches no series. Series with no days in range
      // are left out.
      if (std::to_string(one.group) != group) continue;
      const std::vector<CivilDate> days = Days(one, one.first, options.last_day);
      if (days.empty()) continue;
      if (body.size() > 1) body += ",";
      body += "{\"seriesId\":\"" + one.id + "\",\"date\":\"" + IsoDate(days.back()) +
              "\",\"value\":" + RiksbankValue(one, days.back(), options.seed) + "}";
    }
    return RiksbankJsonAnswer(200, body + "]");
  }

  HttpServer::Response Observations(const std::string& id, CivilDate from, CivilDate to) const {
    for (const RiksbankFixtureSeries& one : series) {
      if (one.id != id) continue;
      const std::vector<CivilDate> days = Days(one, from, to);
      // A known series with no bank day in the range gets 204 with no body. An unknown id falls
      // through to 404.
      if (days.empty()) {
        HttpServer::Response empty;
        empty.status = 204;
        empty.reason = "No Content";
        return empty;
      }
      std::string body = "[";
      for (const CivilDate& day : days) {
        if (body.size() > 1) body += ",";
        body += "{\"date\":\"" + IsoDate(day) +
                "\",\"value\":" + RiksbankValue(one, day, options.seed) + "}";
      }
      return RiksbankJsonAnswer(200, body + "]");
    }
    return RiksbankErrorAnswer(404, "Series " + id + " not found.");
  }

  HttpServer::Response Answer(const HttpServer::Request& request) {
    // The lock is held for the whole answer, so counters and set_last_day never interleave with a
    // half-built reply.
    std::lock_guard lock(mutex);
    ++requests;
    const std::string key = request.Header("Ocp-Apim-Subscription-Key");
    keys.push_back(key);
    // A wrong non-empty key is refused before the window, so it never counts toward the keyless
    // limit.
    if (!key.empty() && key != options.key)
      return RiksbankErrorAnswer(
          401,
          "Access denied due to invalid subscription key. Make sure to provide a "
          "valid key for an active subscription.");
    if (key.empty()) {
      const auto now = std::chrono::steady_clock::now();
      // in_window is 0 only before the first keyless request. A window opens then, and again at
      // the first keyless request after it has run out.
      if (in_window == 0 || now - window_start >= options.window) {
        window_start = now;
        in_window = 0;
      }
      // A refused request also counts, so the window stays closed until it runs out. E.g. with 5
      // free and 250 ms left, the sixth request gets "Try again in 1 seconds.": the rest is
      // rounded up and is never below 1.
      if (++in_window > options.free_requests) {
        ++limited;
        const auto left = options.window - (now - window_start);
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
        return RiksbankErrorAnswer(429, "Rate limit is exceeded. Try again in " +
                                            std::to_string(std::max<int64_t>(seconds, 1)) +
                                            " seconds.");
      }
    }
    // The route is registered under prefix + kRiksbankApiPath + "/", so the path always reaches
    // past the part cut off here.
    const std::vector<std::string> parts = RiksbankPathParts(
        std::string_view(request.path)
            .substr(options.prefix.size() + std::string_view(kRiksbankApiPath).size()));
    if (parts.size() == 1 && parts[0] == "Series") return SeriesList();
    if (parts.size() == 4 && parts[0] == "Observations" && parts[1] == "Latest" &&
        parts[2] == "ByGroup")
      return Latest(parts[3]);
    // Observations/{id}/{from}[/{to}]. A missing end means the bank's last day, and an unreadable
    // date gives 400.
    if ((parts.size() == 3 || parts.size() == 4) && parts[0] == "Observations") {
      const std::optional<CivilDate> from = RiksbankDayOfText(parts[2]);
      const std::optional<CivilDate> to = parts.size() == 4
                                              ? RiksbankDayOfText(parts[3])
                                              : std::optional<CivilDate>(options.last_day);
      if (!from || !to) return RiksbankErrorAnswer(400, "The date is not valid.");
      return Observations(parts[1], *from, *to);
    }
    return RiksbankErrorAnswer(404, "Resource not found");
  }
};

// The series are built before options is moved into State. The handler holds its own copy of the
// shared_ptr, so State lives as long as the server keeps the route, even after this object goes.
RiksbankApi::RiksbankApi(HttpServer& server, RiksbankApiOptions options)
    : state_(std::make_shared<State>()) {
  state_->series = RiksbankFixtureSeriesList(options);
  state_->options = std::move(options);
  server.RoutePrefixHandler(
      state_->options.prefix + kRiksbankApiPath + "/",
      [state = state_](const HttpServer::Request& request) { return state->Answer(request); });
}

// Closed series keep their end. Open ones and options.last_day move to day, and Days clamps to
// both.
void RiksbankApi::set_last_day(CivilDate day) {
  std::lock_guard lock(state_->mutex);
  state_->options.last_day = day;
  for (RiksbankFixtureSeries& one : state_->series) {
    if (!one.closed) one.last = day;
  }
}

int RiksbankApi::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int RiksbankApi::limited() const {
  std::lock_guard lock(state_->mutex);
  return state_->limited;
}

std::vector<std::string> RiksbankApi::keys_seen() const {
  std::lock_guard lock(state_->mutex);
  return state_->keys;
}

}  // namespace zelkor::testing
