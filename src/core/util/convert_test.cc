/*
 * Checks the conversions against an nb-NO profile, whose decimal mark is a comma, and an en-US
 * one, pairing each value with its expected result. Currency amounts are compared as scaled
 * integers of ten-thousandths, so 42 is 420000. The feed-number, field and padding tables need no
 * region.
 */
#include "core/util/convert.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"

namespace zelkor {
namespace {

class ConvertTest : public ::testing::Test {
 protected:
  SettingsRegional nb_{*RegionalSettings::Profile("nb-NO")};
  SettingsRegional us_{*RegionalSettings::Profile("en-US")};
};

TEST_F(ConvertTest, ToCurrencyGivesZeroForWhatDoesNotConvert) {
  const struct {
    HostValue value;
    int64_t scaled;
  } cases[] = {
      {HostValue(), 0},
      {HostValue::MakeNull(), 0},
      {HostValue("abc"), 0},
      {HostValue(""), 0},
      {HostValue("99999999999999999"), 0},
      {HostValue(1e300), 0},
      {HostValue("10,4521"), 104521},
      {HostValue("1 234,5"), 12345000},
      {HostValue(12.34565), 123456},
      {HostValue(int64_t{42}), 420000},
      {HostValue(true), -10000},
      {HostValue(Currency::FromScaled(77)), 77},
      {HostValue(*Date::FromCivil(1900, 1, 1)), 20000},
  };
  // Text that is no number, null, and amounts past the currency range, whether text like
  // "99999999999999999" or 1e300, all come out as zero. "1 234,5" shows the blank read as grouping
  // in nb-NO, and 1 January 1900 is serial day 2.
  for (const auto& c : cases) {
    EXPECT_EQ(ToCurrency(c.value, nb_).scaled(), c.scaled) << ::testing::PrintToString(c.scaled);
  }
}

TEST_F(ConvertTest, ToDateGivesTheZeroDateForWhatDoesNotConvert) {
  const Date sept18 = *Date::FromCivil(2020, 9, 18);
  const struct {
    HostValue value;
    Date date;
  } cases[] = {
      {HostValue(""), Date()},
      {HostValue(0), Date()},
      {HostValue(), Date()},
      {HostValue::MakeNull(), Date()},
      {HostValue("no date"), Date()},
      {HostValue(1e12), Date()},
      {HostValue(sept18), sept18},
      {HostValue("18.09.2020"), sept18},
      {HostValue("18.09.2020 14:30"), sept18.WithTime(14, 30, 0)},
      {HostValue(int64_t{44092}), sept18},
      {HostValue(44092.5), sept18.WithTime(12, 0, 0)},
      {HostValue(Currency::FromScaled(440920000)), sept18},
  };
  // 44092 days, and the same count held as a currency, both land on 18 September 2020, and the
  // half day in 44092.5 is noon; 1e12 lies past 9999 and gives the zero date.
  for (const auto& c : cases) {
    EXPECT_EQ(ToDate(c.value, nb_), c.date) << c.date.serial();
  }
}

TEST_F(ConvertTest, TextOfWritesRegionalFormsAndRefusesNull) {
  EXPECT_EQ(TextOf(HostValue("as is"), nb_), "as is");
  EXPECT_EQ(TextOf(HostValue(), nb_), "");
  EXPECT_EQ(TextOf(HostValue(int64_t{-17}), nb_), "-17");
  EXPECT_EQ(TextOf(HostValue(10.5), nb_), "10,5");
  // Fifteen significant digits turn 0.30000000000000004 into 0.3, and en-US keeps the point.
  EXPECT_EQ(TextOf(HostValue(0.1 + 0.2), us_), "0.3");
  EXPECT_EQ(TextOf(HostValue(Currency::FromScaled(7474600)), nb_), "747,46");
  EXPECT_EQ(TextOf(HostValue(*Date::FromCivil(2020, 9, 18)), nb_), "18.09.2020");
  EXPECT_EQ(TextOf(HostValue(true), nb_), "True");
  // Null must throw, and with the type-mismatch code.
  try {
    TextOf(HostValue::MakeNull(), nb_);
    FAIL() << "null has no text";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kTypeMismatch);
  }
}

TEST_F(ConvertTest, WholeNumberOfRoundsHalfToEvenAndFailsOutside32Bits) {
  // 2.5 and -2.5 go to the even neighbour toward zero, while 3.5 goes up to 4.
  EXPECT_EQ(WholeNumberOf(HostValue(2.5), nb_), 2);
  EXPECT_EQ(WholeNumberOf(HostValue(3.5), nb_), 4);
  EXPECT_EQ(WholeNumberOf(HostValue(-2.5), nb_), -2);
  // "12,5" takes the currency path and lands on 12, the even neighbour; the empty value below
  // gives 0.
  EXPECT_EQ(WholeNumberOf(HostValue("12,5"), nb_), 12);
  EXPECT_EQ(WholeNumberOf(HostValue(int64_t{2147483647}), nb_), 2147483647);
  EXPECT_EQ(WholeNumberOf(HostValue(), nb_), 0);
  const struct {
    HostValue value;
    int32_t code;
  } failing[] = {
      {HostValue(int64_t{2147483648}), codes::kOverflow},
      {HostValue(3e9), codes::kOverflow},
      {HostValue("3000000000"), codes::kOverflow},
      {HostValue(std::numeric_limits<double>::quiet_NaN()), codes::kOverflow},
      {HostValue("x"), codes::kTypeMismatch},
      {HostValue::MakeNull(), codes::kTypeMismatch},
  };
  // Each value must throw, and the loop compares the code: anything past 32 bits, NaN included, is
  // an overflow, while text that is no number and null are type mismatches.
  for (const auto& c : failing) {
    try {
      WholeNumberOf(c.value, nb_);
      ADD_FAILURE() << "converted " << ::testing::PrintToString(c.code);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
  }
}

TEST(ParseFeedNumber, TheLastMarkIsTheDecimalMark) {
  const struct {
    const char* text;
    std::optional<int64_t> scaled;
  } cases[] = {
      {"747.46", 7474600},
      {"747,46", 7474600},
      {"1 174,17", 11741700},
      {"1\xC2\xA0"
       "174,17",
       11741700},
      {"1\xE2\x80\xAF"
       "174,17",
       11741700},
      {"1,174.17", 11741700},
      {"1.174,17", 11741700},
      {"1,234,567.5", 12345675000},
      {"-0,5", -5000},
      {"+2", 20000},
      {"100", 1000000},
      {" 9,87 ", 98700},
      {"\xC2\xA0"
       "9,87",
       98700},
      {"0,00015", 2},
      {"1,174", 11740},  // a lone mark is always the decimal mark
      {"1.234.567", std::nullopt},
      {"1,2.3,4", std::nullopt},
      {"1.5,", std::nullopt},
      {"5,", std::nullopt},
      {"1 ,5", std::nullopt},
      {",5", 5000},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"NaN", std::nullopt},
      {"1e3", std::nullopt},
      {"99999999999999999", std::nullopt},
  };
  // "1.174,17" and "1,174.17" both give 1174.17 because the last mark decides; "1,174" is 1.174,
  // scaled 11740; "0,00015" rounds to 2 ten-thousandths; "1.5," and "5," end on a mark and fail;
  // "1e3" fails because 'e' is neither digit nor grouping.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Currency> amount = ParseFeedNumber(c.text);
    ASSERT_EQ(amount.has_value(), c.scaled.has_value());
    if (amount) {
      EXPECT_EQ(amount->scaled(), *c.scaled);
    }
  }
}

TEST(NthField, PicksFieldsAndFallsBackToTheDefault) {
  const struct {
    const char* text;
    int n;
    const char* separator;
    const char* expected;
  } cases[] = {
      {"2020-09-17", 1, "-", "2020"}, {"2020-09-17", 2, "-", "09"}, {"2020-09-17", 3, "-", "17"},
      {"2020-09-17", 4, "-", "def"},  {"a--c", 2, "-", "def"},      {"a--c", 3, "-", "c"},
      {"-b", 1, "-", "def"},          {"-b", 2, "-", "b"},          {"a-", 2, "-", "def"},
      {"a-b", 0, "-", "def"},         {"a-b", -1, "-", "def"},      {"a-b", -32768, "-", "def"},
      {"a-b", 1, "", "a-b"},          {"a-b", 2, "", "def"},        {"a-b", 1, "-b", "a-b"},
      {"a-b", 2, "-b", "def"},        {"", 1, "", "def"},           {"", 1, "-", "def"},
      {"abc", 1, "-", "abc"},         {"aXb", 2, "x", "def"},  // case-sensitive
  };
  // Fields count from 1, and an empty or missing one gives "def"; an empty or two-character
  // separator never splits, so field 1 is the whole text, and "aXb" with "x" does not split
  // either.
  for (const auto& c : cases) {
    EXPECT_EQ(NthField(c.text, "def", c.n, c.separator), c.expected)
        << "'" << c.text << "' n=" << c.n << " sep='" << c.separator << "'";
  }
}

TEST(ZeroPadded, PadsToTheWidth) {
  // The width includes the sign, so -5 at width 3 is "-05", while a wider number is left alone.
  EXPECT_EQ(ZeroPadded(5, 2), "05");
  EXPECT_EQ(ZeroPadded(123, 2), "123");
  EXPECT_EQ(ZeroPadded(100, 4), "0100");
  EXPECT_EQ(ZeroPadded(-5, 3), "-05");
}

}  // namespace
}  // namespace zelkor
