#include "core/feeds/ecb/euro_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/fixtures.h"

namespace zelkor {
namespace {

TEST(EuroRate, ReadsTheRateAsWritten) {
  const struct {
    const char* text;
    std::optional<uint64_t> mantissa;
    int decimals;
  } cases[] = {
      {"1.1056", 11056, 4},
      {"173.03", 17303, 2},
      {"17654.32", 1765432, 2},
      {"0.84523", 84523, 5},
      {"1.10560", 11056, 4},
      {" 146.5 ", 1465, 1},
      {"7,4604", 74604, 4},
      {"0.000412", 412, 6},
      {"100", 100, 0},
      {"1.", 1, 0},
      {".5", 5, 1},
      {"", std::nullopt, 0},
      {"0", std::nullopt, 0},
      {"0.0000", std::nullopt, 0},
      {"-1.1", std::nullopt, 0},
      {"1.1.1", std::nullopt, 0},
      {"1e3", std::nullopt, 0},
      {"1 000.5", std::nullopt, 0},
      {"N/A", std::nullopt, 0},
      {"1234567890123456789", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const std::optional<EcbRateText> rate = ReadEcbRate(c.text);
    ASSERT_EQ(rate.has_value(), c.mantissa.has_value());
    if (!rate) continue;
    EXPECT_EQ(rate->mantissa, *c.mantissa);
    EXPECT_EQ(rate->decimals, c.decimals);
  }
}

TEST(EuroRate, InverseIsExactToFourDecimalsHalfToEven) {
  const struct {
    const char* rate;
    int exponent;
    int64_t scaled;  // euro for 10^exponent units, in ten-thousandths
  } cases[] = {
      {"1.1056", 2, 904486},    // 90.44862...
      {"173.03", 4, 577934},    // 57.79344...
      {"17654.32", 6, 566434},  // 56.64344...
      {"0.84523", 2, 1183110},  // 118.31099...
      {"8", 0, 1250},           // 0.125 exactly
      {"3.2", 0, 3125},         // 0.3125 exactly
      {"16", 0, 625},           // 0.0625 exactly
      {"32", 0, 312},           // 0.03125: half, rounded to even 0.0312
      {"160", 0, 62},           // 0.00625: half, rounded to even 0.0062
      {"1.6", 0, 6250},         // 0.625
      {"6.4", 0, 1562},         // 0.15625: half, to even 0.1562
      {"0.64", 0, 15625},       // 1.5625
      {"2", 14, 500000000000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::optional<Currency> euro = EuroPerUnits(*ReadEcbRate(c.rate), c.exponent);
    ASSERT_TRUE(euro.has_value());
    EXPECT_EQ(euro->scaled(), c.scaled);
  }
  // Zero at four decimals, or past 64 bits, is no rate.
  EXPECT_FALSE(EuroPerUnits(*ReadEcbRate("30000"), 0).has_value());
  EXPECT_FALSE(EuroPerUnits(*ReadEcbRate("1.000001"), 14).has_value());
}

// Every currency of the ECB's files, at a tenth to one and a half times its rate today, is stored
// within 1e-5 of the exact inverse: the factor keeps euro per units at 5 or more, where half a
// unit of the fourth decimal is 1e-5 of it.
TEST(EuroRate, FactorKeepsEveryCurrencyWithinOnePartIn100000) {
  const auto rates = testing::EcbRates({2026, 12, 1}, {2026, 12, 1});
  ASSERT_EQ(rates.size(), 29u);  // 30 currencies, less BGN after 2025
  const double multipliers[] = {0.1, 0.5, 1.0, 1.25, 1.5};
  for (const auto& quote : rates) {
    const int exponent = EcbFactorExponent(quote.code, *ReadEcbRate(quote.rate));
    for (const double multiplier : multipliers) {
      char text[40];
      std::snprintf(text, sizeof text, "%.6g", std::stod(quote.rate) * multiplier);
      SCOPED_TRACE(quote.code + " at " + text);
      const std::optional<EcbRateText> rate = ReadEcbRate(text);
      ASSERT_TRUE(rate.has_value());
      // The factor is the currency's, whatever the day's rate.
      EXPECT_EQ(EcbFactorExponent(quote.code, *rate), exponent);
      const std::optional<Currency> euro = EuroPerUnits(*rate, exponent);
      ASSERT_TRUE(euro.has_value());
      EXPECT_GE(euro->ToDouble(), 5.0);
      const double stored = euro->ToDouble() / std::pow(10.0, exponent);
      const double exact = 1.0 / std::stod(text);
      EXPECT_LT(std::fabs(stored / exact - 1), 1e-5) << euro->ToText();
    }
  }
}

TEST(EuroRate, CurrencyTheTableDoesNotKnowTakesTheRule) {
  const struct {
    const char* code;
    const char* rate;
    int exponent;
  } cases[] = {
      {"XAU", "0.000412", 0},  // 2427 euro for one unit
      {"XYZ", "0.5", 1},       // 20 euro for 10 units
      {"XYZ", "1", 1},         // 10 euro for 10
      {"XYZ", "1.0001", 2},    // 99.99 for 100
      {"XYZ", "123456.7", 7},  // 81 for 10 million
      {"USD", "123456.7", 2},  // the table's, whatever the rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.rate);
    EXPECT_EQ(EcbFactorExponent(c.code, *ReadEcbRate(c.rate)), c.exponent);
  }
  EXPECT_EQ(FactorAmount(0).scaled(), 10000);
  EXPECT_EQ(FactorAmount(6).scaled(), 10000000000);
}

}  // namespace
}  // namespace zelkor
