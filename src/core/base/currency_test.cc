/*
 * Checks Currency, a signed 64-bit count of ten-thousandths, against tables of texts, doubles and
 * whole numbers. It covers parsing exact decimals with half-to-even rounding, writing the shortest
 * text and reading it back, and converting to and from whole numbers with range checks.
 * SCOPED_TRACE names the input of each failing table case.
 */
#include "core/base/currency.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace zelkor {
namespace {

// These are the scaled limits: kMax reads as 922337203685477.5807 and kMin as
// -922337203685477.5808, the ends that every range case below probes.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct ParseCase {
  const char* text;
  // nullopt means ParseDecimal must reject the text; otherwise this is the expected count of
  // ten-thousandths, so "747.46" gives 7474600.
  std::optional<int64_t> scaled;
};

TEST(CurrencyParseDecimal, ReadsExactDigitsAndRoundsHalfToEven) {
  // Rounding acts on the fifth decimal onward: "0.00015" is 1.5 units and goes to 2, "0.00025" is
  // 2.5 and also goes to 2, and any nonzero digit past the tie breaks it, so
  // "0.000050000000000000000001" gives 1. "922337203685477.58075" ties between kMax and kMax+1,
  // and the even neighbour kMax+1 overflows, so that text is rejected.
  const ParseCase cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 70000},
      {"747.46", 7474600},
      {"-12.5", -125000},
      {"1.", 10000},
      {".5", 5000},
      // Ties go to the even neighbour, decided from the digits, not from a binary double.
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.00025", 2},
      {"-0.00015", -2},
      {"0.000050000000000000000001", 1},
      {"0.00004999999999999999999", 0},
      {"2.00005", 20000},
      {"0.000001", 0},
      {"1.23456", 12346},
      // Exponents.
      {"1e3", 10000000},
      {"2.5E-2", 250},
      {"25e-6", 0},
      {"35e-6", 0},
      {"15E-5", 2},
      {"0e999999999999", 0},
      {"1e-999999999999", 0},
      // Range: the largest amount is 922337203685477.5807.
      {"922337203685477.5807", kMax},
      {"922337203685477.58074", kMax},
      {"922337203685477.58075", std::nullopt},
      {"922337203685477.5808", std::nullopt},
      {"-922337203685477.5808", kMin},
      {"-922337203685477.5809", std::nullopt},
      {"99999999999999999", std::nullopt},
      {"1e308", std::nullopt},
      {"1e15", std::nullopt},
      {"000000000000000000000000000001", 10000},
      // Not numbers.
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"--1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Currency> parsed = Currency::ParseDecimal(c.text);
    // ASSERT ends the test at the first case whose acceptance differs, before the value is read
    // through an empty optional.
    ASSERT_EQ(parsed.has_value(), c.scaled.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->scaled(), *c.scaled);
    }
  }
}

TEST(CurrencyToText, WritesShortestDecimalWithPoint) {
  const struct {
    int64_t scaled;
    const char* text;
  } cases[] = {
      {0, "0"},
      {105000, "10.5"},
      {1000000, "100"},
      {7474600, "747.46"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {-125000, "-12.5"},
      {10010, "1.001"},
      {kMax, "922337203685477.5807"},
      {kMin, "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    // Trailing zeros are dropped (1000000 writes "100"), and each text is parsed back to the same
    // amount, so ToText never writes a form ParseDecimal refuses.
    std::string text = Currency::FromScaled(c.scaled).ToText();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Currency::ParseDecimal(text), Currency::FromScaled(c.scaled)) << text;
  }
}

// 0.00025 is 2.5 units and rounds to the even 2; 9.3e14 fails because 9.3e14 times 10000 exceeds
// kMax, while 1e-300 rounds to zero rather than failing.
TEST(CurrencyFromDouble, RoundsTheDecimalTheDoubleStandsFor) {
  EXPECT_EQ(Currency::FromDouble(747.46)->scaled(), 7474600);
  EXPECT_EQ(Currency::FromDouble(0.00015)->scaled(), 2);
  EXPECT_EQ(Currency::FromDouble(0.00025)->scaled(), 2);
  EXPECT_EQ(Currency::FromDouble(-2.5)->scaled(), -25000);
  EXPECT_EQ(Currency::FromDouble(1e-300)->scaled(), 0);
  EXPECT_FALSE(Currency::FromDouble(1e308));
  EXPECT_FALSE(Currency::FromDouble(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(Currency::FromDouble(9.3e14));
}

TEST(CurrencyFromWhole, ChecksTheRange) {
  // 922337203685477 times 10000 still fits below kMax, while 922337203685478 times 10000 exceeds
  // it, so that is the first whole number refused.
  EXPECT_EQ(Currency::FromWhole(922337203685477)->scaled(), 9223372036854770000);
  EXPECT_EQ(Currency::FromWhole(-922337203685477)->scaled(), -9223372036854770000);
  EXPECT_FALSE(Currency::FromWhole(922337203685478));
  EXPECT_FALSE(Currency::FromWhole(-922337203685478));
  EXPECT_FALSE(Currency::FromWhole(kMax));
}

// Half-to-even again: 327675000 is 32767.5, which rounds to 32768 and so fits int32 but not int16;
// 21474836475000 is 2147483647.5, which rounds to 2147483648 and fails both.
TEST(CurrencyToWhole, RoundsHalfToEvenAndChecksTheWidth) {
  const struct {
    int64_t scaled;
    std::optional<int16_t> small;
    std::optional<int32_t> large;
  } cases[] = {
      {25000, 2, 2},
      {35000, 4, 4},
      {-25000, -2, -2},
      {-35000, -4, -4},
      {25001, 3, 3},
      {-25001, -3, -3},
      {24999, 2, 2},
      {327670000, 32767, 32767},
      {327674999, 32767, 32767},
      {327675000, std::nullopt, 32768},
      {-327680000, -32768, -32768},
      {-327685000, -32768, -32768},  // a tie to the even -32768
      {-327685001, std::nullopt, -32769},
      {21474836470000, std::nullopt, 2147483647},
      {21474836475000, std::nullopt, std::nullopt},
      {kMax, std::nullopt, std::nullopt},
      {kMin, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scaled);
    EXPECT_EQ(Currency::FromScaled(c.scaled).ToInt16(), c.small);
    EXPECT_EQ(Currency::FromScaled(c.scaled).ToInt32(), c.large);
  }
}

}  // namespace
}  // namespace zelkor
