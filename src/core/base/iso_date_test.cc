/*
 * Tests the yyyy-mm-dd writer and reader: zero-padded output, the exact form the reader demands,
 * leap days and month ends. It also checks the optional time of day handed back unread and a round
 * trip of every day across four centuries.
 */
#include "core/base/iso_date.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

TEST(IsoDateText, WritesFourDigitYearsAndTwoDigitMonthsAndDays) {
  // The 2023-02-29 case shows IsoDateText writes the parts unchecked, a day that does not exist
  // included; years below 1000 get leading zeros.
  const struct {
    CivilDate day;
    const char* text;
  } cases[] = {
      {{2026, 9, 18}, "2026-09-18"},
      {{2024, 2, 29}, "2024-02-29"},
      {{100, 1, 1}, "0100-01-01"},
      {{999, 12, 31}, "0999-12-31"},
      {{9999, 12, 31}, "9999-12-31"},
      {{2023, 2, 29}, "2023-02-29"},  // written as given: the bank's address takes the parts
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoDateText(c.day), c.text);
  }
}

TEST(IsoDateTimeText, AddsTheTimeOfDayOnlyWhenThereIsOne) {
  const Date day = *Date::FromCivil(2026, 9, 18);
  // Midnight writes no time, while one second past it writes 00:00:01.
  EXPECT_EQ(IsoDateTimeText(day), "2026-09-18");
  EXPECT_EQ(IsoDateTimeText(day.WithTime(14, 30, 0)), "2026-09-18 14:30:00");
  EXPECT_EQ(IsoDateTimeText(day.WithTime(0, 0, 1)), "2026-09-18 00:00:01");
  EXPECT_EQ(IsoDateTimeText(day.WithTime(23, 59, 59)), "2026-09-18 23:59:59");
  // A day before the zero date has a negative serial with the time subtracted, yet the written
  // time is still 06:00.
  EXPECT_EQ(IsoDateTimeText(Date::FromCivil(1899, 12, 29)->WithTime(6, 0, 0)),
            "1899-12-29 06:00:00");
}

TEST(ReadIsoDate, ReadsOnlyRealDaysInTheExactForm) {
  // Without a time pointer the text must end right after the day, so a trailing blank or time
  // fails. The day must also be real and fall in years 100 to 9999, so 0099-12-31 and 2023-02-29
  // fail despite their right form.
  const struct {
    const char* text;
    std::optional<CivilDate> day;
  } cases[] = {
      {"2026-09-18", CivilDate{2026, 9, 18}},
      {"2024-02-29", CivilDate{2024, 2, 29}},  // leap days
      {"2000-02-29", CivilDate{2000, 2, 29}},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2026-04-30", CivilDate{2026, 4, 30}},  // month ends
      {"2026-04-31", std::nullopt},
      {"2026-12-31", CivilDate{2026, 12, 31}},
      {"2026-01-32", std::nullopt},
      {"2026-00-10", std::nullopt},  // months and days out of range
      {"2026-13-01", std::nullopt},
      {"2026-01-00", std::nullopt},
      {"2026-99-99", std::nullopt},
      {"0100-01-01", CivilDate{100, 1, 1}},  // the years Date holds, four digits below 1000
      {"0999-06-15", CivilDate{999, 6, 15}},
      {"0099-12-31", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"9999-12-31", CivilDate{9999, 12, 31}},
      {"+026-09-18", std::nullopt},  // signs
      {"-026-09-18", std::nullopt},
      {"2026-+9-18", std::nullopt},
      {"2026-09--1", std::nullopt},
      {"2026-9-18", std::nullopt},  // lengths
      {"2026-09-8", std::nullopt},
      {"926-09-18", std::nullopt},
      {"20260-09-18", std::nullopt},
      {"2026-09-180", std::nullopt},
      {"2026-009-18", std::nullopt},
      {"26-09-18", std::nullopt},
      {"", std::nullopt},
      {" 2026-09-18", std::nullopt},  // blanks and other separators
      {"2026 -09-18", std::nullopt},
      {"2026/09/18", std::nullopt},
      {"2026.09.18", std::nullopt},
      {"20260918", std::nullopt},
      {"2026-09-18 ", std::nullopt},  // a time of day only where the reader is told it may come
      {"2026-09-18 14:30:00", std::nullopt},
      {"2026-09-18T14:30", std::nullopt},
      {"18-09-2026", std::nullopt},
      {"2026-O9-18", std::nullopt},
      {"\xd9\xa2"
       "026-09-18",
       std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Date> date = ReadIsoDate(c.text);
    ASSERT_EQ(date.has_value(), c.day.has_value());
    if (!date) continue;
    EXPECT_EQ(date->Civil(), *c.day);
    // A date read from text carries no time of day, even when a time followed it.
    EXPECT_EQ(date->SecondsOfDay(), 0);
  }
}

TEST(ReadIsoDate, HandsBackTheTimeOfDayUnreadWhereOneMayFollow) {
  const struct {
    // With a time pointer, everything after a single blank or 'T' comes back as is, fractions,
    // offsets and even "x" included, since the time is not parsed here. A separator with nothing
    // after it, a missing separator, or an impossible day fails.
    const char* text;
    std::optional<CivilDate> day;
    const char* time;
  } cases[] = {
      {"2026-09-18", CivilDate{2026, 9, 18}, ""},
      {"2026-09-18 14:30:00", CivilDate{2026, 9, 18}, "14:30:00"},
      {"2026-09-18 14:30:00.25+02", CivilDate{2026, 9, 18}, "14:30:00.25+02"},
      {"2026-09-18T14:30", CivilDate{2026, 9, 18}, "14:30"},
      {"2026-09-18 x", CivilDate{2026, 9, 18}, "x"},  // the time is the caller's to read
      {"2026-09-18 ", std::nullopt, nullptr},
      {"2026-09-18T", std::nullopt, nullptr},
      {"2026-09-1814:30", std::nullopt, nullptr},
      {"2026-09-18x", std::nullopt, nullptr},
      {"2026-09-18,5", std::nullopt, nullptr},
      {"2023-02-29 10:00:00", std::nullopt, nullptr},
      {"2026-9-18 10:00:00", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The sentinel shows that a failed read leaves *time unwritten.
    std::string_view time = "untouched";
    const std::optional<Date> date = ReadIsoDate(c.text, &time);
    ASSERT_EQ(date.has_value(), c.day.has_value());
    if (!date) {
      EXPECT_EQ(time, "untouched");
      continue;
    }
    EXPECT_EQ(date->Civil(), *c.day);
    EXPECT_EQ(date->SecondsOfDay(), 0);
    EXPECT_EQ(time, c.time);
  }
}

// Every day from 1800 to 2199 is written and read back to the same serial, which catches any
// mismatch between padding and parsing.
TEST(ReadIsoDate, ReadsBackWhatIsoDateTextWritesForEveryDayOfFourCenturies) {
  for (int64_t days = DaysFromCivil(1800, 1, 1); days < DaysFromCivil(2200, 1, 1); ++days) {
    const CivilDate day = CivilFromDays(days);
    const std::optional<Date> read = ReadIsoDate(IsoDateText(day));
    // ASSERT stops at the first bad day and prints its text.
    ASSERT_TRUE(read) << IsoDateText(day);
    ASSERT_EQ(read->serial(), static_cast<double>(days));
  }
}

}  // namespace
}  // namespace zelkor
