#include "core/util/dash_date.h"

#include <string>

#include "core/base/failure.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

// A part read through the regional number conversion (0 when it is none) and then narrowed to
// 16 bits, which fails for a part out of range.
int PartNumber(const std::string& part, const Regional& regional) {
  std::optional<int16_t> number = ToCurrency(HostValue(part), regional).ToInt16();
  if (!number) throw Failure(codes::kOverflow, "Overflow");
  return *number;
}

}  // namespace

std::optional<Date> ParseDashDate(std::string_view text, const Regional& regional) {
  const int year = PartNumber(NthField(text, "", 1, "-"), regional);
  const int month = PartNumber(NthField(text, "", 2, "-"), regional);
  const int day = PartNumber(NthField(text, "", 3, "-"), regional);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1901 || year > 2199)
    return std::nullopt;
  return Date::Serial(year, month, day);
}

}  // namespace zelkor
