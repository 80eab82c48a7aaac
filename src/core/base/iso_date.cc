/*
 * Writes calendar days as yyyy-mm-dd text, with an hh:mm:ss time when there is one, and reads that
 * exact form back through Date::FromCivil.
 */
#include "core/base/iso_date.h"

#include <cstdio>

#include "core/base/text.h"

namespace zelkor {

std::string IsoDateText(CivilDate day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

std::string IsoDateTimeText(Date date) {
  std::string text = IsoDateText(date.Civil());
  // Midnight gets no time written, so a date-time at 00:00:00 writes the same as the bare date.
  if (const int seconds = date.SecondsOfDay(); seconds != 0) {
    char time[40];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    text += time;
  }
  return text;
}

std::optional<Date> ReadIsoDate(std::string_view text, std::string_view* time) {
  constexpr size_t kLength = 10;  // yyyy-mm-dd
  // Length and dashes are checked before any index is read, so a short text is never read past its
  // end.
  if (text.size() < kLength || text[4] != '-' || text[7] != '-') return std::nullopt;
  constexpr size_t kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (size_t i : kDigits) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  std::string_view rest = text.substr(kLength);
  // The rest needs at least two characters, the separator and something after it, and any rest at
  // all fails when time is null.
  if (!rest.empty()) {
    // A separator with nothing after it is no time of day.
    if (!time || rest.size() < 2 || (rest[0] != ' ' && rest[0] != 'T')) return std::nullopt;
    rest.remove_prefix(1);
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::optional<Date> date = Date::FromCivil(number(0, 4), number(5, 2), number(8, 2));
  // On any failure *time keeps its old value, including when the form was right but the day is not
  // a real one.
  if (date && time) *time = rest;
  return date;
}

}  // namespace zelkor
