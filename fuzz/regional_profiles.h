#pragma once

// The regional settings of every profile the platforms offer, for targets that read a text
// under each of them.

#include <array>

#include "core/util/settings_regional.h"

inline const std::array<zelkor::SettingsRegional, 4>& AllRegionals() {
  static const std::array<zelkor::SettingsRegional, 4> regionals = {
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("iso")),
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("nb-NO")),
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("da-DK")),
      zelkor::SettingsRegional(*zelkor::RegionalSettings::Profile("en-US")),
  };
  return regionals;
}
