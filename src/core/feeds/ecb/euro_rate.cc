#include "core/feeds/ecb/euro_rate.h"

#include <limits>

#include "core/base/text.h"

namespace zelkor {

namespace {

constexpr int kMaxDigits = 18;  // 10^18 still fits a signed 64-bit integer

struct CodeExponent {
  std::string_view code;
  int exponent;
};
// The ECB's currencies, past and present, with today's rate in mind: USD 1.17 per 100 gives
// 85 euro, IDR 19 000 per 1 000 000 gives 52. Currencies that joined the euro keep theirs for
// their old rows.
constexpr CodeExponent kFactors[] = {
    {"AUD", 2}, {"BGN", 2}, {"BRL", 2}, {"CAD", 2}, {"CHF", 2}, {"CNY", 2}, {"CYP", 2},
    {"CZK", 3}, {"DKK", 2}, {"EEK", 3}, {"GBP", 2}, {"HKD", 2}, {"HRK", 2}, {"HUF", 4},
    {"IDR", 6}, {"ILS", 2}, {"INR", 3}, {"ISK", 4}, {"JPY", 4}, {"KRW", 5}, {"LTL", 2},
    {"LVL", 2}, {"MTL", 2}, {"MXN", 3}, {"MYR", 2}, {"NOK", 2}, {"NZD", 2}, {"PHP", 3},
    {"PLN", 2}, {"ROL", 6}, {"RON", 2}, {"RUB", 4}, {"SEK", 2}, {"SGD", 2}, {"SIT", 4},
    {"SKK", 3}, {"THB", 3}, {"TRL", 8}, {"TRY", 3}, {"USD", 2}, {"ZAR", 3},
};

constexpr int kMaxExponent = 14;

uint64_t PowerOfTen(int exponent) {
  uint64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

}  // namespace

std::optional<EcbRateText> ReadEcbRate(std::string_view text) {
  text = Trimmed(text, " \t\r\n");
  EcbRateText rate;
  bool mark = false;
  int digits = 0;
  for (const char c : text) {
    if ((c == '.' || c == ',') && !mark) {
      mark = true;
    } else if (c >= '0' && c <= '9') {
      if (rate.mantissa == 0 && c == '0') {
        if (mark) ++rate.decimals;  // leading zeros count for the place, not the digits
        continue;
      }
      if (++digits > kMaxDigits) return std::nullopt;
      rate.mantissa = rate.mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (mark) ++rate.decimals;
    } else {
      return std::nullopt;
    }
  }
  if (rate.mantissa == 0) return std::nullopt;
  // Trailing zeros after the mark say nothing about the value; dropping them keeps the
  // division within 64 bits for the longest texts.
  while (rate.decimals > 0 && rate.mantissa % 10 == 0) {
    rate.mantissa /= 10;
    --rate.decimals;
  }
  return rate;
}

int EcbFactorExponent(std::string_view code, const EcbRateText& newest_rate) {
  for (const CodeExponent& known : kFactors) {
    if (known.code == code) return known.exponent;
  }
  // 10^e / (m / 10^d) >= 10  <=>  10^(e + d) >= 10 m
  for (int exponent = 0; exponent <= kMaxExponent; ++exponent) {
    const int places = exponent + newest_rate.decimals;
    if (places > kMaxDigits) return exponent;
    if (PowerOfTen(places) / 10 >= newest_rate.mantissa) return exponent;
  }
  return kMaxExponent;
}

Currency FactorAmount(int exponent) {
  return Currency::FromScaled(static_cast<int64_t>(PowerOfTen(exponent)) * Currency::kScale);
}

std::optional<Currency> EuroPerUnits(const EcbRateText& rate, int exponent) {
  // 10^exponent / (m / 10^d) scaled by 10^4: 10^(exponent + d + 4) / m.
  const int places = exponent + rate.decimals + 4;
  if (rate.mantissa == 0 || places > kMaxDigits) return std::nullopt;
  const uint64_t numerator = PowerOfTen(places);
  uint64_t quotient = numerator / rate.mantissa;
  const uint64_t remainder = numerator % rate.mantissa;
  // Half to even: remainder < mantissa <= 10^18, so twice it still fits.
  if (2 * remainder > rate.mantissa || (2 * remainder == rate.mantissa && quotient % 2 == 1))
    ++quotient;
  if (quotient == 0 || quotient > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return Currency::FromScaled(static_cast<int64_t>(quotient));
}

}  // namespace zelkor
