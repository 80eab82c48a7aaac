#include "core/register/date_text.h"

#include "core/util/convert.h"

namespace zelkor {

namespace {

std::string& LastDateText() {
  static std::string last;
  return last;
}

}  // namespace

std::optional<Date> DateTextReader::DateFromText(std::string_view value, const Platform& platform) {
  const Regional& regional = platform.regional();
  std::optional<Date> date = regional.TextToDate(value);
  if (date && value.size() >= 3) {
    CivilDate civil = date->Civil();
    LastDateText() = ZeroPadded(civil.day, 2) + "." + ZeroPadded(civil.month, 2) + "." +
                     ZeroPadded(civil.year, 4);
    return date;
  }

  // A bare day number of one or two characters, completed with a month and year.
  if (!regional.TextToCurrency(value)) return std::nullopt;
  if (value.size() > 2) return std::nullopt;
  std::string completed(value);
  const std::string& last = LastDateText();
  if (!last.empty()) {
    completed += last.substr(last.size() - 8);  // ".mm.yyyy"
  } else {
    CivilDate today = platform.Now().Civil();
    completed += "/" + std::to_string(today.month) + "/" + std::to_string(today.year);
  }
  return DateFromText(completed, platform);
}

const std::string& DateTextReader::lastDateText() { return LastDateText(); }

void DateTextReader::ResetForTesting() { LastDateText().clear(); }

}  // namespace zelkor
