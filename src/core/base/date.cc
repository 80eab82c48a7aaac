#include "core/base/date.h"

#include <cmath>

namespace zelkor {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// 30 December 1899 counted from 1 March of year 0, the epoch of the civil algorithm below.
constexpr int64_t kZeroDateOffset = 693899;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil64(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - kZeroDateOffset;
}

// The serial split into its calendar day and the seconds of its time of day, rounded to the
// second. The integer part is the day and the fraction's magnitude the time, also for days
// before the zero date (-1.25 is 29 December 1899 at 06:00).
struct Split {
  int64_t days;
  int seconds;
};

Split SplitSerial(double serial) {
  double whole = std::trunc(serial);
  int64_t seconds = std::llround(std::fabs(serial - whole) * kSecondsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++days;  // the next calendar day, whichever side of the zero date
  }
  return {days, static_cast<int>(seconds)};
}

double SerialOf(int64_t days, int seconds) {
  double fraction = static_cast<double>(seconds) / kSecondsPerDay;
  return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) { return DaysFromCivil64(year, month, day); }

CivilDate CivilFromDays(int64_t days) {
  days += kZeroDateOffset;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2);
  return {static_cast<int>(year), month, day};
}

std::optional<Date> Date::Serial(int year, int month, int day) {
  // Month carry first, then the day counted from the first of that month.
  int64_t month_index = static_cast<int64_t>(month) - 1;
  int64_t carried_year = static_cast<int64_t>(year) + FloorDiv(month_index, 12);
  int64_t carried_month = month_index - FloorDiv(month_index, 12) * 12 + 1;
  if (carried_year < kMinYear - 1 || carried_year > kMaxYear + 1) return std::nullopt;
  int64_t days = DaysFromCivil64(carried_year, carried_month, 1) + static_cast<int64_t>(day) - 1;
  if (days < DaysFromCivil64(kMinYear, 1, 1) || days > DaysFromCivil64(kMaxYear, 12, 31))
    return std::nullopt;
  return Date(static_cast<double>(days));
}

std::optional<Date> Date::FromCivil(int year, int month, int day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return std::nullopt;
  return Date(static_cast<double>(DaysFromCivil64(year, month, day)));
}

Date Date::WithTime(int hours, int minutes, int seconds) const {
  Split split = SplitSerial(serial_);
  return Date(SerialOf(split.days, hours * 3600 + minutes * 60 + seconds));
}

CivilDate Date::Civil() const { return CivilFromDays(SplitSerial(serial_).days); }

int Date::SecondsOfDay() const { return SplitSerial(serial_).seconds; }

Date Date::DateOnly() const { return Date(static_cast<double>(SplitSerial(serial_).days)); }

}  // namespace zelkor
