#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/date.h"

// The year-month-day text "2026-09-18": how the command's tables keep dates, how the bank's
// addresses take them and how the command shows them. Every such text is written and read here.

namespace zelkor {

// "2026-09-18": the year in four digits (zero-padded below 1000), month and day in two. The
// parts are written as given, unchecked.
std::string IsoDateText(CivilDate day);
// The calendar day as IsoDateText, with " 14:30:00" after it when the value has a time of day.
std::string IsoDateTimeText(Date date);

// Reads "yyyy-mm-dd" strictly: four ASCII digits, '-', two, '-', two, naming a real calendar day
// of the years Date holds (100 to 9999). nullopt for anything else: signs, blanks, other lengths.
// With time null the text must end after the day. Otherwise a time of day may follow after a
// blank or 'T' ("2026-09-18 14:30:00", as databases write date-times): *time gets the text after
// that separator, unread, or "" when the text ends after the day. *time is set only on success.
std::optional<Date> ReadIsoDate(std::string_view text, std::string_view* time = nullptr);

}  // namespace zelkor
