#include "core/base/currency.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/text.h"

namespace zelkor {

namespace {

constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr uint64_t kMaxNegative = kMaxPositive + 1;  // magnitude of INT64_MIN

// magnitude * 10 + digit, false on overflow beyond limit.
bool AppendDigit(uint64_t& magnitude, int digit, uint64_t limit) {
  if (magnitude > (limit - static_cast<uint64_t>(digit)) / 10) return false;
  magnitude = magnitude * 10 + static_cast<uint64_t>(digit);
  return true;
}

// Rounds a scaled amount to a whole number, half to even.
int64_t RoundScaledToWhole(int64_t scaled) {
  int64_t whole = scaled / Currency::kScale;
  int64_t rest = scaled % Currency::kScale;  // same sign as scaled
  int64_t half = Currency::kScale / 2;
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  if (rest < -half || (rest == -half && (whole & 1) != 0)) --whole;
  return whole;
}

}  // namespace

std::optional<Currency> Currency::FromWhole(int64_t whole) {
  constexpr int64_t kMaxWhole = std::numeric_limits<int64_t>::max() / kScale;
  constexpr int64_t kMinWhole = std::numeric_limits<int64_t>::min() / kScale;
  if (whole > kMaxWhole || whole < kMinWhole) return std::nullopt;
  return Currency(whole * kScale);
}

std::optional<Currency> Currency::FromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // The shortest text that reads back as the same double is the decimal the value stands for;
  // rounding that text keeps 2.00005 a tie instead of whatever its binary neighbour is.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return std::nullopt;
  return ParseDecimal(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

std::optional<Currency> Currency::ParseDecimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // Significant digits (leading zeros dropped) and where the decimal point stands among them.
  std::string digits;
  int64_t point_shift = 0;  // the value is digits * 10^point_shift
  bool any_digit = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      any_digit = true;
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      if (seen_point) --point_shift;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;

  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    int64_t exponent = 0;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return std::nullopt;
      // Saturate: anything this large is out of range or rounds to zero.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    point_shift += exponent_negative ? -exponent : exponent;
  }

  if (digits.empty()) return Currency(0);  // zero whatever its exponent or sign

  // Scaled value = digits * 10^(point_shift + 4).
  int64_t shift = point_shift + 4;
  uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  uint64_t magnitude = 0;
  const int64_t count = static_cast<int64_t>(digits.size());
  if (shift >= 0) {
    if (count + shift > 19) return std::nullopt;  // 20 digits without leading zero overflow
    for (char c : digits) {
      if (!AppendDigit(magnitude, c - '0', limit)) return std::nullopt;
    }
    for (int64_t k = 0; k < shift; ++k) {
      if (!AppendDigit(magnitude, 0, limit)) return std::nullopt;
    }
  } else {
    int64_t kept = count + shift;  // digits before the rounding position
    if (kept > 19) return std::nullopt;
    for (int64_t k = 0; k < kept; ++k) {
      if (!AppendDigit(magnitude, digits[static_cast<size_t>(k)] - '0', limit)) return std::nullopt;
    }
    // The dropped digits decide the rounding: above a half up, a half exactly to even. With
    // kept < 0 even the first dropped digit is an implicit zero, so the value rounds to zero.
    int first_dropped = kept >= 0 ? digits[static_cast<size_t>(kept)] - '0' : 0;
    bool rest_nonzero = false;
    for (int64_t k = std::max<int64_t>(kept + 1, 0); k < count; ++k) {
      if (digits[static_cast<size_t>(k)] != '0') {
        rest_nonzero = true;
        break;
      }
    }
    bool up = first_dropped > 5 || (first_dropped == 5 && (rest_nonzero || (magnitude & 1) != 0));
    if (up) {
      if (magnitude >= limit) return std::nullopt;
      ++magnitude;
    }
  }

  if (negative) {
    if (magnitude == kMaxNegative) return Currency(std::numeric_limits<int64_t>::min());
    return Currency(-static_cast<int64_t>(magnitude));
  }
  return Currency(static_cast<int64_t>(magnitude));
}

std::string Currency::ToText() const {
  uint64_t magnitude =
      scaled_ < 0 ? static_cast<uint64_t>(-(scaled_ + 1)) + 1 : static_cast<uint64_t>(scaled_);
  uint64_t whole = magnitude / kScale;
  uint64_t fraction = magnitude % kScale;
  std::string text = scaled_ < 0 ? "-" : "";
  text += std::to_string(whole);
  if (fraction != 0) {
    char decimals[5] = {};
    for (int k = 3; k >= 0; --k) {
      decimals[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    int length = 4;
    while (decimals[length - 1] == '0') --length;
    text += '.';
    text.append(decimals, static_cast<size_t>(length));
  }
  return text;
}

std::optional<int16_t> Currency::ToInt16() const {
  int64_t whole = RoundScaledToWhole(scaled_);
  if (whole < std::numeric_limits<int16_t>::min() || whole > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(whole);
}

std::optional<int32_t> Currency::ToInt32() const {
  int64_t whole = RoundScaledToWhole(scaled_);
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(whole);
}

}  // namespace zelkor
