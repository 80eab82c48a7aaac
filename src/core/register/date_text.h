#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/date.h"
#include "core/platform.h"

namespace zelkor {

// Reads the date texts of the rate file. A bare day number of one or two characters is
// completed with the month and year of the last date read, or of today while none was read.
// The last date read is shared by every caller, as it is for the whole loaded module.
class DateTextReader {
 public:
  // The date, or nullopt when the value cannot be read (the caller then keeps its fallback).
  static std::optional<Date> DateFromText(std::string_view value, const Platform& platform);
  static const std::string& lastDateText();
  static void ResetForTesting();
};

}  // namespace zelkor
