/*
 * Tests the readers in host_values over every kind a database may hand back, from texts, dates
 * with and without a time of day, integers and exact decimals to null and an empty value. Each
 * test walks a table of cases and checks every reader against the expected result for that kind,
 * so a new kind is covered by adding one row.
 */
#include "cli/host_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelkor::cli {
namespace {

// Dereferences the parse without a check, so it is only given texts that are decimals.
Currency Decimal(const char* text) { return *Currency::ParseDecimal(text); }

// A date without a time of day; the cases add a time of day to it with WithTime.
const Date kSept18 = *Date::FromCivil(2026, 9, 18);

// PostgreSQL hands back dates, SQLite the text it keeps; both show as year-month-day.
TEST(HostValues, TextsAndDaysOfEachKind) {
  // Each case pairs a value with what TextValue and DayValue must give; "" marks the kinds each
  // reader turns away.
  const struct {
    HostValue value;
    const char* text;
    const char* day;
  } cases[] = {
      {HostValue("USD"), "USD", "USD"},
      {HostValue("2026-09-18"), "2026-09-18", "2026-09-18"},
      {HostValue(kSept18), "2026-09-18", "2026-09-18"},
      {HostValue(kSept18.WithTime(14, 30, 0)), "2026-09-18 14:30:00", "2026-09-18"},
      {HostValue(int64_t{12}), "12", ""},
      {HostValue(Decimal("895.47")), "895.47", ""},
      {HostValue(HostValue::Null{}), "", ""},
      {HostValue(), "", ""},
  };
  for (const auto& c : cases) {
    // Labels a failure with the expected text; the null and empty cases both show an empty label.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextValue(c.value), c.text);
    EXPECT_EQ(DayValue(c.value), c.day);
  }
}

// The count column shows the 32-bit limit: 5000000000 as an integer is kept, the same number as a
// decimal becomes 0, and 895.47 rounds down to 895 while 8.9475 rounds up to 9.
TEST(HostValues, AmountsAndCountsOfEachKind) {
  const struct {
    HostValue value;
    Currency amount;
    int64_t count;
  } cases[] = {
      {HostValue(int64_t{100}), Decimal("100"), 100},
      {HostValue(int64_t{5'000'000'000}), Decimal("5000000000"), 5'000'000'000},  // as it is
      {HostValue(Decimal("895.47")), Decimal("895.47"), 895},
      {HostValue(Decimal("3000000000")), Decimal("3000000000"), 0},  // beyond 32 bits
      {HostValue(0.1), Decimal("0.1"), 0},
      {HostValue("8.9475"), Decimal("8.9475"), 9},
      {HostValue("USD"), Currency(), 0},
      {HostValue(HostValue::Null{}), Currency(), 0},
      {HostValue(), Currency(), 0},
  };
  for (const auto& c : cases) {
    // The cases whose expected amount is Currency() share one label, so a failure among them is
    // told apart only by the checked values.
    SCOPED_TRACE(c.amount.ToText());
    EXPECT_EQ(AmountValue(c.value), c.amount);
    EXPECT_EQ(CountValue(c.value), c.count);
  }
}

TEST(HostValues, NumbersOfEachKindAndNaNForWhatIsNone) {
  // Exact equality of doubles holds here because each value reaches the same double as the literal
  // it is compared with.
  EXPECT_EQ(NumberValue(HostValue(95.74)), 95.74);
  EXPECT_EQ(NumberValue(HostValue(Decimal("8.9475"))), 8.9475);
  EXPECT_EQ(NumberValue(HostValue(int64_t{-3})), -3);
  EXPECT_EQ(NumberValue(HostValue("9873.9")), 9873.9);
  EXPECT_EQ(NumberValue(HostValue("1e3")), 1000);
  // A date is no number, so it joins null, the empty value and a non-number text in giving NaN.
  for (const HostValue& none :
       {HostValue("USD"), HostValue(HostValue::Null{}), HostValue(), HostValue(kSept18)}) {
    EXPECT_TRUE(std::isnan(NumberValue(none)));
  }
}

}  // namespace
}  // namespace zelkor::cli
