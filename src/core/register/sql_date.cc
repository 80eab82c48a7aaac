/*
 * Turns a host value into the date text used inside SQL statements. DateOrderFormat picks a
 * pattern from the user context's date order. SqlDate fills that pattern's yyyy, mm and dd from
 * the converted date, then maps every "." to "/". Any failure inside SqlDate, including a throwing
 * context, yields the empty text.
 */
#include "core/register/sql_date.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {}  // namespace

std::string DateOrderFormat(UserContext* context) {
  std::string order;
  if (context != nullptr) {
    // Only a text can name an order; any other value selects the default like an unknown text.
    HostValue value = context->Textdateformat();
    if (const std::string* text = value.get_if<std::string>()) order = *text;
  }
  // Only an exact name matches after lowering: " ymd" with a space gets the default.
  order = AsciiLower(order);
  if (order == "mdy") return "mm/dd/yyyy";
  if (order == "ydm") return "yyyy/dd/mm";
  if (order == "ymd") return "yyyy/mm/dd";
  return "dd/mm/yyyy";
}

std::string SqlDate(const HostValue& value, UserContext* context, const Regional& regional) {
  try {
    std::optional<Date> date = ConvertToDate(value, regional);
    if (!date) return {};
    const std::string pattern = DateOrderFormat(context);
    const CivilDate civil = date->Civil();
    std::string text;
    for (size_t i = 0; i < pattern.size();) {
      std::string_view rest = std::string_view(pattern).substr(i);
      if (rest.starts_with("yyyy")) {
        text += ZeroPadded(civil.year, 4);
        i += 4;
      } else if (rest.starts_with("mm")) {
        text += ZeroPadded(civil.month, 2);
        i += 2;
      } else if (rest.starts_with("dd")) {
        text += ZeroPadded(civil.day, 2);
        i += 2;
      } else if (rest.front() == '/') {
        // "/" stands for the regional separator. Under iso "-" gives 2020-09-18; under nb-NO "."
        // is written here and turned into "/" by the replace below.
        text += regional.DateSeparator();
        ++i;
      } else {
        text.push_back(rest.front());
        ++i;
      }
    }
    // The database reads "/" where the system writes "." between the parts.
    std::replace(text.begin(), text.end(), '.', '/');
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace zelkor
