#include "core/feeds/swedish/riksbank_series.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

Date RiksbankDay(int year, int month, int day) { return *Date::FromCivil(year, month, day); }

TEST(RiksbankSeries, OnlyTheMidRatesOfCurrenciesNameACode) {
  const struct {
    const char* id;
    std::optional<std::string> code;
  } cases[] = {
      {"SEKEURPMI", "EUR"},         {"SEKJPYPMI", "JPY"},         {"SEKeurPMI", std::nullopt},
      {"SEKEU1PMI", std::nullopt},  {"SEKEURPMI ", std::nullopt}, {"SECBREPOEFF", std::nullopt},
      {"SEKEURBUY", std::nullopt},  {"SEKEUROPMI", std::nullopt}, {"", std::nullopt},
      {"SEK%_\\PMI", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrencyOfSeries(c.id), c.code) << c.id;
}

// The rate for the currency's units from the number's digits: four decimals, half to even,
// and for every currency of the bank's list within 0.1 % of the rate for one unit.
TEST(RiksbankSeries, RatesForTheirUnitsFromTheDigits) {
  const struct {
    const char* text;
    int units;
    std::optional<int64_t> scaled;
  } cases[] = {
      {"10.9805", 1, 109805},
      {"0.06823", 100, 68230},
      {"0.000585", 100, 585},
      {"0.0002185", 1, 2},
      {"0.00021850", 1, 2},
      {"0.00021851", 1, 2},
      {"0.00021850001", 1, 2},
      {"0.00022", 1, 2},
      {"0.00025", 1, 2},
      {"0.00035", 1, 4},
      {"6.823E-2", 100, 68230},
      {"6.823e+1", 1, 682300},
      {"1e2", 100, 100000000},
      {"0", 1, std::nullopt},
      {"-10.5", 1, std::nullopt},
      {"10,5", 1, std::nullopt},
      {"", 1, std::nullopt},
      {"1e", 1, std::nullopt},
      {"1e2e3", 1, std::nullopt},
      {"1e99999", 1, std::nullopt},
      {"1e2147483647", 100, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Currency> rate = RateForUnits(c.text, c.units);
    ASSERT_EQ(rate.has_value(), c.scaled.has_value());
    if (rate) EXPECT_EQ(rate->scaled(), *c.scaled);
  }
  EXPECT_EQ(UnitsOfCurrency("JPY"), 100);
  EXPECT_EQ(UnitsOfCurrency("IDR"), 100);
  EXPECT_EQ(UnitsOfCurrency("KRW"), 100);
  EXPECT_EQ(UnitsOfCurrency("HUF"), 100);
  EXPECT_EQ(UnitsOfCurrency("EUR"), 1);
  EXPECT_EQ(UnitsOfCurrency("USD"), 1);
  // SEK a unit, about the lowest each has been in recent years.
  const struct {
    const char* code;
    double rate;
  } lows[] = {{"IDR", 0.00055}, {"KRW", 0.0065}, {"HUF", 0.025}, {"JPY", 0.058}, {"ISK", 0.07},
              {"INR", 0.10},    {"PHP", 0.16},   {"THB", 0.27},  {"CZK", 0.40},  {"NOK", 0.85},
              {"DKK", 1.40},    {"CNY", 1.30},   {"HKD", 1.20},  {"BRL", 1.60},  {"TRY", 0.22},
              {"ZAR", 0.50},    {"MXN", 0.48},   {"EUR", 10.5}};
  for (const auto& low : lows) {
    const int units = UnitsOfCurrency(low.code);
    const double stored = 0.00005 / (low.rate * units);  // the most four decimals lose
    EXPECT_LT(stored, 0.001) << low.code << " per " << units;
  }
}

// What a run asks, as the databases' newest stored days and the bank's answers decide it.
class RiksbankPlanTest : public ::testing::Test {
 protected:
  static constexpr CivilDate kToday{2026, 12, 14};
  std::vector<RiksbankLatest> latest_ = {
      {"SEKEURPMI", {2026, 12, 11}}, {"SEKUSDPMI", {2026, 12, 11}}, {"SEKBGNPMI", {2025, 12, 30}},
      {"SEKRUBPMI", {2022, 3, 1}},   {"SEKJPYPMI", {2026, 12, 11}}, {"SEKX12PMI", {2026, 12, 11}},
  };
  static std::string Text(const std::vector<SeriesRequest>& requests) {
    std::string text;
    for (const SeriesRequest& r : requests)
      text += r.series_id + " " + std::to_string(r.from.year) + "-" + std::to_string(r.from.month) +
              "-" + std::to_string(r.from.day) + "; ";
    return text;
  }
};

TEST_F(RiksbankPlanTest, AnEmptyOrUnreadableDatabaseOrFullAsksForEverything) {
  const NewestDays current = {{"EUR", RiksbankDay(2026, 12, 11)}};
  RiksbankPlanner empty(kToday, false);
  empty.Add(current);
  empty.Add({});
  EXPECT_TRUE(empty.Finish().everything);
  RiksbankPlanner unreadable(kToday, false);
  unreadable.Add(current);
  unreadable.AddUnreadable();
  EXPECT_TRUE(unreadable.Finish().everything);
  RiksbankPlanner full(kToday, true);
  full.Add(current);
  EXPECT_TRUE(full.Finish().everything);
  RiksbankPlanner none(kToday, false);
  EXPECT_TRUE(none.Finish().everything);

  // The list: group 130's currencies, but not one closed before the three years.
  const RiksbankPlan plan = full.Finish();
  EXPECT_EQ(plan.three_year_start, (CivilDate{2023, 12, 14}));
  const std::vector<RiksbankSeries> series = {
      {"SEKEURPMI", 130, false, CivilDate{2026, 12, 11}},
      {"SEKBGNPMI", 130, true, CivilDate{2025, 12, 31}},
      {"SEKRUBPMI", 130, true, CivilDate{2022, 3, 1}},
      {"SECBREPOEFF", 2, false, CivilDate{2026, 12, 11}},
      {"SEKUSDPMI", 131, false, CivilDate{2026, 12, 11}},
      {"SEKX12PMI", 130, false, CivilDate{2026, 12, 11}},
  };
  EXPECT_EQ(Text(plan.FirstRunRequests(series)), "SEKEURPMI 2023-12-14; SEKBGNPMI 2023-12-14; ");
}

TEST_F(RiksbankPlanTest, ACurrentTableAsksOnlyForTheSeriesBehindFromTheOldestNewestDay) {
  RiksbankPlanner planner(kToday, false);
  planner.Add({{"EUR", RiksbankDay(2026, 12, 11)},
               {"USD", RiksbankDay(2026, 12, 4)},
               {"BGN", RiksbankDay(2025, 12, 30)},
               {"RUB", RiksbankDay(2022, 3, 1)}});
  // A second database a day behind on the euro, without the yen, and without the lev.
  planner.Add({{"EUR", RiksbankDay(2026, 12, 10)},
               {"USD", RiksbankDay(2026, 12, 11)},
               {"RUB", RiksbankDay(2022, 3, 1)},
               {"JPY", RiksbankDay(2026, 12, 11)}});
  const RiksbankPlan plan = planner.Finish();
  ASSERT_FALSE(plan.everything);
  // JPY, which the first database lacks, and BGN, which the second lacks: the three years; the
  // rouble's newest day is before them and it is not asked again.
  EXPECT_EQ(Text(plan.CatchUpRequests(latest_)),
            "SEKEURPMI 2026-12-10; SEKUSDPMI 2026-12-4; SEKBGNPMI 2023-12-14; "
            "SEKJPYPMI 2023-12-14; ");

  RiksbankPlanner current(kToday, false);
  current.Add({{"EUR", RiksbankDay(2026, 12, 11)},
               {"USD", RiksbankDay(2026, 12, 11)},
               {"JPY", RiksbankDay(2026, 12, 11)},
               {"BGN", RiksbankDay(2025, 12, 30)}});
  EXPECT_EQ(Text(current.Finish().CatchUpRequests(latest_)), "");
}

// The newest observation alone brings a series up when no Swedish bank day lies between it and
// the newest stored day (a weekend, Epiphany); else the series is asked.
TEST_F(RiksbankPlanTest, TheNewestObservationIsTakenWhenItIsAllThatIsMissing) {
  RiksbankPlanner planner({2027, 1, 11}, false);
  planner.Add({{"EUR", RiksbankDay(2027, 1, 8)},    // Friday: Monday's is the next bank day
               {"USD", RiksbankDay(2027, 1, 5)},    // Tuesday: Epiphany, then Thursday's
               {"JPY", RiksbankDay(2027, 1, 7)},    // Thursday: Friday's is missing too
               {"NOK", RiksbankDay(2027, 1, 8)}});  // the answer has no number for it
  const std::vector<RiksbankLatest> latest = {{"SEKEURPMI", {2027, 1, 11}, "11.02"},
                                              {"SEKUSDPMI", {2027, 1, 7}, "10.1"},
                                              {"SEKJPYPMI", {2027, 1, 11}, "0.0681"},
                                              {"SEKNOKPMI", {2027, 1, 11}, ""}};
  std::vector<RiksbankLatest> taken;
  EXPECT_EQ(Text(planner.Finish().CatchUpRequests(latest, &taken)),
            "SEKJPYPMI 2027-1-7; SEKNOKPMI 2027-1-8; ");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].id, "SEKEURPMI");
  EXPECT_EQ(taken[1].id, "SEKUSDPMI");
}

}  // namespace
}  // namespace zelkor
