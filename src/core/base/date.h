#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace zelkor {

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

// A date-time as days counted from the zero date, 30 December 1899, with the time of day as the
// fraction. The zero date also stands for "no date" where a conversion failed.
class Date {
 public:
  static constexpr int kMinYear = 100;
  static constexpr int kMaxYear = 9999;

  constexpr Date() = default;
  static constexpr Date FromSerial(double serial) { return Date(serial); }
  // Builds a date from numbers the way a date-serial function does: a day or month beyond the
  // end carries into the next month or year, day 0 is the last day of the previous month.
  // nullopt when the result lies outside the years 100 to 9999.
  static std::optional<Date> Serial(int year, int month, int day);
  // Only real calendar dates (no carry); nullopt otherwise.
  static std::optional<Date> FromCivil(int year, int month, int day);
  // Adds a time of day (0 <= seconds < 86400) to a date without time.
  Date WithTime(int hours, int minutes, int seconds) const;

  constexpr double serial() const { return serial_; }
  constexpr bool IsZero() const { return serial_ == 0; }
  // The calendar day the value falls on; the time of day is dropped.
  CivilDate Civil() const;
  // Seconds since midnight of the value's time of day.
  int SecondsOfDay() const;
  Date DateOnly() const;

  friend constexpr auto operator<=>(const Date&, const Date&) = default;

 private:
  constexpr explicit Date(double serial) : serial_(serial) {}
  double serial_ = 0;
};

// Serial day numbers of calendar days (proleptic Gregorian), day 0 being 30 December 1899.
int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(int64_t days);

}  // namespace zelkor
