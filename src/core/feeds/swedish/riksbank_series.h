#pragma once

// What the Riksbank feed asks for and how it stores a rate: which series are the currencies
// against the krona, the units each currency is stored for, and the requests that bring every
// database up to date. Pure: fed what the databases hold, one database at a time, and what the
// bank's answers hold.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/currency.h"
#include "core/base/date.h"
#include "core/feeds/norwegian/request_period.h"

namespace zelkor {

// The bank's group of the currencies against the krona.
inline constexpr int kRiksbankCurrencyGroup = 130;

// The currency code of a series of that group: the three letters A-Z of "SEK{CODE}PMI" (the mid
// rate); nullopt for any other series id.
std::optional<std::string> CurrencyOfSeries(std::string_view series_id);

// The units of a currency one stored rate is for: 100 for a currency whose unit is worth well
// below a krona (DKK, NOK, JPY, IDR, ...), 1 for the others. A fixed list, not the size of the
// day's rate, so that a currency keeps one factor on every day; chosen so that four decimals of
// the rate for these units hold the bank's rate within 0.1 %.
int UnitsOfCurrency(std::string_view code);

// The bank's rate for one unit, as the number's text in its answer, for units units, rounded
// to four decimals half to even from the digits (never through binary floating point). nullopt
// when the text is no number, or the rate is not above zero or out of range.
std::optional<Currency> RateForUnits(std::string_view number_text, int units);

// A series as the bank's list of series tells it.
struct RiksbankSeries {
  std::string id;
  int group = 0;
  bool closed = false;
  std::optional<CivilDate> last_day;  // observationMaxDate
};

// A series' newest observation, as /Observations/Latest/ByGroup tells it.
struct RiksbankLatest {
  std::string id;
  CivilDate day;
  std::string value;  // the number's text; empty when it is no number
};

// One request for a series' observations from a day on, up to the run's day.
struct SeriesRequest {
  std::string series_id;
  std::string code;
  CivilDate from;
};

// What the databases of a run need, decided before any download.
struct RiksbankPlan {
  CivilDate today;             // the run's day: the end of every range asked
  CivilDate three_year_start;  // the first day for a currency that is not stored yet
  // A database holds nothing (or cannot be read, or --full was given): the list of series and
  // three years of each. Otherwise the newest observations first, and then only what is new.
  bool everything = false;
  // Of each currency every database holds, the oldest of their newest stored days: what is new
  // for all of them starts there. A currency some database lacks is not in it.
  std::map<std::string, CivilDate, std::less<>> held_from;

  // The requests after the bank's list of series (everything): each series of the currency
  // group with a currency code, but not one closed before the three years.
  std::vector<SeriesRequest> FirstRunRequests(const std::vector<RiksbankSeries>& series) const;
  // The requests after the newest observations: a series whose newest day every database holds
  // is not asked; one behind is asked from the oldest newest stored day; a currency some
  // database lacks, for the three years (unless its newest day is before them). A series whose
  // newest observation is the only day the databases lack (no Swedish bank day between their
  // newest stored day and it) is not asked either: that observation goes into taken, so that a
  // daily run costs one request.
  std::vector<SeriesRequest> CatchUpRequests(const std::vector<RiksbankLatest>& latest,
                                             std::vector<RiksbankLatest>* taken = nullptr) const;
};

// Decides the plan from each database's newest stored days, handed over one database at a time
// so that none has to stay open for it.
class RiksbankPlanner {
 public:
  RiksbankPlanner(CivilDate today, bool everything);
  // One database's newest stored day of each currency.
  void Add(const NewestDays& newest);
  // A database whose table could not be read: it is taken for one that needs everything (its
  // own run tells what is wrong with it).
  void AddUnreadable() { everything_ = true; }
  RiksbankPlan Finish() const;

 private:
  struct Held {
    CivilDate oldest;
    int databases = 0;
  };
  CivilDate today_;
  bool everything_;
  int databases_ = 0;
  std::map<std::string, Held, std::less<>> held_;
};

}  // namespace zelkor
