/*
 * Tests Date's serial-day arithmetic: fixed serials against calendar days in both directions, and
 * a round trip over four centuries. It also covers the carrying rules and year limits of
 * Date::Serial and FromCivil's strict checks. It checks how the time of day sits in the fraction
 * on both sides of the zero date.
 */
#include "core/base/date.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

// Serial 60 is 28 February 1900 and 61 is 1 March, since the proleptic Gregorian calendar has no
// 29 February 1900; -657434 and 2958465 are the first and last days in Date's years.
TEST(DateCivil, KnownSerialsBothWays) {
  const struct {
    int64_t serial;
    CivilDate civil;
  } cases[] = {
      {0, {1899, 12, 30}},    {1, {1899, 12, 31}},    {2, {1900, 1, 1}},
      {-1, {1899, 12, 29}},   {60, {1900, 2, 28}},    {61, {1900, 3, 1}},  // no 29 February 1900
      {25569, {1970, 1, 1}},  {36526, {2000, 1, 1}},  {36585, {2000, 2, 29}},
      {44092, {2020, 9, 18}}, {-657434, {100, 1, 1}}, {2958465, {9999, 12, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(DaysFromCivil(c.civil.year, c.civil.month, c.civil.day), c.serial);
    EXPECT_EQ(CivilFromDays(c.serial), c.civil);
    EXPECT_EQ(Date::FromSerial(static_cast<double>(c.serial)).Civil(), c.civil);
  }
}

// Four hundred years are one full leap cycle, so the span takes in 1800, 1900 and 2100, which are
// not leap years, and 2000, which is.
TEST(DateCivil, RoundTripsEveryDayOfFourCenturies) {
  for (int64_t days = DaysFromCivil(1800, 1, 1); days < DaysFromCivil(2200, 1, 1); ++days) {
    CivilDate civil = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(civil.year, civil.month, civil.day), days);
  }
}

// Worked carries: (2021, 2, 30) counts 29 days on from 1 February and passes February's 28 days to
// 2 March. (2020, 1, -1) lands two days before 1 January, on 30 December 2019. Month -11 is month
// index -12, one year back to January 2019.
TEST(DateSerial, CarriesLikeADateSerialFunction) {
  const struct {
    int year, month, day;
    CivilDate expected;
  } cases[] = {
      {2020, 2, 30, {2020, 3, 1}},  {2021, 2, 30, {2021, 3, 2}},   {2020, 9, 31, {2020, 10, 1}},
      {2020, 12, 32, {2021, 1, 1}}, {2020, 13, 1, {2021, 1, 1}},   {2020, 0, 10, {2019, 12, 10}},
      {2020, 3, 0, {2020, 2, 29}},  {2020, 1, -1, {2019, 12, 30}}, {2020, -11, 1, {2019, 1, 1}},
      {2020, 25, 1, {2022, 1, 1}},  {2019, 2, 29, {2019, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
    std::optional<Date> date = Date::Serial(c.year, c.month, c.day);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->Civil(), c.expected);
    EXPECT_EQ(date->SecondsOfDay(), 0);
  }
}

TEST(DateSerial, OutsideYears100To9999IsNoDate) {
  EXPECT_FALSE(Date::Serial(99, 12, 31));
  // The range check applies after the carry, so an impossible day in year 99 can still name 1
  // January 100.
  EXPECT_TRUE(Date::Serial(99, 12, 32));  // carries into 100
  EXPECT_TRUE(Date::Serial(9999, 12, 31));
  EXPECT_FALSE(Date::Serial(9999, 12, 32));
  EXPECT_FALSE(Date::Serial(10000, 1, 1));
  EXPECT_FALSE(Date::Serial(2020, 1, 2147483647));
  EXPECT_FALSE(Date::Serial(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1));
  EXPECT_FALSE(Date::Serial(2147483647, 2147483647, 2147483647));
}

TEST(DateFromCivil, AcceptsOnlyRealDays) {
  EXPECT_TRUE(Date::FromCivil(2020, 2, 29));
  EXPECT_FALSE(Date::FromCivil(2021, 2, 29));
  EXPECT_FALSE(Date::FromCivil(1900, 2, 29));
  EXPECT_TRUE(Date::FromCivil(2000, 2, 29));
  EXPECT_FALSE(Date::FromCivil(2020, 9, 31));
  EXPECT_FALSE(Date::FromCivil(2020, 13, 1));
  EXPECT_FALSE(Date::FromCivil(2020, 0, 1));
  EXPECT_FALSE(Date::FromCivil(2020, 1, 0));
  EXPECT_FALSE(Date::FromCivil(99, 1, 1));
  EXPECT_FALSE(Date::FromCivil(10000, 1, 1));
}

TEST(DateTime, TimeIsTheFractionOnEitherSideOfTheZeroDate) {
  Date afternoon = Date::FromCivil(2020, 9, 18)->WithTime(14, 30, 0);
  EXPECT_DOUBLE_EQ(afternoon.serial(), 44092.0 + 14.5 / 24);
  EXPECT_EQ(afternoon.Civil(), (CivilDate{2020, 9, 18}));
  EXPECT_EQ(afternoon.SecondsOfDay(), 14 * 3600 + 30 * 60);
  EXPECT_EQ(afternoon.DateOnly(), *Date::FromCivil(2020, 9, 18));

  // Before the zero date the integer part is the day and the fraction still the time.
  Date early = Date::FromCivil(1899, 12, 29)->WithTime(6, 0, 0);
  // The day -1 with six hours is stored as -1 minus 0.25, the fraction taken away from the
  // negative day rather than added.
  EXPECT_DOUBLE_EQ(early.serial(), -1.25);
  EXPECT_EQ(early.Civil(), (CivilDate{1899, 12, 29}));
  EXPECT_EQ(early.SecondsOfDay(), 6 * 3600);

  Date last_second = Date::FromCivil(2020, 9, 18)->WithTime(23, 59, 59);
  EXPECT_EQ(last_second.Civil(), (CivilDate{2020, 9, 18}));
  EXPECT_EQ(last_second.SecondsOfDay(), 86399);
  // A hair below midnight rounds to the next day, not to second 86400.
  Date almost = Date::FromSerial(44092.9999999999);
  // 0.9999999999 of a day is 86399.99999 seconds, which rounds to 86400 and is carried into the
  // following day with 0 seconds left.
  EXPECT_EQ(almost.Civil(), (CivilDate{2020, 9, 19}));
  EXPECT_EQ(almost.SecondsOfDay(), 0);
}

}  // namespace
}  // namespace zelkor
