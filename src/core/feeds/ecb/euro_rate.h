#pragma once

// The ECB quotes units of a currency for one euro; a table kept in euro stores euro for
// `faktor` units. The inverse is computed here in decimal, never through binary floating point.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/currency.h"

namespace zelkor {

// An ECB rate as the file writes it: digits with at most one '.' (or ','), blanks around it
// allowed. The value is mantissa / 10^decimals; nullopt for anything else, for zero, and past
// 18 digits.
struct EcbRateText {
  uint64_t mantissa = 0;
  int decimals = 0;
};
std::optional<EcbRateText> ReadEcbRate(std::string_view text);

// The power of ten of the units a currency is stored for, one per currency whatever the day:
// chosen so that euro per that many units stays at 5 or more (the 4 decimals of an amount then
// keep it within 1e-5 of the exact inverse) for any rate up to one and a half times today's. A code the
// table does not know takes the rule from newest_rate, the newest rate of it in hand: the
// smallest power with euro per units of at least 10.
int EcbFactorExponent(std::string_view code, const EcbRateText& newest_rate);

// 10^exponent units as an amount (exponent 0 to 14).
Currency FactorAmount(int exponent);

// Euro for 10^exponent units of a currency of which one euro buys rate: 10^exponent / rate,
// rounded to four decimals half to even. nullopt when it is zero at four decimals or does not
// fit.
std::optional<Currency> EuroPerUnits(const EcbRateText& rate, int exponent);

}  // namespace zelkor
