#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/date.h"
#include "core/platform.h"

namespace zelkor {

// Reads the date texts of the rate file. A bare day number of one or two characters is
// completed with the month and year of the last date read, or of today while none was read.
// The last date read is shared by every caller on the same thread, as module state is within
// one apartment; each thread has its own.
class DateTextReader {
 public:
  // The date, or nullopt when the value cannot be read (the caller then keeps its fallback).
  static std::optional<Date> DateFromText(std::string_view value, const Platform& platform);
  // The calling thread's last date read, "dd.mm.yyyy"; empty while it has read none.
  static const std::string& lastDateText();
  // Forgets the calling thread's last date.
  static void ResetForTesting();
};

}  // namespace zelkor
