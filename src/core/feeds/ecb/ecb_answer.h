#pragma once

// The ECB's answer read once: every day of a reference-rate file with its rates as written.
// Read-only once made, so that any number of imports, in any threads, can share it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/date.h"
#include "core/platform.h"

namespace zelkor {

// One rate of a day: the currency code and the units of it for one euro, both as written.
struct EcbQuote {
  std::string code;
  std::string rate;
};

struct EcbDay {
  CivilDate day;
  std::vector<EcbQuote> quotes;
};

struct EcbAnswer {
  std::string address;        // where it came from
  std::vector<EcbDay> days;   // oldest first, each day once
  int64_t quotes = 0;         // rates in all days
  int64_t undated_rates = 0;  // rates of days whose time is no year-month-day date, passed over

  // The oldest and newest day; the answer always has one.
  CivilDate oldest() const { return days.front().day; }
  CivilDate newest() const { return days.back().day; }
};

// Fetches address and reads it in the Cube layout (the Danish bank's own layout is not the
// ECB's and is not read). Throws Failure (kDownloadFailure) with a text for a person: the HTTP
// status outside 200-299 and the address, or a file that holds no day with a rate ("an empty
// table"), so that nothing is written from it.
EcbAnswer DownloadEcbAnswer(Platform& platform, const std::string& address);

}  // namespace zelkor
