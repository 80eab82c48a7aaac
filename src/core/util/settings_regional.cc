/*
 * Converts between text and amounts or dates under one RegionalSettings value, which
 * SettingsRegional holds and which comes from a named profile or is filled in by hand. Reading an
 * amount rewrites the regional text into a plain decimal for Currency::ParseDecimal. Reading a
 * date splits it into three numbers and an optional time, then builds the date with
 * Date::FromCivil. Writing fills the short-date form from the civil date, or swaps the decimal
 * mark into Currency::ToText output. No method changes the settings, so the calls need no order.
 */
#include "core/util/settings_regional.h"

#include "core/base/text.h"
#include "core/util/convert.h"

#include <array>

namespace zelkor {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";

// These are the three kinds of blank that count as a space grouping.
bool IsSpaceGrouping(std::string_view grouping) {
  return grouping == " " || grouping == kNoBreakSpace || grouping == kNarrowNoBreakSpace;
}

// The grouping text that starts at text[i], or 0. A blank grouping of any kind accepts the
// others too: people type a plain blank where the settings hold a no-break space.
size_t GroupingAt(std::string_view text, size_t i, std::string_view grouping) {
  std::string_view rest = text.substr(i);
  // The configured grouping is tried first. The byte length is returned so that the caller can
  // step over it; for example, kNoBreakSpace is two bytes long.
  if (!grouping.empty() && rest.starts_with(grouping)) return grouping.size();
  if (IsSpaceGrouping(grouping)) {
    for (std::string_view blank : {std::string_view(" "), kNoBreakSpace, kNarrowNoBreakSpace}) {
      if (rest.starts_with(blank)) return blank.size();
    }
  }
  return 0;
}

// Reads an unsigned run of 1 to max_digits digits at text[i]; -1 when there is none or it is
// longer.
int ReadNumber(std::string_view text, size_t& i, size_t max_digits, size_t* digit_count) {
  // On success i is left after the last digit, so the caller goes on from there. After a -1,
  // callers give up on the whole text.
  size_t start = i;
  int value = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // With max_digits 4, a fifth digit gives -1; that is why "18.09.20201" is refused.
    if (i - start >= max_digits) return -1;
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == start) return -1;
  if (digit_count) *digit_count = i - start;
  return value;
}

// Years 0 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999; for example, 29 gives 2029
// and 30 gives 1930.
int ExpandTwoDigitYear(int year) { return year < 30 ? 2000 + year : 1900 + year; }

}  // namespace

// Each known name starts from the defaults, which are the iso profile, and sets every field. Names
// compare exactly, so "nb-NO" matches but "nb-no" does not.
std::optional<RegionalSettings> RegionalSettings::Profile(std::string_view name) {
  RegionalSettings s;
  if (name == "iso") return s;
  if (name == "nb-NO") {
    s.decimal_mark = ",";
    s.grouping = std::string(kNoBreakSpace);
    s.date_order = DateOrder::kDmy;
    s.date_separator = ".";
    s.short_date = "dd.mm.yyyy";
    return s;
  }
  if (name == "da-DK") {
    s.decimal_mark = ",";
    s.grouping = ".";
    s.date_order = DateOrder::kDmy;
    s.date_separator = "-";
    s.short_date = "dd-mm-yyyy";
    return s;
  }
  if (name == "en-US") {
    s.decimal_mark = ".";
    s.grouping = ",";
    s.date_order = DateOrder::kMdy;
    s.date_separator = "/";
    s.short_date = "m/d/yyyy";
    return s;
  }
  return std::nullopt;
}

std::optional<Currency> SettingsRegional::TextToCurrency(std::string_view text) const {
  text = Trimmed(text, " \t");
  const std::string& mark = settings_.decimal_mark;
  const std::string& grouping = settings_.grouping;

  // Rewritten into the plain form that Currency::ParseDecimal reads.
  std::string plain;
  size_t i = 0;
  // Only one leading sign is copied; a sign anywhere else reaches the final refusal.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
  bool seen_mark = false;
  while (i < text.size()) {
    char c = text[i];
    if (IsDigit(c)) {
      plain.push_back(c);
      ++i;
      continue;
    }
    // Only the first mark becomes '.'. A second one matches nothing here, so "1,2,3" in nb-NO is
    // refused.
    if (!seen_mark && !mark.empty() && text.substr(i).starts_with(mark)) {
      plain.push_back('.');
      seen_mark = true;
      i += mark.size();
      continue;
    }
    // Grouping stands between digits of the whole part; its position is not checked.
    if (size_t g = GroupingAt(text, i, grouping); g != 0 && !seen_mark) {
      // A grouping needs a digit on both sides: "1 ,5", ",5" and "5," are refused. Its spacing is
      // not checked, so en-US "10,4521" reads as 104521.
      bool digit_before = !plain.empty() && IsDigit(plain.back());
      bool digit_after = i + g < text.size() && IsDigit(text[i + g]);
      if (digit_before && digit_after) {
        i += g;
        continue;
      }
      return std::nullopt;
    }
    // For "1e3" the plain text becomes "1e3"; anything after the 'e' is left for ParseDecimal to
    // check.
    if (c == 'e' || c == 'E') {
      // The exponent is the rest: ParseDecimal checks its form.
      plain.append(text.substr(i));
      break;
    }
    return std::nullopt;
  }
  // For example, nb-NO "-1 234 567,25" arrives here as "-1234567.25".
  return Currency::ParseDecimal(plain);
}

std::optional<Date> SettingsRegional::TextToDate(std::string_view text) const {
  text = Trimmed(text, " \t");
  size_t i = 0;

  std::array<int, 3> numbers{};
  std::array<size_t, 3> digit_counts{};
  char separator = 0;
  // The first separator may be any allowed character, and the second must repeat it, so
  // "18.09-2020" is refused.
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size()) return std::nullopt;
      char c = text[i];
      bool allowed = c == '/' || c == '-' || c == '.' ||
                     (settings_.date_separator.size() == 1 && c == settings_.date_separator[0]);
      if (!allowed || (k == 2 && c != separator)) return std::nullopt;
      separator = c;
      ++i;
    }
    numbers[k] = ReadNumber(text, i, 4, &digit_counts[k]);
    if (numbers[k] < 0) return std::nullopt;
  }

  // An optional time of day after a blank.
  int hours = 0, minutes = 0, seconds = 0;
  // Anything after the date must begin with a blank, then hh:mm with an optional :ss and nothing
  // after; "2020-09-17T00:00" fails here.
  if (i < text.size()) {
    if (text[i] != ' ') return std::nullopt;
    while (i < text.size() && text[i] == ' ') ++i;
    hours = ReadNumber(text, i, 2, nullptr);
    if (hours < 0 || i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    minutes = ReadNumber(text, i, 2, nullptr);
    if (minutes < 0) return std::nullopt;
    if (i < text.size() && text[i] == ':') {
      ++i;
      seconds = ReadNumber(text, i, 2, nullptr);
      if (seconds < 0) return std::nullopt;
    }
    if (i != text.size() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  }

  // A four-digit first number forces year-month-day. Otherwise the indices are: Dmy gives day 0,
  // month 1, year 2; Mdy gives month 0, day 1, year 2; Ymd gives year 0, month 1, day 2.
  DateOrder order = digit_counts[0] == 4 ? DateOrder::kYmd : settings_.date_order;
  int year_index = order == DateOrder::kYmd ? 0 : 2;
  int month_index = order == DateOrder::kDmy ? 1 : order == DateOrder::kMdy ? 0 : 1;
  int day_index = order == DateOrder::kDmy ? 0 : order == DateOrder::kMdy ? 1 : 2;
  // A day or month of three or more digits is refused, and so is a year of three digits, as in
  // "18.09.020".
  if (digit_counts[month_index] > 2 || digit_counts[day_index] > 2) return std::nullopt;
  if (digit_counts[year_index] == 3) return std::nullopt;
  int year = numbers[year_index];
  if (digit_counts[year_index] <= 2) year = ExpandTwoDigitYear(year);

  // Whether the date exists is left to FromCivil; "31.09.2020" gets no value from it.
  std::optional<Date> date = Date::FromCivil(year, numbers[month_index], numbers[day_index]);
  if (!date) return std::nullopt;
  return date->WithTime(hours, minutes, seconds);
}

std::string SettingsRegional::DateToText(Date date) const {
  CivilDate civil = date.Civil();
  const std::string& form = settings_.short_date;
  std::string text;
  size_t i = 0;
  // This measures how many times c repeats from i, so that a whole "yyyy" or "mm" is read as one
  // field.
  auto run_of = [&](char c) {
    size_t n = 0;
    while (i + n < form.size() && form[i + n] == c) ++n;
    return n;
  };
  while (i < form.size()) {
    char c = form[i];
    size_t n = (c == 'y' || c == 'm' || c == 'd') ? run_of(c) : 0;
    if (c == 'y') {
      // Three or more y write a four-digit year, and fewer write its last two digits. Two or more
      // m or d pad to two digits, and one writes no padding, so en-US "m/d/yyyy" gives "9/5/2020".
      text += n >= 3 ? ZeroPadded(civil.year, 4) : ZeroPadded(civil.year % 100, 2);
    } else if (c == 'm') {
      text += n >= 2 ? ZeroPadded(civil.month, 2) : std::to_string(civil.month);
    } else if (c == 'd') {
      text += n >= 2 ? ZeroPadded(civil.day, 2) : std::to_string(civil.day);
    } else {
      text.push_back(c);
      n = 1;
    }
    i += n;
  }
  // The time is written only when it is not midnight, and always with seconds: 7:05:09 gives "
  // 07:05:09".
  if (int seconds = date.SecondsOfDay(); seconds != 0) {
    text += ' ' + ZeroPadded(seconds / 3600, 2) + ':' + ZeroPadded(seconds / 60 % 60, 2) + ':' +
            ZeroPadded(seconds % 60, 2);
  }
  return text;
}

std::string SettingsRegional::CurrencyToText(Currency amount) const {
  std::string text = amount.ToText();
  // ToText marks decimals only with '.', and the decimal mark takes its place; no grouping is
  // written, so 1234.5 becomes "1234,5" in nb-NO.
  if (size_t point = text.find('.'); point != std::string::npos)
    text.replace(point, 1, settings_.decimal_mark);
  return text;
}

}  // namespace zelkor
