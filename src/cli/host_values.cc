/*
 * Converts the values a database query hands back into counts, amounts, numbers, texts and days,
 * always through the one iso profile so the user's regional settings never change how a value
 * reads. Each reader tries the value's stored kinds in turn and falls back to zero, NaN or an
 * empty text when none fits, so callers never handle a failed conversion.
 */
#include "cli/host_values.h"

#include <charconv>
#include <cmath>

#include "core/base/iso_date.h"
#include "core/util/convert.h"
#include "core/util/settings_regional.h"

namespace zelkor::cli {

// Built once, on the first call, from the "iso" profile; every reader below shares it.
const Regional& IsoRegional() {
  static const SettingsRegional iso(*RegionalSettings::Profile("iso"));
  return iso;
}

// An integer is returned untouched, so 5000000000 stays whole; anything else goes through
// AmountValue and ToInt32, which gives 895 for 895.47 and 9 for "8.9475", and 0 when the amount is
// beyond 32 bits or the value is no amount at all.
int64_t CountValue(const HostValue& value) {
  if (const int64_t* whole = value.get_if<int64_t>()) return *whole;
  return AmountValue(value).ToInt32().value_or(0);
}

Currency AmountValue(const HostValue& value) {
  return ConvertToCurrency(value, IsoRegional()).value_or(Currency());
}

// Kinds are tried in order: real, exact decimal, integer, then text read by std::from_chars, which
// ignores the locale and takes "1e3" as 1000.
double NumberValue(const HostValue& value) {
  if (const double* real = value.get_if<double>()) return *real;
  if (const Currency* amount = value.get_if<Currency>()) return amount->ToDouble();
  if (const int64_t* whole = value.get_if<int64_t>()) return static_cast<double>(*whole);
  if (const std::string* text = value.get_if<std::string>()) {
    double number = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), number);
    if (result.ec == std::errc()) return number;
  }
  return std::nan("");
}

// A date is written with its time of day; every other kind goes through ConvertToText, and a
// failed conversion, as for null, gives "".
std::string TextValue(const HostValue& value) {
  if (const Date* date = value.get_if<Date>()) return IsoDateTimeText(*date);
  return ConvertToText(value, IsoRegional()).value_or("");
}

// A text is returned without being checked as a day, so SQLite's stored text passes through as it
// is.
std::string DayValue(const HostValue& value) {
  if (const Date* date = value.get_if<Date>()) return IsoDateText(date->Civil());
  if (const std::string* text = value.get_if<std::string>()) return *text;
  return "";
}

// The amount becomes a binary double, so JSON shows it with a double's precision and not as exact
// decimals.
nlohmann::ordered_json Amount(Currency amount) { return amount.ToDouble(); }

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace zelkor::cli
