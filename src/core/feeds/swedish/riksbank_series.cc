#include "core/feeds/swedish/riksbank_series.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/base/publication_calendar.h"

namespace zelkor {

namespace {

// Currencies stored per 100 units: Swedish banks quote DKK, NOK and JPY so, and the rest are
// worth less than a tenth of a krona a unit, where four decimals of a rate per unit would lose
// more than 0.1 % of it (IDR, a few hundredths of an öre a unit, still has its rate per 100 to
// within 0.1 %).
constexpr std::array<std::string_view, 20> kPerHundred = {
    "ARS", "CLP", "COP", "CZK", "DKK", "HUF", "IDR", "INR", "ISK", "JPY",
    "KRW", "KZT", "NOK", "PHP", "PKR", "RUB", "THB", "TWD", "UAH", "VND"};

int64_t SeriesDayNumber(CivilDate day) { return DaysFromCivil(day.year, day.month, day.day); }

// Whether no Swedish bank day lies strictly between two days.
bool NoBankDayBetween(CivilDate stored, CivilDate newest) {
  for (int64_t day = SeriesDayNumber(stored) + 1; day < SeriesDayNumber(newest); ++day) {
    if (IsPublicationDay(PublishingBank::kRiksbank, day)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CurrencyOfSeries(std::string_view series_id) {
  if (series_id.size() != 9 || series_id.substr(0, 3) != "SEK" || series_id.substr(6) != "PMI")
    return std::nullopt;
  const std::string_view code = series_id.substr(3, 3);
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return std::nullopt;
  return std::string(code);
}

int UnitsOfCurrency(std::string_view code) {
  return std::find(kPerHundred.begin(), kPerHundred.end(), code) != kPerHundred.end() ? 100 : 1;
}

std::optional<Currency> RateForUnits(std::string_view number_text, int units) {
  // The units move the decimal point: the exponent grows by their digits.
  int shift = 0;
  for (int rest = units; rest > 1; rest /= 10) ++shift;
  std::string_view mantissa = number_text;
  int exponent = 0;
  if (const size_t e = number_text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = number_text.substr(0, e);
    std::string_view digits = number_text.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (digits.empty() || read.ec != std::errc() || read.ptr != digits.data() + digits.size())
      return std::nullopt;
    // No rate has so many digits; the bound keeps the sum below from overflowing.
    if (exponent > 400 || exponent < -400) return std::nullopt;
  }
  if (mantissa.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const std::optional<Currency> rate =
      Currency::ParseDecimal(std::string(mantissa) + "e" + std::to_string(exponent + shift));
  if (!rate || rate->scaled() <= 0) return std::nullopt;
  return rate;
}

std::vector<SeriesRequest> RiksbankPlan::FirstRunRequests(
    const std::vector<RiksbankSeries>& series) const {
  std::vector<SeriesRequest> requests;
  for (const RiksbankSeries& one : series) {
    const std::optional<std::string> code = CurrencyOfSeries(one.id);
    if (one.group != kRiksbankCurrencyGroup || !code) continue;
    // A series that stopped before the three years has nothing to give them.
    if (one.closed && one.last_day &&
        SeriesDayNumber(*one.last_day) < SeriesDayNumber(three_year_start))
      continue;
    requests.push_back({one.id, *code, three_year_start});
  }
  return requests;
}

std::vector<SeriesRequest> RiksbankPlan::CatchUpRequests(const std::vector<RiksbankLatest>& latest,
                                                         std::vector<RiksbankLatest>* taken) const {
  std::vector<SeriesRequest> requests;
  for (const RiksbankLatest& one : latest) {
    const std::optional<std::string> code = CurrencyOfSeries(one.id);
    if (!code) continue;
    const auto held = held_from.find(*code);
    if (held == held_from.end()) {
      if (SeriesDayNumber(one.day) >= SeriesDayNumber(three_year_start))
        requests.push_back({one.id, *code, three_year_start});
    } else if (SeriesDayNumber(one.day) > SeriesDayNumber(held->second)) {
      if (taken && !one.value.empty() && NoBankDayBetween(held->second, one.day)) {
        taken->push_back(one);
      } else {
        requests.push_back({one.id, *code, held->second});
      }
    }
  }
  return requests;
}

RiksbankPlanner::RiksbankPlanner(CivilDate today, bool everything)
    : today_(today), everything_(everything) {}

void RiksbankPlanner::Add(const NewestDays& newest) {
  ++databases_;
  if (newest.empty()) everything_ = true;
  for (const auto& [code, date] : newest) {
    const CivilDate day = date.Civil();
    auto [held, added] = held_.try_emplace(code, Held{day, 0});
    if (!added && SeriesDayNumber(day) < SeriesDayNumber(held->second.oldest))
      held->second.oldest = day;
    ++held->second.databases;
  }
}

RiksbankPlan RiksbankPlanner::Finish() const {
  RiksbankPlan plan;
  plan.today = today_;
  plan.three_year_start = ThreeYearStart(today_);
  plan.everything = everything_ || databases_ == 0;
  for (const auto& [code, held] : held_) {
    // Older than the three years: the whole range is asked either way.
    if (held.databases == databases_ &&
        SeriesDayNumber(held.oldest) >= SeriesDayNumber(plan.three_year_start))
      plan.held_from.emplace(code, held.oldest);
  }
  return plan;
}

}  // namespace zelkor
