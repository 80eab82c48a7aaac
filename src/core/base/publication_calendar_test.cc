#include "core/base/publication_calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zelkor {
namespace {

int64_t DayNumber(int year, int month, int day) { return DaysFromCivil(year, month, day); }

Date Instant(int year, int month, int day, int hours, int minutes, int seconds = 0) {
  return Date::FromCivil(year, month, day)->WithTime(hours, minutes, seconds);
}

std::string IsoDay(int64_t day) {
  const CivilDate civil = CivilFromDays(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
  return text;
}

// The weekdays of a year on which the bank publishes no rates.
std::vector<std::string> ClosedWeekdays(PublishingBank bank, int year) {
  std::vector<std::string> closed;
  for (int64_t day = DayNumber(year, 1, 1); day < DayNumber(year + 1, 1, 1); ++day) {
    const bool weekend = (day - 1) % 7 == 0 || (day - 1) % 7 == 6;
    if (!weekend && !IsPublicationDay(bank, day)) closed.push_back(IsoDay(day));
  }
  return closed;
}

TEST(PublicationCalendar, FeedsNameTheirBanks) {
  EXPECT_EQ(BankOfFeed("nok"), PublishingBank::kNorgesBank);
  EXPECT_EQ(BankOfFeed("dk"), PublishingBank::kDanmarksNationalbank);
  EXPECT_EQ(BankOfFeed("se"), PublishingBank::kRiksbank);
  EXPECT_EQ(BankOfFeed("ecb"), PublishingBank::kEuropeanCentralBank);
  for (const char* other : {"", "NOK", "no", "dkk", "nok ", "ECB", "eur", "SE", "sek"})
    EXPECT_EQ(BankOfFeed(other), std::nullopt);
}

TEST(PublicationCalendar, EasterByTheComputus) {
  const CivilDate cases[] = {
      {1900, 4, 15}, {1943, 4, 25}, {2000, 4, 23}, {2008, 3, 23}, {2026, 4, 5},
      {2027, 3, 28}, {2028, 4, 16}, {2038, 4, 25}, {2100, 3, 28}, {2199, 4, 14},
  };
  for (const CivilDate& easter : cases) EXPECT_EQ(EasterSunday(easter.year), easter);
  // Every year of the range: a Sunday from 22 March to 25 April.
  for (int year = 1900; year <= 2199; ++year) {
    const CivilDate easter = EasterSunday(year);
    const int64_t day = DayNumber(year, easter.month, easter.day);
    SCOPED_TRACE(IsoDay(day));
    EXPECT_EQ((day - 1) % 7, 0) << "not a Sunday";  // day 1, 31 December 1899, was a Sunday
    EXPECT_GE(day, DayNumber(year, 3, 22));
    EXPECT_LE(day, DayNumber(year, 4, 25));
  }
}

TEST(PublicationCalendar, PublicationDaysOfBothBanks) {
  const struct {
    CivilDate day;
    bool norway;
    bool denmark;
  } cases[] = {
      {{2026, 1, 1}, false, false},    // New Year's Day
      {{2026, 1, 2}, true, true},      //
      {{2026, 4, 1}, true, true},      // the Wednesday before Easter
      {{2026, 4, 2}, false, false},    // Maundy Thursday
      {{2026, 4, 3}, false, false},    // Good Friday
      {{2026, 4, 6}, false, false},    // Easter Monday
      {{2026, 4, 7}, true, true},      //
      {{2026, 5, 1}, false, false},    // a Friday
      {{2026, 5, 14}, false, false},   // Ascension Day
      {{2026, 5, 15}, true, false},    // the Friday after it
      {{2026, 5, 25}, false, false},   // Whit Monday
      {{2026, 5, 26}, true, true},     //
      {{2026, 6, 5}, true, false},     // Constitution Day, a Friday
      {{2026, 12, 23}, true, true},    //
      {{2026, 12, 24}, false, false},  // a Thursday
      {{2026, 12, 25}, false, false},  //
      {{2026, 12, 28}, true, true},    //
      {{2026, 12, 31}, true, false},   // a Thursday
      {{2027, 1, 1}, false, false},    //
      {{2027, 3, 25}, false, false},   // Maundy Thursday
      {{2027, 3, 26}, false, false},   // Good Friday
      {{2027, 3, 29}, false, false},   // Easter Monday
      {{2027, 3, 30}, true, true},     //
      {{2027, 5, 6}, false, false},    // Ascension Day
      {{2027, 5, 7}, true, false},     // the Friday after it
      {{2027, 5, 17}, false, false},   // Whit Monday and 17 May
      {{2027, 12, 24}, false, false},  // a Friday
      {{2027, 12, 27}, true, true},    //
      {{2027, 12, 31}, true, false},   // a Friday
      {{2029, 5, 17}, false, true},    // 17 May, a Thursday
      {{2026, 12, 12}, false, false},  // a Saturday
      {{2026, 12, 13}, false, false},  // a Sunday
      {{2026, 12, 7}, true, true},     // an ordinary week, Monday to Friday
      {{2026, 12, 8}, true, true},     //
      {{2026, 12, 9}, true, true},     //
      {{2026, 12, 10}, true, true},    //
      {{2026, 12, 11}, true, true},    //
  };
  for (const auto& c : cases) {
    const int64_t day = DayNumber(c.day.year, c.day.month, c.day.day);
    SCOPED_TRACE(IsoDay(day));
    EXPECT_EQ(IsPublicationDay(PublishingBank::kNorgesBank, day), c.norway);
    EXPECT_EQ(IsPublicationDay(PublishingBank::kDanmarksNationalbank, day), c.denmark);
  }
}

// The Danish bank's own lists of its closing days, less those on a weekend: the weekdays of
// the year without rates must be exactly these.
TEST(PublicationCalendar, DanishClosingDaysAsTheBankListsThem) {
  const struct {
    int year;
    std::vector<std::string> closed;
  } years[] = {
      {2026,
       {"2026-01-01", "2026-04-02", "2026-04-03", "2026-04-06", "2026-05-01", "2026-05-14",
        "2026-05-15", "2026-05-25", "2026-06-05", "2026-12-24", "2026-12-25", "2026-12-31"}},
      {2027,
       {"2027-01-01", "2027-03-25", "2027-03-26", "2027-03-29", "2027-05-06", "2027-05-07",
        "2027-05-17", "2027-12-24", "2027-12-31"}},
  };
  for (const auto& year : years) {
    EXPECT_EQ(ClosedWeekdays(PublishingBank::kDanmarksNationalbank, year.year), year.closed);
  }
}

// The Riksbank's weekdays without rates: its own holidays (Epiphany, National Day when it is a
// weekday, Midsummer Eve on the Friday from 19 to 25 June, New Year's Eve), and not Maundy
// Thursday, Whit Monday or the Friday after Ascension, which close the other two banks.
TEST(PublicationCalendar, SwedishBankDaysAsTheRiksbankKeepsThem) {
  const struct {
    int year;
    std::vector<std::string> closed;
  } years[] = {
      {2026,
       {"2026-01-01", "2026-01-06", "2026-04-03", "2026-04-06", "2026-05-01", "2026-05-14",
        "2026-06-19", "2026-12-24", "2026-12-25", "2026-12-31"}},
      {2027,
       {"2027-01-01", "2027-01-06", "2027-03-26", "2027-03-29", "2027-05-06", "2027-06-25",
        "2027-12-24", "2027-12-31"}},
      {2028,
       {"2028-01-06", "2028-04-14", "2028-04-17", "2028-05-01", "2028-05-25", "2028-06-06",
        "2028-06-23", "2028-12-25", "2028-12-26"}},
  };
  for (const auto& year : years) {
    std::vector<std::string> closed;
    for (int64_t day = DayNumber(year.year, 1, 1); day < DayNumber(year.year + 1, 1, 1); ++day) {
      const bool weekend = (day - 1) % 7 == 0 || (day - 1) % 7 == 6;
      if (!weekend && !IsPublicationDay(PublishingBank::kRiksbank, day))
        closed.push_back(IsoDay(day));
    }
    EXPECT_EQ(closed, year.closed);
  }
  // Due from 17:00 Swedish time: before it the newest day is the bank day before; Midsummer
  // Eve and the weekend after it carry Thursday's rates.
  const struct {
    Date utc;
    CivilDate newest;
  } instants[] = {
      {Instant(2026, 12, 14, 15, 59), {2026, 12, 11}},  // 16:59 in Stockholm, a Monday
      {Instant(2026, 12, 14, 16, 0), {2026, 12, 14}},   // 17:00
      {Instant(2026, 6, 22, 10, 0), {2026, 6, 18}},     // the Monday after Midsummer Eve
      {Instant(2027, 1, 6, 18, 0), {2027, 1, 5}},       // Epiphany
      {Instant(2026, 4, 2, 16, 0), {2026, 4, 2}},       // Maundy Thursday, 18:00 CEST
  };
  for (const auto& c : instants) {
    SCOPED_TRACE(IsoDay(static_cast<int64_t>(c.utc.DateOnly().serial())));
    EXPECT_EQ(CivilFromDays(NewestPublicationDay(PublishingBank::kRiksbank, c.utc)), c.newest);
  }
}

TEST(PublicationCalendar, SummerTimeFromTheLastSundaysOfMarchAndOctober) {
  const struct {
    Date utc;
    Date local;
  } cases[] = {
      {Instant(2026, 1, 15, 12, 0), Instant(2026, 1, 15, 13, 0)},
      {Instant(2026, 3, 29, 0, 59, 59), Instant(2026, 3, 29, 1, 59, 59)},
      {Instant(2026, 3, 29, 1, 0), Instant(2026, 3, 29, 3, 0)},
      {Instant(2026, 7, 1, 22, 30), Instant(2026, 7, 2, 0, 30)},
      {Instant(2026, 10, 25, 0, 59, 59), Instant(2026, 10, 25, 2, 59, 59)},
      {Instant(2026, 10, 25, 1, 0), Instant(2026, 10, 25, 2, 0)},
      {Instant(2026, 12, 31, 23, 30), Instant(2027, 1, 1, 0, 30)},
      {Instant(2027, 3, 28, 0, 59, 59), Instant(2027, 3, 28, 1, 59, 59)},  // Easter Sunday
      {Instant(2027, 3, 28, 1, 0), Instant(2027, 3, 28, 3, 0)},
      {Instant(2027, 10, 31, 0, 59, 59), Instant(2027, 10, 31, 2, 59, 59)},
      {Instant(2027, 10, 31, 1, 0), Instant(2027, 10, 31, 2, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc.serial());
    const Date local = BankLocalTime(c.utc);
    EXPECT_EQ(local.Civil(), c.local.Civil());
    EXPECT_EQ(local.SecondsOfDay(), c.local.SecondsOfDay());
  }
}

TEST(PublicationCalendar, NewestPublicationFromFiveInTheAfternoonLocalTime) {
  const struct {
    Date utc;
    CivilDate norway;
    CivilDate denmark;
  } cases[] = {
      // A Monday in winter: due from 16:00 UTC; before, Friday's.
      {Instant(2026, 12, 14, 15, 59, 59), {2026, 12, 11}, {2026, 12, 11}},
      {Instant(2026, 12, 14, 16, 0), {2026, 12, 14}, {2026, 12, 14}},
      // A Wednesday in summer: due from 15:00 UTC.
      {Instant(2026, 6, 10, 14, 59), {2026, 6, 9}, {2026, 6, 9}},
      {Instant(2026, 6, 10, 15, 0), {2026, 6, 10}, {2026, 6, 10}},
      // The morning after Easter Monday: the Wednesday before Maundy Thursday.
      {Instant(2026, 4, 7, 8, 0), {2026, 4, 1}, {2026, 4, 1}},
      // Saturday after Constitution Day; the evening of 31 December, and after midnight.
      {Instant(2026, 6, 6, 12, 0), {2026, 6, 5}, {2026, 6, 4}},
      {Instant(2026, 12, 31, 20, 0), {2026, 12, 31}, {2026, 12, 30}},
      {Instant(2026, 12, 31, 23, 30), {2026, 12, 31}, {2026, 12, 30}},
      // The Friday after Ascension Day.
      {Instant(2026, 5, 15, 18, 0), {2026, 5, 15}, {2026, 5, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(IsoDay(static_cast<int64_t>(c.utc.serial())));
    EXPECT_EQ(CivilFromDays(NewestPublicationDay(PublishingBank::kNorgesBank, c.utc)), c.norway);
    EXPECT_EQ(CivilFromDays(NewestPublicationDay(PublishingBank::kDanmarksNationalbank, c.utc)),
              c.denmark);
  }
}

TEST(PublicationCalendar, BehindCountsPublicationDaysOnly) {
  const struct {
    CivilDate stored;
    CivilDate bank_newest;
    int64_t norway;
    int64_t denmark;
  } cases[] = {
      {{2026, 12, 11}, {2026, 12, 11}, 0, 0},
      {{2026, 12, 14}, {2026, 12, 11}, 0, 0},      // stored ahead of the bank
      {{2026, 12, 11}, {2026, 12, 14}, 1, 1},      // Friday to Monday
      {{2026, 4, 1}, {2026, 4, 7}, 1, 1},          // over Easter
      {{2026, 12, 23}, {2027, 1, 4}, 5, 4},        // over Christmas and New Year
      {{2026, 12, 12}, {2026, 12, 14}, 1, 1},      // a weekend day stored
      {{2025, 12, 31}, {2026, 12, 31}, 252, 249},  // the whole of 2026
  };
  for (const auto& c : cases) {
    const int64_t stored = DayNumber(c.stored.year, c.stored.month, c.stored.day);
    const int64_t newest = DayNumber(c.bank_newest.year, c.bank_newest.month, c.bank_newest.day);
    SCOPED_TRACE(IsoDay(stored) + " to " + IsoDay(newest));
    EXPECT_EQ(PublicationDaysBehind(PublishingBank::kNorgesBank, stored, newest), c.norway);
    EXPECT_EQ(PublicationDaysBehind(PublishingBank::kDanmarksNationalbank, stored, newest),
              c.denmark);
  }
}

// The ECB publishes on TARGET days: where the Nordic banks close for Maundy Thursday, Ascension,
// Whit Monday, 24 and 31 December and their national days, it publishes.
TEST(PublicationCalendar, TargetDaysOfTheEcb) {
  const struct {
    CivilDate day;
    bool published;
  } cases[] = {
      {{2026, 1, 1}, false},    // New Year's Day
      {{2026, 1, 2}, true},     //
      {{2026, 4, 2}, true},     // Maundy Thursday
      {{2026, 4, 3}, false},    // Good Friday
      {{2026, 4, 6}, false},    // Easter Monday
      {{2026, 4, 7}, true},     //
      {{2026, 5, 1}, false},    // a Friday
      {{2026, 5, 14}, true},    // Ascension Day
      {{2026, 5, 15}, true},    // the Friday after it
      {{2026, 5, 25}, true},    // Whit Monday
      {{2026, 6, 5}, true},     // Denmark's Constitution Day
      {{2026, 5, 18}, true},    // the Monday after 17 May
      {{2026, 12, 24}, true},   // Christmas Eve, a Thursday
      {{2026, 12, 25}, false},  //
      {{2026, 12, 26}, false},  // a Saturday
      {{2026, 12, 31}, true},   // New Year's Eve
      {{2025, 12, 26}, false},  // St Stephen's Day, a Friday
      {{2027, 3, 25}, true},    // Maundy Thursday
      {{2027, 3, 26}, false},   // Good Friday
      {{2027, 3, 29}, false},   // Easter Monday
      {{2027, 5, 6}, true},     // Ascension Day
      {{2027, 5, 17}, true},    // Whit Monday and 17 May
      {{2028, 12, 25}, false},  // a Monday
      {{2028, 12, 26}, false},  // a Tuesday
      {{2028, 12, 27}, true},   //
      {{2026, 12, 12}, false},  // a Saturday
      {{2026, 12, 13}, false},  // a Sunday
      {{2026, 12, 14}, true},   //
  };
  for (const auto& c : cases) {
    const int64_t day = DayNumber(c.day.year, c.day.month, c.day.day);
    SCOPED_TRACE(IsoDay(day));
    EXPECT_EQ(IsPublicationDay(PublishingBank::kEuropeanCentralBank, day), c.published);
  }
  // The weekdays of a year without rates are exactly the TARGET closing days.
  const struct {
    int year;
    std::vector<std::string> closed;
  } years[] = {
      {2026, {"2026-01-01", "2026-04-03", "2026-04-06", "2026-05-01", "2026-12-25"}},
      {2028, {"2028-04-14", "2028-04-17", "2028-05-01", "2028-12-25", "2028-12-26"}},
  };
  for (const auto& year : years) {
    EXPECT_EQ(ClosedWeekdays(PublishingBank::kEuropeanCentralBank, year.year), year.closed);
  }
}

// Due from 17:00 in Frankfurt, whatever the zone of the machine: in Helsinki that is 18:00.
TEST(PublicationCalendar, EcbNewestPublicationAndDistance) {
  constexpr PublishingBank kEcb = PublishingBank::kEuropeanCentralBank;
  const struct {
    Date utc;
    CivilDate newest;
  } newest_cases[] = {
      {Instant(2026, 12, 14, 15, 59, 59), {2026, 12, 11}},
      {Instant(2026, 12, 14, 16, 0), {2026, 12, 14}},
      {Instant(2026, 6, 10, 14, 59), {2026, 6, 9}},
      {Instant(2026, 6, 10, 15, 0), {2026, 6, 10}},
      {Instant(2026, 4, 7, 8, 0), {2026, 4, 2}},       // after Easter: Maundy Thursday
      {Instant(2026, 12, 24, 18, 0), {2026, 12, 24}},  // Christmas Eve is published
      {Instant(2026, 12, 28, 8, 0), {2026, 12, 24}},
      {Instant(2026, 5, 15, 18, 0), {2026, 5, 15}},
  };
  for (const auto& c : newest_cases) {
    SCOPED_TRACE(IsoDay(static_cast<int64_t>(c.utc.serial())));
    EXPECT_EQ(CivilFromDays(NewestPublicationDay(kEcb, c.utc)), c.newest);
  }
  EXPECT_EQ(PublicationDaysBehind(kEcb, DayNumber(2026, 12, 23), DayNumber(2027, 1, 4)), 6);
  EXPECT_EQ(PublicationDaysBehind(kEcb, DayNumber(2026, 4, 1), DayNumber(2026, 4, 7)), 2);
  EXPECT_EQ(PublicationDaysBehind(kEcb, DayNumber(2025, 12, 31), DayNumber(2026, 12, 31)), 256);
}

}  // namespace
}  // namespace zelkor
