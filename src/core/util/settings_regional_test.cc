/*
 * Tests SettingsRegional built from each named profile: looking up profiles, reading and writing
 * amounts, reading dates, and writing dates then reading them back. Most tests are tables of
 * profile, input and expected result, where nullopt means the text is refused, and SCOPED_TRACE
 * names the case that fails.
 */
#include "core/util/settings_regional.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

// This dereferences Profile's result, so it is only for the four known names.
SettingsRegional ProfileRegional(std::string_view name) {
  return SettingsRegional(*RegionalSettings::Profile(name));
}

// Lookup is exact: a lowercase region and an empty name both fail.
TEST(RegionalProfiles, KnownNamesOnly) {
  for (std::string_view name : {"iso", "nb-NO", "da-DK", "en-US"}) {
    EXPECT_TRUE(RegionalSettings::Profile(name)) << name;
  }
  EXPECT_FALSE(RegionalSettings::Profile("nb-no"));
  EXPECT_FALSE(RegionalSettings::Profile(""));
  EXPECT_EQ(ProfileRegional("nb-NO").DecimalSeparator(), ",");
  EXPECT_EQ(ProfileRegional("nb-NO").DateSeparator(), ".");
  EXPECT_EQ(ProfileRegional("iso").DateSeparator(), "-");
}

// scaled is the amount times the currency scale, as the cases show: "10,4521" gives 104521.
struct NumberCase {
  const char* profile;
  const char* text;
  std::optional<int64_t> scaled;
};

// The "da-DK" pairs show rounding half to even at the fourth decimal: "1,00005" gives 10000 and
// "1,00015" gives 10002. Seventeen nines scaled by four decimals go past the int64_t range and are
// refused.
TEST(RegionalTextToCurrency, FollowsTheProfileMarks) {
  const NumberCase cases[] = {
      {"nb-NO", "10,4521", 104521},
      {"nb-NO", "1 234,5", 12345000},
      {"nb-NO",
       "1\xC2\xA0"
       "234,5",
       12345000},
      {"nb-NO",
       "1\xE2\x80\xAF"
       "234,5",
       12345000},
      {"nb-NO", "-1 234 567,25", -12345672500},
      {"nb-NO", " 12 ", 120000},
      {"nb-NO", "10.4521", std::nullopt},  // '.' is nothing in nb-NO
      {"nb-NO", "1,2,3", std::nullopt},
      {"nb-NO", "1 ,5", std::nullopt},
      {"nb-NO", " ", std::nullopt},
      {"da-DK", "1.234,5", 12345000},
      {"da-DK", "10,4521", 104521},
      {"da-DK", "1,00005", 10000},
      {"da-DK", "1,00015", 10002},
      {"en-US", "10,4521", 1045210000},  // grouping is ignored wherever it stands
      {"en-US", "1,234.5", 12345000},
      {"en-US", "747.46", 7474600},
      {"en-US", "1e3", 10000000},
      {"en-US", "2.5E-2", 250},
      {"en-US", "1.2.3", std::nullopt},
      {"en-US", ",5", std::nullopt},
      {"en-US", "5,", std::nullopt},
      {"en-US", "abc", std::nullopt},
      {"en-US", "", std::nullopt},
      {"en-US", "12abc", std::nullopt},
      {"en-US", "99999999999999999", std::nullopt},
      {"iso", "-0", 0},
      {"iso", "+3.25", 32500},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.profile << " '" << c.text << "'");
    std::optional<Currency> amount = ProfileRegional(c.profile).TextToCurrency(c.text);
    // ASSERT ends the whole test on the first mismatch in presence, so the dereference below never
    // meets an absent expected value.
    ASSERT_EQ(amount.has_value(), c.scaled.has_value());
    if (amount) {
      EXPECT_EQ(amount->scaled(), *c.scaled);
    }
  }
}

// 12345000 scaled is 1234.5. The output has no grouping, and trailing zeros are dropped, so -20000
// gives "-2".
TEST(RegionalCurrencyToText, UsesTheDecimalMarkWithoutGrouping) {
  Currency amount = Currency::FromScaled(12345000);
  EXPECT_EQ(ProfileRegional("nb-NO").CurrencyToText(amount), "1234,5");
  EXPECT_EQ(ProfileRegional("da-DK").CurrencyToText(amount), "1234,5");
  EXPECT_EQ(ProfileRegional("en-US").CurrencyToText(amount), "1234.5");
  EXPECT_EQ(ProfileRegional("nb-NO").CurrencyToText(Currency::FromScaled(-20000)), "-2");
}

struct DateCase {
  const char* profile;
  const char* text;
  std::optional<CivilDate> date;
  // Left at 0, the case expects a date at midnight.
  int seconds = 0;
};

// The cases cover the 29/30 boundary of two-digit years. They also show that '.' works in en-US
// too, so "31.12.2023" fails only because of month 31. iso "20-09-17" shows a two-digit year read
// first under Ymd.
TEST(RegionalTextToDate, ReadsInTheProfileOrder) {
  const DateCase cases[] = {
      {"nb-NO", "18.09.2020", CivilDate{2020, 9, 18}},
      {"nb-NO", "5.9.2020", CivilDate{2020, 9, 5}},
      {"nb-NO", "7/9/2020", CivilDate{2020, 9, 7}},
      {"nb-NO", "07-09-2020", CivilDate{2020, 9, 7}},
      {"nb-NO", "18.09.20", CivilDate{2020, 9, 18}},
      {"nb-NO", "18.09.29", CivilDate{2029, 9, 18}},
      {"nb-NO", "18.09.30", CivilDate{1930, 9, 18}},
      {"nb-NO", "2020-09-18", CivilDate{2020, 9, 18}},  // a four-digit first number is a year
      {"nb-NO", "18.09.2020 14:30", CivilDate{2020, 9, 18}, 14 * 3600 + 30 * 60},
      {"nb-NO", "18.09.2020 14:30:15", CivilDate{2020, 9, 18}, 14 * 3600 + 30 * 60 + 15},
      {"nb-NO", " 18.09.2020 ", CivilDate{2020, 9, 18}},
      {"nb-NO", "31.09.2020", std::nullopt},
      {"nb-NO", "29.02.2021", std::nullopt},
      {"nb-NO", "00.09.2020", std::nullopt},
      {"nb-NO", "09.18.2020", std::nullopt},  // no other order is tried
      {"nb-NO", "18.09", std::nullopt},
      {"nb-NO", "18", std::nullopt},
      {"nb-NO", "18.09.2020.1", std::nullopt},
      {"nb-NO", "18.09-2020", std::nullopt},
      {"nb-NO", "18.09.020", std::nullopt},
      {"nb-NO", "18.09.20201", std::nullopt},
      {"nb-NO", "18.09.2020 24:00", std::nullopt},
      {"nb-NO", "18.09.2020 12", std::nullopt},
      {"nb-NO", "18.09.2020x", std::nullopt},
      {"nb-NO", "", std::nullopt},
      {"da-DK", "18-09-2020", CivilDate{2020, 9, 18}},
      {"en-US", "9/18/2020", CivilDate{2020, 9, 18}},
      {"en-US", "31.12.2023", std::nullopt},  // month 31
      {"en-US", "12.31.2023", CivilDate{2023, 12, 31}},
      {"iso", "2020-09-17", CivilDate{2020, 9, 17}},
      {"iso", "20-09-17", CivilDate{2020, 9, 17}},
      {"iso", "2020-9-7", CivilDate{2020, 9, 7}},
      {"iso", "2020-09-17T00:00", std::nullopt},
      {"iso", "2020-09-31", std::nullopt},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.profile << " '" << c.text << "'");
    std::optional<Date> date = ProfileRegional(c.profile).TextToDate(c.text);
    ASSERT_EQ(date.has_value(), c.date.has_value());
    if (date) {
      EXPECT_EQ(date->Civil(), *c.date);
      EXPECT_EQ(date->SecondsOfDay(), c.seconds);
    }
  }
}

// Each profile's written text must read back as the same Date. The last check shows the time
// appended with zero-padded fields.
TEST(RegionalDateToText, WritesTheShortDateFormAndReadsItBack) {
  Date date = *Date::FromCivil(2020, 9, 5);
  const struct {
    const char* profile;
    const char* text;
  } cases[] = {
      {"iso", "2020-09-05"},
      {"nb-NO", "05.09.2020"},
      {"da-DK", "05-09-2020"},
      {"en-US", "9/5/2020"},
  };
  for (const auto& c : cases) {
    SettingsRegional regional = ProfileRegional(c.profile);
    EXPECT_EQ(regional.DateToText(date), c.text) << c.profile;
    EXPECT_EQ(regional.TextToDate(c.text), date) << c.profile;
  }
  EXPECT_EQ(ProfileRegional("nb-NO").DateToText(date.WithTime(7, 5, 9)), "05.09.2020 07:05:09");
}

}  // namespace
}  // namespace zelkor
