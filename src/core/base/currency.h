#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelkor {

// A fixed-point amount with four decimal places, held as a 64-bit integer scaled by 10 000.
// Every rounding to four decimals is half to even, as the system's conversions round.
class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) { return Currency(scaled); }
  // nullopt when the whole number is outside the currency range.
  static std::optional<Currency> FromWhole(int64_t whole);
  // Rounds to four decimals, half to even; nullopt for NaN, infinities and values out of range.
  static std::optional<Currency> FromDouble(double value);
  // Reads an exact decimal text: optional sign, digits with at most one '.', optional exponent
  // ("1e3", "2.5E-2"). Nothing else is accepted (no blanks, no grouping). The value is rounded
  // to four decimals half to even from the exact digits, never through binary floating point.
  static std::optional<Currency> ParseDecimal(std::string_view text);

  constexpr int64_t scaled() const { return scaled_; }
  double ToDouble() const { return static_cast<double>(scaled_) / kScale; }
  bool IsZero() const { return scaled_ == 0; }

  // Shortest decimal text: at most four decimals, no trailing zeros, no grouping, '.' as the
  // decimal mark, a leading '-' when negative. 10.5000 gives "10.5", 100 gives "100".
  std::string ToText() const;
  // The amount rounded to a whole number half to even; nullopt when it does not fit.
  std::optional<int16_t> ToInt16() const;
  std::optional<int32_t> ToInt32() const;

  friend constexpr auto operator<=>(Currency, Currency) = default;

 private:
  constexpr explicit Currency(int64_t scaled) : scaled_(scaled) {}
  int64_t scaled_ = 0;
};

}  // namespace zelkor
