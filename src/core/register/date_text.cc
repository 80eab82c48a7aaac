#include "core/register/date_text.h"

#include "core/util/convert.h"

namespace zelkor {

namespace {

struct LastDate {
  std::string text;  // "dd.mm.yyyy"; empty until a date was read
  CivilDate civil;
};

// Each thread's own: a COM apartment keeps its own module state, so two imports in two
// apartments neither race on it nor complete each other's day numbers.
LastDate& Last() {
  thread_local LastDate last;
  return last;
}

Date Remembered(Date date) {
  const CivilDate civil = date.Civil();
  Last() = {
      ZeroPadded(civil.day, 2) + "." + ZeroPadded(civil.month, 2) + "." + ZeroPadded(civil.year, 4),
      civil};
  return date;
}

}  // namespace

std::optional<Date> DateTextReader::DateFromText(std::string_view value, const Platform& platform) {
  const Regional& regional = platform.regional();
  if (std::optional<Date> date = regional.TextToDate(value); date && value.size() >= 3)
    return Remembered(*date);

  // A bare day number of one or two characters, completed with a month and year. The date is
  // built from its parts rather than read back as a text, so that the number is the day under
  // every regional date order (a year-first or month-first order would read it otherwise).
  const std::optional<Currency> number = regional.TextToCurrency(value);
  if (!number || value.size() > 2 || number->scaled() % Currency::kScale != 0) return std::nullopt;
  const int day = static_cast<int>(number->scaled() / Currency::kScale);
  const CivilDate month = Last().text.empty() ? platform.Now().Civil() : Last().civil;
  const std::optional<Date> date = Date::FromCivil(month.year, month.month, day);
  if (!date) return std::nullopt;
  return Remembered(*date);
}

const std::string& DateTextReader::lastDateText() { return Last().text; }

void DateTextReader::ResetForTesting() { Last() = {}; }

}  // namespace zelkor
