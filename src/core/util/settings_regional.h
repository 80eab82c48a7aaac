#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace zelkor {

enum class DateOrder { kDmy, kMdy, kYmd };

// Regional settings given explicitly, for platforms without regional services of their own.
struct RegionalSettings {
  std::string decimal_mark = ".";
  std::string grouping = ",";  // accepted between digits when reading; never written
  DateOrder date_order = DateOrder::kYmd;
  std::string date_separator = "-";
  // Short date form: "yyyy", "mm"/"m", "dd"/"d" and the separator, e.g. "yyyy-mm-dd", "dd.mm.yyyy".
  std::string short_date = "yyyy-mm-dd";

  // "iso", "nb-NO", "da-DK", "en-US"; nullopt for an unknown name.
  static std::optional<RegionalSettings> Profile(std::string_view name);
};

// The system's general conversions driven by explicit settings.
//  - Numbers: optional sign, digits with grouping between them, one decimal mark; an exponent
//    as in 1e3; rounded half to even to four decimals. A blank grouping (blank, U+00A0 or
//    U+202F) accepts any of the three. Blanks around the text are ignored.
//  - Dates: three numbers in the settings' order separated by the date separator, '/', '-' or
//    '.' (the same one twice); a four-digit first number means year-month-day whatever the
//    order, otherwise no other order is tried; a one- or two-digit year is 1930-2029; an
//    optional time "hh:mm[:ss]" after a blank. Only real calendar dates are read.
class SettingsRegional final : public Regional {
 public:
  explicit SettingsRegional(RegionalSettings settings) : settings_(std::move(settings)) {}

  std::optional<Currency> TextToCurrency(std::string_view text) const override;
  std::optional<Date> TextToDate(std::string_view text) const override;
  std::string DateToText(Date date) const override;
  std::string CurrencyToText(Currency amount) const override;
  std::string DateSeparator() const override { return settings_.date_separator; }
  std::string DecimalSeparator() const override { return settings_.decimal_mark; }

  const RegionalSettings& settings() const { return settings_; }

 private:
  RegionalSettings settings_;
};

}  // namespace zelkor
