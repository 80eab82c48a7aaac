#pragma once

// The Riksbank's SWEA API as the tests' HTTP server speaks it: the list of series, the
// observations of a series in a range (204 when none fall in it), the newest observation of
// each series of a group, and the limit on requests without a key (429 with the wait in the
// message, no Retry-After) that a key lifts and a wrong key does not pass (401).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/date.h"
#include "support/http_server.h"

namespace zelkor::testing {

inline constexpr const char* kRiksbankApiPath = "/swea/v1";

struct RiksbankApiOptions {
  CivilDate first_day{2023, 12, 11};  // the first day the fixture has observations of
  CivilDate last_day{2026, 12, 11};   // the bank's newest day
  uint64_t seed = 1;
  std::string key = "fixture-key";  // a request with this key has no limit
  int free_requests = 5;            // requests without a key in a window before 429
  // The window those are counted in; the 429 names what is left of it in whole seconds.
  std::chrono::milliseconds window{std::chrono::seconds(60)};
  std::string prefix;  // a path before /swea/v1
};

// A series of the fixture: its id, group, and the days it has observations from and to.
struct RiksbankFixtureSeries {
  std::string id;
  int group = 130;
  CivilDate first;
  CivilDate last;
  bool closed = false;
  double start_rate = 1;  // SEK for one unit on its first day
  int decimals = 4;       // as the bank writes the rate
};

// The fixture's series: 30 currencies against the krona, the lev (closed on 31 December 2025,
// inside the three years), the rouble (closed on 1 March 2022, before them), and the policy
// rate (another group).
std::vector<RiksbankFixtureSeries> RiksbankFixtureSeriesList(const RiksbankApiOptions& options);

// The observation text of a series' day ("10.9805"), the same for the same arguments.
std::string RiksbankValue(const RiksbankFixtureSeries& series, CivilDate day, uint64_t seed);

// Serves the API on server under options.prefix + /swea/v1, counting what it was asked.
class RiksbankApi {
 public:
  RiksbankApi(HttpServer& server, RiksbankApiOptions options);

  // The bank publishes up to day from now on.
  void set_last_day(CivilDate day);
  // Requests answered, 429s among them, and the key headers seen (empty for none).
  int requests() const;
  int limited() const;
  std::vector<std::string> keys_seen() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelkor::testing
