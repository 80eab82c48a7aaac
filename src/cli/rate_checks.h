#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "db/row_query.h"

namespace zelkor::cli {

// What the checks of the daily-rate table let pass.
struct RateCheckLimits {
  // A move of the rate per unit from one stored day of a currency to the next beyond this many
  // percent, either way. Day-to-day moves of the major currencies stay under 2-3 %; the largest
  // closes of the last decades (the franc set free in 2015, the lira in 2021) were 15-25 %, and
  // exotic currencies in a crisis pass 10 % now and then. A unit of 100 read as 1 is a move of
  // 9900 % or -99 %, a misplaced decimal one of 900 % or -90 %. At 10 % such errors are always
  // caught, a normal day never is, and the few real moves beyond it deserve a look anyway.
  double max_move_percent = 10;
  // A currency whose newest day is more than this many days behind the table's newest day,
  // counting the days the table holds rates for (the feed's business days, its holidays left
  // out). One skipped fixing happens; a fourth day in a row without a rate is a series that
  // stopped.
  int max_lag_days = 3;
};

// In the order findings of one day are listed: a change of factor explains the move after it.
enum class RateCheck { kFactor, kMove, kRateNotPositive, kLagging };

// One finding of the checks.
struct RateFinding {
  RateCheck check = RateCheck::kFactor;
  std::string currency;
  std::string day;  // YYYY-MM-DD: the day found; for kLagging the currency's newest day
  double rate = 0;
  double factor = 0;
  // kMove and kFactor: the currency's stored day before.
  std::string previous_day;
  double previous_rate = 0;
  double previous_factor = 0;
  double move_percent = 0;  // kMove: change of the rate per unit, in percent
  // kLagging: the table's newest day and the number of the table's days after the currency's.
  std::string table_newest_day;
  int days_behind = 0;

  friend bool operator==(const RateFinding&, const RateFinding&) = default;
};

// Runs the checks over c..valuta_dag with two queries; the work is done by the database
// (window functions), only the findings come back. Ordered by currency, day and check. Throws
// Failure when the database refuses a query or the limits are out of range.
std::vector<RateFinding> CheckRates(RowQuery& db, const RateCheckLimits& limits);

// "move", "factor", "rate-not-positive", "lagging".
const char* RateCheckName(RateCheck check);
// The finding as one line of text: currency, day, what and the values.
std::string FindingText(const RateFinding& finding, const RateCheckLimits& limits);
// The findings as a JSON array of objects, one per finding.
nlohmann::ordered_json FindingsList(const std::vector<RateFinding>& findings);

// A rate as the system writes amounts: at most four decimals, no trailing zeros.
std::string RateText(double value);

}  // namespace zelkor::cli
