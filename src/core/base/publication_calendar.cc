#include "core/base/publication_calendar.h"

#include <span>

namespace zelkor {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

struct MonthDay {
  int month;
  int day;
};

// A bank's closing days on weekdays: the same date every year, and days counted from Easter.
struct ClosingDays {
  std::span<const MonthDay> fixed;
  std::span<const int> from_easter;
  bool midsummer_eve = false;  // the Friday from 19 to 25 June
};

// Norges Bank's settlement system: 31 December is a publication day.
constexpr MonthDay kNorwegianFixed[] = {{1, 1}, {5, 1}, {5, 17}, {12, 24}, {12, 25}, {12, 26}};
// Maundy Thursday, Good Friday, Easter Monday, Ascension Day, Whit Monday.
constexpr int kNorwegianFromEaster[] = {-3, -2, 1, 39, 50};

// Danmarks Nationalbank: Constitution Day and New Year's Eve too, and the Friday after
// Ascension Day.
constexpr MonthDay kDanishFixed[] = {{1, 1},   {5, 1},   {6, 5},  {12, 24},
                                     {12, 25}, {12, 26}, {12, 31}};
constexpr int kDanishFromEaster[] = {-3, -2, 1, 39, 40, 50};

// Sveriges Riksbank: Epiphany, National Day and New Year's Eve; Good Friday, Easter Monday and
// Ascension Day (Maundy Thursday, Whit Monday and the Friday after Ascension are bank days).
constexpr MonthDay kSwedishFixed[] = {{1, 1},   {1, 6},   {5, 1},   {6, 6},
                                      {12, 24}, {12, 25}, {12, 26}, {12, 31}};
constexpr int kSwedishFromEaster[] = {-2, 1, 39};

// The ECB publishes on TARGET days: Ascension, Whit Monday, 24 and 31 December and national
// holidays are publication days.
constexpr MonthDay kTargetFixed[] = {{1, 1}, {5, 1}, {12, 25}, {12, 26}};
// Good Friday, Easter Monday.
constexpr int kTargetFromEaster[] = {-2, 1};

ClosingDays ClosingDaysOf(PublishingBank bank) {
  if (bank == PublishingBank::kDanmarksNationalbank) return {kDanishFixed, kDanishFromEaster};
  if (bank == PublishingBank::kRiksbank) return {kSwedishFixed, kSwedishFromEaster, true};
  if (bank == PublishingBank::kEuropeanCentralBank) return {kTargetFixed, kTargetFromEaster};
  return {kNorwegianFixed, kNorwegianFromEaster};
}

// 0 for Monday to 6 for Sunday; day 2, 1 January 1900, was a Monday.
int Weekday(int64_t day) { return static_cast<int>(((day - 2) % 7 + 7) % 7); }

bool IsClosingDay(PublishingBank bank, int64_t day) {
  const CivilDate civil = CivilFromDays(day);
  const ClosingDays closing = ClosingDaysOf(bank);
  if (closing.midsummer_eve && civil.month == 6 && civil.day >= 19 && civil.day <= 25 &&
      Weekday(day) == 4)
    return true;
  for (const MonthDay& fixed : closing.fixed) {
    if (civil.month == fixed.month && civil.day == fixed.day) return true;
  }
  const CivilDate easter = EasterSunday(civil.year);
  const int64_t from_easter = day - DaysFromCivil(easter.year, easter.month, easter.day);
  for (const int offset : closing.from_easter) {
    if (from_easter == offset) return true;
  }
  return false;
}

// The serial day of the last Sunday of a month before December.
int64_t LastSunday(int year, int month) {
  const int64_t last = DaysFromCivil(year, month + 1, 1) - 1;
  return last - (Weekday(last) + 1) % 7;
}

int64_t SecondsOf(Date date) {
  return static_cast<int64_t>(date.DateOnly().serial()) * kSecondsPerDay + date.SecondsOfDay();
}

Date DateOfSeconds(int64_t seconds) {
  const int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0);
  const int64_t of_day = seconds - days * kSecondsPerDay;
  return Date::FromSerial(static_cast<double>(days))
      .WithTime(static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                static_cast<int>(of_day % 60));
}

}  // namespace

std::optional<PublishingBank> BankOfFeed(std::string_view feed) {
  if (feed == "nok") return PublishingBank::kNorgesBank;
  if (feed == "dk") return PublishingBank::kDanmarksNationalbank;
  if (feed == "se") return PublishingBank::kRiksbank;
  if (feed == "ecb") return PublishingBank::kEuropeanCentralBank;
  return std::nullopt;
}

CivilDate EasterSunday(int year) {
  const int a = year % 19;
  const int b = year / 100;
  const int c = year % 100;
  const int d = b / 4;
  const int e = b % 4;
  const int f = (b + 8) / 25;
  const int g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4;
  const int k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return {year, month, day};
}

bool IsPublicationDay(PublishingBank bank, int64_t day) {
  return Weekday(day) < 5 && !IsClosingDay(bank, day);
}

Date BankLocalTime(Date utc) {
  const int64_t seconds = SecondsOf(utc);
  const int year = utc.Civil().year;
  const int64_t summer_from = LastSunday(year, 3) * kSecondsPerDay + 3600;
  const int64_t summer_until = LastSunday(year, 10) * kSecondsPerDay + 3600;
  const bool summer = seconds >= summer_from && seconds < summer_until;
  return DateOfSeconds(seconds + (summer ? 2 : 1) * 3600);
}

int64_t NewestPublicationDay(PublishingBank bank, Date utc) {
  const Date local = BankLocalTime(utc);
  int64_t day = static_cast<int64_t>(local.DateOnly().serial());
  if (local.SecondsOfDay() < kRatesDueHour * 3600) --day;
  while (!IsPublicationDay(bank, day)) --day;
  return day;
}

int64_t PublicationDaysBehind(PublishingBank bank, int64_t stored_day, int64_t bank_newest) {
  int64_t behind = 0;
  for (int64_t day = stored_day + 1; day <= bank_newest; ++day) {
    if (IsPublicationDay(bank, day)) ++behind;
  }
  return behind;
}

}  // namespace zelkor
