#pragma once

// Generators of realistic feed answers for the end-to-end tests and the benchmarks. The same
// arguments always give the same text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date.h"

namespace zelkor::testing {

struct NorwegianAnswerOptions {
  uint64_t seed = 1;
  bool crlf = false;                 // CRLF line ends instead of LF
  bool final_line_break = true;      // a line break after the last line
  bool grouped_values = true;        // a few values of 1000 and more written with a no-break space
  std::vector<std::string> codes{};  // only these series, in this order; empty: all 38
  // Also the series the bank quoted until 2022-2023 (HRK, RUB, BYN), after the others: 41
  // series, as the answer held around 2020 (three years then were about 31 000 lines).
  bool former_series = false;
};

// The Norwegian central bank's semicolon-separated answer for the days from first_day to
// last_day: the 16-field header, then per series (35 currencies, I44, TWI, XDR, in the
// service's non-alphabetical order) a line for each business day, with decimal commas and
// per-100 quotes ("Hundre", UNIT_MULT 2) where the bank quotes them so. Three years give about
// 28 500 lines.
std::string NorwegianAnswer(CivilDate first_day, CivilDate last_day,
                            const NorwegianAnswerOptions& options = {});

// The days the Norwegian service has rates for: no weekends, no Norwegian holidays, no
// Christmas Eve or New Year's Eve.
std::vector<CivilDate> NorwegianBusinessDays(CivilDate first_day, CivilDate last_day);

// The currency codes of all series of NorwegianAnswer, in the order of the answer.
std::vector<std::string> NorwegianSeriesCodes();

struct DanishXmlOptions {
  CivilDate last_day{2026, 9, 18};
  uint64_t seed = 1;
  bool bom = false;                  // a UTF-8 byte-order mark before the declaration
  char decimal_mark = '.';           // ',' as with the bank's Danish language option
  bool names = true;                 // the attribute name after rate and currency
  std::vector<std::string> codes{};  // only these currencies; empty: all 30
  // The bank's own layout of its daily file (currencyratesxml) instead of the "Cube" layout:
  // with decimal_mark ',' as for lang=da, '.' as for lang=en.
  bool bank_layout = false;
};

// A rate file in the European Central Bank's layout as the Danish central bank serves it:
// namespaced envelope, one container, the newest day first, for each day about 30 rates with
// the attributes rate (DKK per 100 units), currency and name. days counts the business days
// that end on or before options.last_day (no weekends, no days the bank does not publish).
// With options.bank_layout the same days and rates in the bank's own layout: <exchangerates>,
// a <dailyrates id="DAY"> for each day, a <currency code desc rate /> for each rate.
std::string DanishXml(int days, const DanishXmlOptions& options = {});

struct EcbXmlOptions {
  uint64_t seed = 1;
  std::vector<std::string> codes{};  // only these currencies; empty: all 30
};

// One rate of a generated ECB file: units of the currency for one euro, as the file writes it.
struct EcbFixtureRate {
  CivilDate day;
  std::string code;
  std::string rate;
};

// The rates of the ECB's reference-rate files on its publication days (TARGET days) from
// first_day to last_day (not before 4 January 1999), oldest first, a day's rates the same
// whatever the span: 30 currencies a day (USD 1.1056, JPY 173.03, IDR
// 19050.75, GBP 0.84523 and their like, 4 to 7 significant digits), BGN only until 31 December
// 2025, when Bulgaria took the euro; no EUR.
std::vector<EcbFixtureRate> EcbRates(CivilDate first_day, CivilDate last_day,
                                     const EcbXmlOptions& options = {});

// A file in the ECB's own layout holding rates: the gesmes envelope, one container, the newest
// day first, <Cube currency='USD' rate='1.1056'/> with single quotes, currency before rate and
// no name. One day of all currencies is about 1.5 KB, 90 calendar days about 75 KB.
std::string EcbXml(const std::vector<EcbFixtureRate>& rates);

// The ECB's publication days from first_day to last_day: weekdays except 1 January, Good
// Friday, Easter Monday, 1 May, 25 and 26 December.
std::vector<CivilDate> TargetDays(CivilDate first_day, CivilDate last_day);

// "YYYY-MM-DD".
std::string IsoDate(CivilDate day);

// The calendar day days before day.
CivilDate DaysBefore(CivilDate day, int days);

}  // namespace zelkor::testing
