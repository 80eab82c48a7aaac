// Reads any text as a date under each regional profile. A date read is a real calendar date in
// the years 100 to 9999 that the profile writes back to a text reading as the same date-time,
// and the system's general conversion of the text agrees with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/convert.h"
#include "fuzz_check.h"
#include "regional_profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& regional : AllRegionals()) {
    const std::optional<zelkor::Date> date = regional.TextToDate(text);
    FUZZ_CHECK(zelkor::ConvertToDate(zelkor::HostValue(std::string(text)), regional) == date);
    if (!date) continue;
    const zelkor::CivilDate civil = date->Civil();
    FUZZ_CHECK(civil.year >= zelkor::Date::kMinYear && civil.year <= zelkor::Date::kMaxYear);
    FUZZ_CHECK(zelkor::Date::FromCivil(civil.year, civil.month, civil.day) == date->DateOnly());
    FUZZ_CHECK(regional.TextToDate(regional.DateToText(*date)) == date);
  }
  return 0;
}
