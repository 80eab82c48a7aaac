// Reads any text as a bank date under several regional settings: either no value, a date in the
// accepted years, or an overflow failure.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/failure.h"
#include "core/util/dash_date.h"
#include "core/util/settings_regional.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zelkor::SettingsRegional kRegionals[] = {
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("iso")),
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("nb-NO")),
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("en-US")),
  };
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& regional : kRegionals) {
    try {
      std::optional<zelkor::Date> date = zelkor::ParseDashDate(text, regional);
      if (date) {
        const zelkor::CivilDate civil = date->Civil();
        // Day 31 of December 2199 is the latest; carries reach at most into early March.
        FUZZ_CHECK(civil.year >= 1901 && civil.year <= 2200);
        FUZZ_CHECK(date->SecondsOfDay() == 0);
      }
    } catch (const zelkor::Failure& failure) {
      FUZZ_CHECK(failure.code() == zelkor::codes::kOverflow);
    }
  }
  return 0;
}
