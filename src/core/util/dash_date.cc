#include "core/util/dash_date.h"

#include <string>

#include "core/base/failure.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

std::optional<Date> CheckedDate(int year, int month, int day) {
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1901 || year > 2199)
    return std::nullopt;
  return Date::Serial(year, month, day);
}

// A part read through the regional number conversion (0 when it is none) and then narrowed to
// 16 bits, which fails for a part out of range.
int PartNumber(const std::string& part, const Regional& regional) {
  std::optional<int16_t> number = ToCurrency(HostValue(part), regional).ToInt16();
  if (!number) throw Failure(codes::kOverflow, "Overflow");
  return *number;
}

// The answer's own form, "yyyy-mm-dd" in ASCII digits, read without the regional conversion,
// which gives the same parts for plain digits in every profile: the feeds' hot loop reads one
// on every line.
std::optional<Date> ParsePlainDashDate(std::string_view text, bool* plain) {
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  *plain = text.size() == 10 && text[4] == '-' && text[7] == '-' && digit(0) && digit(1) &&
           digit(2) && digit(3) && digit(5) && digit(6) && digit(8) && digit(9);
  if (!*plain) return std::nullopt;
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  return CheckedDate(number(0, 4), number(5, 2), number(8, 2));
}

}  // namespace

std::optional<Date> ParseDashDate(std::string_view text, const Regional& regional) {
  bool plain = false;
  if (std::optional<Date> date = ParsePlainDashDate(text, &plain); plain) return date;
  const int year = PartNumber(NthField(text, "", 1, "-"), regional);
  const int month = PartNumber(NthField(text, "", 2, "-"), regional);
  const int day = PartNumber(NthField(text, "", 3, "-"), regional);
  return CheckedDate(year, month, day);
}

}  // namespace zelkor
