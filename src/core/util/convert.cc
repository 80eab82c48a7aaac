/*
 * Converts the host's tagged values into currency, date and text by visiting each alternative of
 * the value's storage, with text read and written through the regional settings. Strict forms
 * return nullopt, forgiving ones fall back to zero or the zero date, and the throwing forms raise
 * Failure with a type-mismatch or overflow code. Beside these sit helpers for the feeds: a number
 * reader that takes either comma or point as decimal mark in any region, a field picker for
 * separated text, and zero padding.
 */
#include "core/util/convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/base/failure.h"
#include "core/base/text.h"

namespace zelkor {

namespace {

// Serial days of 1 January 100 and of the last second of 31 December 9999.
constexpr double kMinSerial = -657434.0;
constexpr double kMaxSerial = 2958465.99999;

std::optional<Date> DateFromSerial(double serial) {
  // NaN and infinities are refused before the comparisons, which are all false for NaN; a serial
  // past the end of 9999, such as 1e12, is refused as well.
  if (!std::isfinite(serial) || serial < kMinSerial || serial > kMaxSerial) return std::nullopt;
  return Date::FromSerial(serial);
}

// The length of a blank that feeds write as digit grouping at text[i]: blank, U+00A0, U+202F.
size_t FeedBlankAt(std::string_view text, size_t i) {
  std::string_view rest = text.substr(i);
  if (rest.starts_with(" ")) return 1;
  // U+00A0 and U+202F are matched by their UTF-8 bytes, so the returned length is the count of
  // bytes to skip.
  if (rest.starts_with("\xC2\xA0")) return 2;
  if (rest.starts_with("\xE2\x80\xAF")) return 3;
  return 0;
}

}  // namespace

std::optional<Currency> ConvertToCurrency(const HostValue& value, const Regional& regional) {
  return std::visit(
      [&](const auto& v) -> std::optional<Currency> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, HostValue::Empty>) {
          return Currency();
        } else if constexpr (std::is_same_v<T, HostValue::Null>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          return Currency::FromWhole(v ? -1 : 0);  // True is -1, as the host's language has it
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return Currency::FromWhole(v);
        } else if constexpr (std::is_same_v<T, double>) {
          // FromDouble can refuse a value beyond the currency range, as it does for 1e300, which
          // leaves nullopt.
          return Currency::FromDouble(v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return v;
        } else if constexpr (std::is_same_v<T, Date>) {
          return Currency::FromDouble(v.serial());
        } else {
          return regional.TextToCurrency(v);
        }
      },
      value.storage());
}

std::optional<Date> ConvertToDate(const HostValue& value, const Regional& regional) {
  return std::visit(
      [&](const auto& v) -> std::optional<Date> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, HostValue::Empty> || std::is_same_v<T, HostValue::Null>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          return Date::FromSerial(v ? -1.0 : 0.0);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return DateFromSerial(static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          return DateFromSerial(v);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return DateFromSerial(v.ToDouble());
        } else if constexpr (std::is_same_v<T, Date>) {
          return v;
        } else {
          return regional.TextToDate(v);
        }
      },
      value.storage());
}

std::optional<std::string> ConvertToText(const HostValue& value, const Regional& regional) {
  return std::visit(
      [&](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, HostValue::Empty>) {
          return std::string();
        } else if constexpr (std::is_same_v<T, HostValue::Null>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string(v ? "True" : "False");
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          // Fifteen significant digits, as the host's language writes a double.
          char buffer[64];
          auto result =
              std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
          std::string text(buffer, result.ptr);
          for (char& c : text) {
            if (c == 'e') c = 'E';
          }
          // The output of to_chars holds at most one point, so 10.5 becomes "10,5" in a comma
          // region.
          if (size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, regional.DecimalSeparator());
          return text;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return regional.CurrencyToText(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          return regional.DateToText(v);
        } else {
          return v;
        }
      },
      value.storage());
}

Currency ToCurrency(const HostValue& value, const Regional& regional) {
  return ConvertToCurrency(value, regional).value_or(Currency());
}

Date ToDate(const HostValue& value, const Regional& regional) {
  return ConvertToDate(value, regional).value_or(Date());
}

std::string TextOf(const HostValue& value, const Regional& regional) {
  std::optional<std::string> text = ConvertToText(value, regional);
  // A nullopt from ConvertToText, null included, becomes a type-mismatch failure instead of empty
  // text.
  if (!text) throw Failure(codes::kTypeMismatch, "Type mismatch");
  return *std::move(text);
}

int32_t WholeNumberOf(const HostValue& value, const Regional& regional) {
  if (const int64_t* whole = value.get_if<int64_t>()) {
    if (*whole < std::numeric_limits<int32_t>::min() ||
        *whole > std::numeric_limits<int32_t>::max())
      throw Failure(codes::kOverflow, "Overflow");
    return static_cast<int32_t>(*whole);
  }
  if (const double* number = value.get_if<double>()) {
    if (!std::isfinite(*number)) throw Failure(codes::kOverflow, "Overflow");
    double rounded = std::nearbyint(*number);  // the default rounding is half to even
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
      throw Failure(codes::kOverflow, "Overflow");
    return static_cast<int32_t>(rounded);
  }
  // Every other alternative goes through the currency conversion: empty gives 0, "12,5" in a comma
  // region becomes 12, a text that is no number is a type mismatch, and an amount beyond 32 bits
  // such as "3000000000" is an overflow.
  std::optional<Currency> amount = ConvertToCurrency(value, regional);
  if (!amount) throw Failure(codes::kTypeMismatch, "Type mismatch");
  std::optional<int32_t> whole = amount->ToInt32();
  if (!whole) throw Failure(codes::kOverflow, "Overflow");
  return *whole;
}

std::optional<Currency> ParseFeedNumber(std::string_view text) {
  while (!text.empty() && FeedBlankAt(text, 0) != 0) text.remove_prefix(FeedBlankAt(text, 0));
  while (!text.empty()) {
    size_t n = text.ends_with(" ")              ? 1
               : text.ends_with("\xC2\xA0")     ? 2
               : text.ends_with("\xE2\x80\xAF") ? 3
                                                : 0;
    if (n == 0) break;
    text.remove_suffix(n);
  }

  // The last of ',' and '.' is the decimal mark; the other one can only be grouping.
  size_t mark_at = text.find_last_of(",.");
  char mark = mark_at == std::string_view::npos ? 0 : text[mark_at];
  // With no mark, grouping is ',', which cannot occur in that case because any ',' would itself
  // have been taken as the mark, so only blanks group.
  char grouping = mark == ',' ? '.' : ',';

  std::string plain;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
  while (i < text.size()) {
    char c = text[i];
    if (IsDigit(c)) {
      plain.push_back(c);
      ++i;
    } else if (i == mark_at) {
      // A mark with no digit after it is no decimal mark of a rate ("1.5," is no 15).
      if (i + 1 >= text.size()) return std::nullopt;
      // The decimal mark is normalized to '.', the form ParseDecimal reads, so "1.174,17" reaches
      // it as "1174.17".
      plain.push_back('.');
      ++i;
    } else {
      // Grouping only between digits of the whole part.
      size_t g = c == grouping ? 1 : FeedBlankAt(text, i);
      // Grouping needs a digit on each side and must lie before the decimal mark; with no mark,
      // mark_at is npos and every position counts as whole part. "1 ,5" fails because ',' follows
      // the blank, and "1.234.567" fails because its first '.' is neither grouping nor blank.
      bool between_digits = g != 0 && i < mark_at && !plain.empty() && IsDigit(plain.back()) &&
                            i + g < text.size() && IsDigit(text[i + g]);
      if (!between_digits) return std::nullopt;
      i += g;
    }
  }
  return Currency::ParseDecimal(plain);
}

std::string NthField(std::string_view text, std::string_view def, int n,
                     std::string_view separator) {
  if (n < 1) return std::string(def);  // the countdown would never reach 0
  int countdown = n - 1;
  std::string field;
  for (char c : text) {
    // A separator of any other length never matches, so the whole text is field 1: ("a-b", def, 1,
    // "") gives "a-b".
    if (separator.size() == 1 && c == separator[0]) {
      // An empty field, as between "a--c" or before "-b", gives the default.
      if (countdown == 0) return field.empty() ? std::string(def) : field;
      field.clear();
      --countdown;
    } else {
      field.push_back(c);
    }
  }
  // The last field has no separator after it and is settled here; a trailing separator leaves it
  // empty, so the default is returned.
  if (countdown == 0 && !field.empty()) return field;
  return std::string(def);
}

std::string ZeroPadded(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  const size_t sign = value < 0 ? 1 : 0;
  // Zeros go after the sign, and the width counts the sign: (-5, 3) gives "-05"; a number already
  // as wide as width is left unchanged.
  if (text.size() < width) text.insert(sign, width - text.size(), '0');
  return text;
}

}  // namespace zelkor
