/*
 * Checks ParseDashDate in several regional profiles: the range rules and the carry of days past a
 * month's end, the reading of parts as regional numbers, that the quick "yyyy-mm-dd" path agrees
 * with the general one, and that a part beyond 16 bits throws an overflow Failure.
 */
#include "core/util/dash_date.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"

namespace zelkor {
namespace {

TEST(ParseDashDate, ReadsYearMonthDayWithCarry) {
  const struct {
    const char* text;
    std::optional<CivilDate> date;
  } cases[] = {
      {"2020-09-17", CivilDate{2020, 9, 17}},
      {"2020-9-7", CivilDate{2020, 9, 7}},
      {"2020-02-30", CivilDate{2020, 3, 1}},
      {"2021-02-30", CivilDate{2021, 3, 2}},
      {"2020-09-31", CivilDate{2020, 10, 1}},
      {"1901-01-01", CivilDate{1901, 1, 1}},
      {"2199-12-31", CivilDate{2199, 12, 31}},
      {"2020-09-17-extra", CivilDate{2020, 9, 17}},
      {"1900-12-31", std::nullopt},
      {"2200-01-01", std::nullopt},
      {"2020-13-01", std::nullopt},
      {"2020-00-10", std::nullopt},
      {"2020-09-32", std::nullopt},
      {"2020-09-00", std::nullopt},
      {"2020-09", std::nullopt},
      {"", std::nullopt},
      {"2020-09-17T00:00", std::nullopt},  // the day part is no number
      {"2020--17", std::nullopt},
      {"-2020-09-17", std::nullopt},
      {"abcd-ef-gh", std::nullopt},
      {"99999999999999999-01-01", std::nullopt},  // no currency: reads as 0
  };
  // Every case must hold in each profile. "2020-02-30" carries to 1 March in a leap year and
  // "2021-02-30" to 2 March; "2020-9-7" is not ten characters and takes the general path; an empty
  // or non-numeric part reads as 0 and is refused.
  for (std::string_view profile : {"iso", "nb-NO", "en-US"}) {
    SettingsRegional regional(*RegionalSettings::Profile(profile));
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << profile << " " << c.text);
      std::optional<Date> date = ParseDashDate(c.text, regional);
      ASSERT_EQ(date.has_value(), c.date.has_value());
      if (date) {
        EXPECT_EQ(date->Civil(), *c.date);
      }
    }
  }
}

TEST(ParseDashDate, PartsAreReadAsRegionalNumbersRoundedHalfToEven) {
  SettingsRegional nb(*RegionalSettings::Profile("nb-NO"));
  SettingsRegional us(*RegionalSettings::Profile("en-US"));
  // In nb-NO ",5" is a decimal part, and it rounds half to even: 16.5 gives 16 and 17.5 gives 18.
  // en-US takes '.' as the mark, reads ',' in "2,020" as grouping, and accepts blanks around each
  // part.
  EXPECT_EQ(ParseDashDate("2020-09-16,5", nb)->Civil(), (CivilDate{2020, 9, 16}));
  EXPECT_EQ(ParseDashDate("2020-09-17,5", nb)->Civil(), (CivilDate{2020, 9, 18}));
  EXPECT_EQ(ParseDashDate("2020-09-17.5", us)->Civil(), (CivilDate{2020, 9, 18}));
  EXPECT_FALSE(ParseDashDate("2020-09-17.5", nb));  // not a number in nb-NO
  EXPECT_EQ(ParseDashDate("2,020-09-17", us)->Civil(), (CivilDate{2020, 9, 17}));
  EXPECT_EQ(ParseDashDate(" 2020 - 09 - 17 ", us)->Civil(), (CivilDate{2020, 9, 17}));
}

TEST(ParseDashDate, ThePlainFormReadsAsTheRegionalConversionReadsIt) {
  // "yyyy-mm-dd" has a quick path; a fourth part sends the same date the general way.
  const char* const texts[] = {"2020-09-17", "0000-01-01", "1900-12-31", "1901-01-01",
                               "2199-12-31", "2200-01-01", "9999-99-99", "2020-13-01",
                               "2020-00-10", "2020-02-30", "2021-02-29", "2020-09-00",
                               "2020-09-32", "2020-01-31", "0999-09-09"};
  for (std::string_view profile : {"iso", "nb-NO", "da-DK", "en-US"}) {
    SettingsRegional regional(*RegionalSettings::Profile(profile));
    for (const char* text : texts) {
      SCOPED_TRACE(::testing::Message() << profile << " " << text);
      const std::optional<Date> quick = ParseDashDate(text, regional);
      // Appending "-" makes the text eleven characters, so it misses the quick path while keeping
      // the first three fields.
      const std::optional<Date> general = ParseDashDate(std::string(text) + "-", regional);
      ASSERT_EQ(quick.has_value(), general.has_value());
      if (quick) {
        EXPECT_EQ(quick->Civil(), general->Civil());
      }
    }
  }
}

TEST(ParseDashDate, APartBeyondSixteenBitsIsAnOverflowFailure) {
  SettingsRegional iso(*RegionalSettings::Profile("iso"));
  // Each text must throw with the overflow code: 99999 and 32768 exceed the 16-bit range, and
  // "1e10" is read in this profile as a number far beyond it.
  for (const char* text : {"99999-01-01", "2020-32768-01", "2020-01-32768", "2020-01-1e10"}) {
    try {
      ParseDashDate(text, iso);
      ADD_FAILURE() << text << " did not fail";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), codes::kOverflow) << text;
    }
  }
  // 32767 still fits in 16 bits, so nothing throws; the day is past 31 and the result is nullopt.
  EXPECT_FALSE(ParseDashDate("2020-01-32767", iso));
  EXPECT_FALSE(ParseDashDate("2020-01--32768", iso));  // an empty fourth part is never read
}

}  // namespace
}  // namespace zelkor
