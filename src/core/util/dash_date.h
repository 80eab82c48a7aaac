#pragma once

#include <optional>
#include <string_view>

#include "core/base/date.h"
#include "core/platform.h"

namespace zelkor {

// Reads "year-month-day" as the bank writes it; a day beyond the end of its month carries into
// the next. nullopt unless day is 1-31, month 1-12 and year 1901-2199. Throws Failure (overflow)
// for a part beyond the 16-bit range.
std::optional<Date> ParseDashDate(std::string_view text, const Regional& regional);

}  // namespace zelkor
