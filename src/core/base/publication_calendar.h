#pragma once

// The calendars of the banks behind the feeds: the days each publishes a day's rates and the
// hour from which they are due, so that how current a table is can be told in the bank's
// publications rather than in calendar days. Pure arithmetic: the bank's clock follows from
// UTC by the EU's summer-time rule, whatever the machine's time zone.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/date.h"

namespace zelkor {

// The bank whose calendar a feed follows.
enum class PublishingBank {
  kNorgesBank,            // the nok feed
  kDanmarksNationalbank,  // the dk feed
  kRiksbank,              // the se feed
  kEuropeanCentralBank,   // the ecb feed: the TARGET calendar
};

// The bank of a feed's name, "nok", "dk", "se" or "ecb"; nullopt for any other text.
std::optional<PublishingBank> BankOfFeed(std::string_view feed);

// Easter Sunday of a year of the Gregorian calendar (the anonymous Gregorian computus), right
// for every year from 1583 on; the calendars need it for 1900 to 2199.
CivilDate EasterSunday(int year);

// Whether the bank publishes a day's rates on day (a serial day number as DaysFromCivil counts
// them): a Monday to Friday that is none of the bank's closing days.
bool IsPublicationDay(PublishingBank bank, int64_t day);

// The banks' local time at a UTC instant: Central European Time, UTC+1, and UTC+2 from 01:00
// UTC on the last Sunday of March to 01:00 UTC on the last Sunday of October.
Date BankLocalTime(Date utc);

// The hour of the bank's local time from which a publication day's rates are due (the banks
// publish at about 16:00).
inline constexpr int kRatesDueHour = 17;

// The newest publication day whose rates are due at a UTC instant: the bank's local day once
// it is kRatesDueHour there, else the day before, and back from that to a publication day.
int64_t NewestPublicationDay(PublishingBank bank, Date utc);

// How many of the bank's publication days fall after stored_day, up to and including
// bank_newest (serial day numbers): 0 when stored_day is bank_newest or later.
int64_t PublicationDaysBehind(PublishingBank bank, int64_t stored_day, int64_t bank_newest);

}  // namespace zelkor
