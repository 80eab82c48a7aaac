/*
 * Builds repeatable exchange-rate answers for tests: a semicolon-separated Norwegian answer, the
 * Danish bank's XML in its own layout or in an envelope of the ECB's kind, and ECB reference-rate
 * rows with their XML. The published days come from per-bank calendars of weekends, fixed closures
 * and offsets from Easter Sunday. Each currency's values come from a RateWalk whose seed mixes the
 * options' seed with a hash of the code, so the same options give the same text. FormatNumber
 * writes every value, and EcbXml renders the rows EcbRates returns, so a test can hold both.
 */
#include "support/fixtures.h"

#include <cmath>
#include <cstdio>

namespace zelkor::testing {
namespace {

// A small deterministic generator (splitmix64): the same seed gives the same numbers on every
// standard library, which the distributions of <random> do not promise.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Each call first advances the state by a fixed step and then scrambles a copy, so the
    // sequence depends only on the seed and the call count.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits of Next() divided by their range, so the result lies in [0, 1) and is exact in
  // a double.
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

uint64_t Hash(std::string_view text) {
  uint64_t hash = 1469598103934665603ull;
  // Mixes each byte in by xor and then multiply; the result only needs to differ between currency
  // codes, so two codes get different walks from one seed.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// A rate that wanders a little from day to day and is pulled back towards its base.
class RateWalk {
 public:
  RateWalk(double base, uint64_t seed, std::string_view code)
      : base_(base), value_(base), random_(seed ^ Hash(code)) {}
  double Next() {
    // A step of at most 0.4% either way (Uniform() - 0.5 lies in [-0.5, 0.5)), then 2% of the gap
    // to base is closed, so the walk stays near base over years of days.
    value_ *= 1.0 + (random_.Uniform() - 0.5) * 0.008;
    value_ += (base_ - value_) * 0.02;
    return value_;
  }
  // Lets a caller draw from the walk's own generator; every draw taken here changes the values
  // that the walk gives after it.
  Random& random() { return random_; }

 private:
  double base_;
  double value_;
  Random random_;
};

// value with the given decimals, decimal mark and (when not empty) grouping of thousands.
std::string FormatNumber(double value, int decimals, char mark, std::string_view grouping = {}) {
  // Example: 1174.567 with 2 decimals, mark ',' and a grouping gives scale 100 and scaled 117457;
  // whole is "1174", grouped to "1" + grouping + "174", and the fraction "57" is added after the
  // mark.
  const int64_t scale = static_cast<int64_t>(std::llround(std::pow(10.0, decimals)));
  const int64_t scaled = std::llround(value * static_cast<double>(scale));
  std::string whole = std::to_string(scaled / scale);
  if (!grouping.empty()) {
    // Inserts from the right so earlier positions stay valid: "1234567" gets a separator at 4,
    // then at 1.
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
      whole.insert(static_cast<size_t>(i), grouping);
  }
  if (decimals == 0) return whole;
  std::string fraction = std::to_string(scaled % scale);
  // Pads the fraction with leading zeros to the full width: 0.0632 with 4 decimals gives 632,
  // written "0632", so the text is "0,0632".
  fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
  return whole + mark + fraction;
}

int64_t Days(CivilDate day) { return DaysFromCivil(day.year, day.month, day.day); }

// Gregorian Easter Sunday by integer arithmetic alone; for 2026 it gives h = 12 and l = 2, so
// month (128 / 31) = 4 and day 128 % 31 + 1 = 5: 5 April.
CivilDate EasterSunday(int year) {
  const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return {year, month, day};
}

bool IsWeekend(int64_t days) {
  // Adding 7 before the second modulo keeps days before day 0 in 0..6: -1 gives 6, a Friday.
  const int64_t weekday = ((days % 7) + 7) % 7;  // day 0, 30 December 1899, was a Saturday
  return weekday == 0 || weekday == 1;
}

// Days after Easter Sunday and fixed days on which the bank publishes nothing.
struct Closures {
  // Offsets in days from Easter Sunday of the same year, negative before it.
  std::vector<int> after_easter;
  std::vector<std::pair<int, int>> fixed;  // month, day
};

const Closures kNorwegianClosures{
    {-3, -2, 1, 39, 50},  // Maundy Thursday, Good Friday, Easter Monday, Ascension, Whit Monday
    {{1, 1}, {5, 1}, {5, 17}, {12, 24}, {12, 25}, {12, 26}, {12, 31}}};
const Closures kDanishClosures{
    {-3, -2, 1, 39, 40, 50},  // ... Ascension and the day after, Whit Monday
    {{1, 1}, {5, 1}, {6, 5}, {12, 24}, {12, 25}, {12, 26}, {12, 31}}};

const Closures kTargetClosures{{-2, 1},  // Good Friday, Easter Monday
                               {{1, 1}, {5, 1}, {12, 25}, {12, 26}}};

// Fixed closures match on month and day in any year; Easter offsets are counted from the Easter of
// the day's own year.
bool IsBusinessDay(int64_t days, const Closures& closures) {
  if (IsWeekend(days)) return false;
  const CivilDate day = CivilFromDays(days);
  for (const auto& [month, day_of_month] : closures.fixed) {
    if (day.month == month && day.day == day_of_month) return false;
  }
  const int64_t easter = Days(EasterSunday(day.year));
  for (const int offset : closures.after_easter) {
    if (days == easter + offset) return false;
  }
  return true;
}

struct Series {
  const char* code;
  const char* name;
  // Chooses the multiplier columns "2;Hundre" or "0;Enheter" in the Norwegian answer.
  bool per_hundred;
  double base;  // NOK per unit or per 100 units
  int decimals;
};

// In the order the service answers in.
constexpr Series kNorwegianSeries[] = {
    {"USD", "Amerikanske dollar", false, 10.25, 4},
    {"EUR", "Euro", false, 11.70, 4},
    {"GBP", "Britiske pund", false, 13.60, 4},
    {"SEK", "Svenske kroner", true, 95.70, 2},
    {"DKK", "Danske kroner", true, 156.80, 2},
    {"CHF", "Sveitsiske franc", true, 1174.00, 2},
    {"JPY", "Japanske yen", true, 6.90, 4},
    {"AUD", "Australske dollar", false, 6.70, 4},
    {"BDT", "Bangladeshiske taka", true, 8.40, 4},
    {"BGN", "Bulgarske lev", false, 5.98, 4},
    {"BRL", "Brasilianske real", false, 1.85, 4},
    {"CAD", "Kanadiske dollar", false, 7.45, 4},
    {"CNY", "Kinesiske yuan", true, 142.50, 2},
    {"CZK", "Tsjekkiske koruna", true, 47.30, 2},
    {"HKD", "Hongkong-dollar", false, 1.31, 4},
    {"HUF", "Ungarske forinter", true, 2.95, 4},
    {"I44", "Importveid kursindeks (I-44)", false, 115.20, 3},
    {"IDR", "Indonesiske rupiah", true, 0.0632, 4},
    {"ILS", "Ny israelsk shekel", false, 2.81, 4},
    {"INR", "Indiske rupi", true, 12.10, 2},
    {"ISK", "Islandske kroner", true, 8.05, 4},
    {"KRW", "S\xC3\xB8rkoreanske won", true, 0.745, 4},
    {"MMK", "Myanmarske kyat", true, 0.49, 4},
    {"MXN", "Meksikanske peso", true, 54.20, 2},
    {"MYR", "Malaysiske ringgit", false, 2.31, 4},
    {"NZD", "New Zealand-dollar", false, 6.08, 4},
    {"PHP", "Filippinske peso", true, 18.10, 2},
    {"PKR", "Pakistanske rupi", true, 3.62, 4},
    {"PLN", "Polske zloty", false, 2.74, 4},
    {"RON", "Ny rumensk leu", true, 235.10, 2},
    {"SGD", "Singapore-dollar", false, 7.95, 4},
    {"THB", "Thailandske baht", true, 31.20, 2},
    {"TRY", "Tyrkiske lira", true, 25.30, 2},
    {"TWD", "Ny taiwanske dollar", true, 32.40, 2},
    {"TWI", "Industriens effektive valutakurs (TWI)", false, 118.40, 3},
    {"VND", "Vietnamesiske dong", true, 0.0395, 4},
    {"XDR", "IMF Spesielle trekkrettigheter", false, 13.90, 4},
    {"ZAR", "S\xC3\xB8rafrikanske rand", false, 0.575, 4},
};

// Emitted after all current series, and only when options.former_series is set.
constexpr Series kFormerNorwegianSeries[] = {
    {"HRK", "Kroatiske kuna", false, 1.40, 4},
    {"RUB", "Russiske rubler", true, 13.50, 4},
    {"BYN", "Hviterussiske rubler", false, 3.60, 4},
};

struct DanishCurrency {
  const char* code;
  const char* name;
  double base;  // DKK per 100 units
};

constexpr DanishCurrency kDanishCurrencies[] = {
    {"EUR", "Euro", 746.0},
    {"USD", "Amerikanske dollar", 637.5},
    {"GBP", "Britiske pund", 862.4},
    {"SEK", "Svenske kroner", 68.1},
    {"NOK", "Norske kroner", 63.7},
    {"CHF", "Schweiziske franc", 798.3},
    {"JPY", "Japanske yen", 4.31},
    {"AUD", "Australske dollar", 418.9},
    {"BRL", "Brasilianske real", 117.2},
    {"BGN", "Bulgarske lev", 381.4},
    {"CAD", "Canadiske dollar", 465.6},
    {"CNY", "Kinesiske yuan renminbi", 89.4},
    {"CZK", "Tjekkiske koruna", 30.35},
    {"HKD", "Hongkong dollar", 81.9},
    {"HUF", "Ungarske forint", 1.905},
    {"ISK", "Islandske kroner", 5.18},
    {"INR", "Indiske rupee", 7.62},
    {"IDR", "Indonesiske rupiah", 0.0392},
    {"ILS", "Israelske shekel", 176.4},
    {"KRW", "Sydkoreanske won", 0.4655},
    {"MXN", "Mexicanske peso", 34.2},
    {"MYR", "Malaysiske ringgit", 144.7},
    {"NZD", "New Zealandske dollar", 379.8},
    {"PHP", "Filippinske peso", 11.35},
    {"PLN", "Polske zloty", 174.9},
    {"RON", "Rum\xC3\xA6nske leu", 146.9},
    {"SGD", "Singapore dollar", 494.3},
    {"ZAR", "Sydafrikanske rand", 36.1},
    {"THB", "Thailandske baht", 19.62},
    {"TRY", "Tyrkiske lira", 15.6},
};

struct EcbCurrency {
  const char* code;
  double base;  // units for one euro
  int decimals;
};

// In the order of the ECB's files.
constexpr EcbCurrency kEcbCurrencies[] = {
    {"USD", 1.1056, 4}, {"JPY", 173.03, 2},  {"BGN", 1.9558, 4}, {"CZK", 24.35, 3},
    {"DKK", 7.4604, 4}, {"GBP", 0.84523, 5}, {"HUF", 389.5, 2},  {"PLN", 4.23, 4},
    {"RON", 5.09, 4},   {"SEK", 11.0125, 4}, {"CHF", 0.9345, 4}, {"ISK", 146.5, 1},
    {"NOK", 11.725, 4}, {"TRY", 47.1234, 4}, {"AUD", 1.7645, 4}, {"BRL", 6.321, 4},
    {"CAD", 1.612, 4},  {"CNY", 8.29, 4},    {"HKD", 9.07, 4},   {"IDR", 19050.75, 2},
    {"ILS", 3.905, 4},  {"INR", 101.25, 4},  {"KRW", 1695.4, 2}, {"MXN", 21.13, 4},
    {"MYR", 4.91, 4},   {"NZD", 2.01, 4},    {"PHP", 67.5, 3},   {"SGD", 1.502, 4},
    {"THB", 37.4, 3},   {"ZAR", 20.3, 4},
};
// Bulgaria took the euro on 1 January 2026: the lev's last day is 31 December 2025.
constexpr CivilDate kLastLevDay{2025, 12, 31};
constexpr CivilDate kFirstEcbDay{1999, 1, 4};

template <typename Table>
bool Selected(const Table& entry, const std::vector<std::string>& codes) {
  // An empty list selects every entry; used for both Danish and ECB tables, whose entries have a
  // code.
  if (codes.empty()) return true;
  for (const auto& code : codes) {
    if (code == entry.code) return true;
  }
  return false;
}

}  // namespace

std::string IsoDate(CivilDate day) {
  // Sixteen bytes hold "YYYY-MM-DD" and its terminator; snprintf cuts longer years rather than
  // overrunning.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

CivilDate DaysBefore(CivilDate day, int days) {
  // A negative count moves the date forward.
  return CivilFromDays(DaysFromCivil(day.year, day.month, day.day) - days);
}

std::vector<CivilDate> NorwegianBusinessDays(CivilDate first_day, CivilDate last_day) {
  std::vector<CivilDate> days;
  for (int64_t day = Days(first_day); day <= Days(last_day); ++day) {
    if (IsBusinessDay(day, kNorwegianClosures)) days.push_back(CivilFromDays(day));
  }
  return days;
}

std::vector<std::string> NorwegianSeriesCodes() {
  std::vector<std::string> codes;
  for (const auto& series : kNorwegianSeries) codes.emplace_back(series.code);
  return codes;
}

std::string NorwegianAnswer(CivilDate first_day, CivilDate last_day,
                            const NorwegianAnswerOptions& options) {
  // With crlf the '\n' of each line break is still there, so counting '\n' gives the same line
  // count either way.
  const std::string eol = options.crlf ? "\r\n" : "\n";
  const std::vector<CivilDate> days = NorwegianBusinessDays(first_day, last_day);
  std::vector<std::string> dates;
  for (const auto& day : days) dates.push_back(IsoDate(day));

  // The header has no line break of its own: each data line is preceded by eol, so the text ends
  // without one unless final_line_break is set.
  std::string text =
      "FREQ;Frekvens;BASE_CUR;Basisvaluta;QUOTE_CUR;Kvoteringsvaluta;TENOR;L\xC3\xB8petid;DECIMALS;"
      "CALCULATED;UNIT_MULT;Multiplikator;COLLECTION;Innsamlingstidspunkt;TIME_PERIOD;OBS_VALUE";
  // Reserves about 130 bytes per data line, a size guess; a larger answer only grows the string
  // further.
  text.reserve(days.size() * std::size(kNorwegianSeries) * 130);
  auto emit = [&](const Series& series) {
    const std::string head = std::string("B;Virkedag;") + series.code + ";" + series.name +
                             ";NOK;Norske kroner;SP;Spot;" + std::to_string(series.decimals) +
                             ";false;" + (series.per_hundred ? "2;Hundre" : "0;Enheter") +
                             ";C;ECB concertation tidspunkt 14:15 CET;";
    // One walk per series per call, so all of a series' lines are contiguous and its values run
    // oldest to newest.
    RateWalk walk(series.base, options.seed, series.code);
    for (const auto& date : dates) {
      const double value = walk.Next();
      // Only values of 1000 or more can be grouped, about one in eight of them; the extra draw
      // runs only when grouped_values is set, and it shifts the series' later values.
      const bool grouped = options.grouped_values && value >= 1000 && walk.random().Next() % 8 == 0;
      text += eol;
      text += head;
      text += date;
      text += ';';
      text += FormatNumber(value, series.decimals, ',', grouped ? "\xC2\xA0" : "");
    }
  };
  if (options.codes.empty()) {
    for (const auto& series : kNorwegianSeries) emit(series);
  } else {
    // The output follows the order of options.codes, not the table's; a code given twice is
    // emitted twice, and an unknown code emits nothing.
    for (const auto& code : options.codes) {
      for (const auto& series : kNorwegianSeries) {
        if (code == series.code) emit(series);
      }
    }
  }
  if (options.former_series) {
    for (const auto& series : kFormerNorwegianSeries) emit(series);
  }
  if (options.final_line_break) text += eol;
  return text;
}

std::string DanishXml(int days, const DanishXmlOptions& options) {
  std::vector<int64_t> published;  // newest first
  // Walks back from options.last_day until days business days are found, so the file holds the
  // newest days ending at last_day.
  for (int64_t day = Days(options.last_day); static_cast<int>(published.size()) < days; --day) {
    if (IsBusinessDay(day, kDanishClosures)) published.push_back(day);
  }
  // Each currency's rates walk forward in time, so the file's newest day is generated last.
  std::vector<std::vector<double>> rates;
  for (const auto& currency : kDanishCurrencies) {
    RateWalk walk(currency.base, options.seed, currency.code);
    std::vector<double> values(published.size());
    // Fills from the end so that the oldest day takes the walk's first value.
    for (size_t i = published.size(); i-- > 0;) values[i] = walk.Next();
    rates.push_back(std::move(values));
  }

  auto rate_text = [&](size_t c, size_t d) {
    const double rate = rates[c][d];
    // Two decimals from 1 upwards, four below, written with the options' decimal mark.
    return FormatNumber(rate, rate >= 1 ? 2 : 4, options.decimal_mark);
  };

  // A UTF-8 byte order mark before the XML declaration when options.bom is set.
  std::string text = options.bom ? "\xEF\xBB\xBF" : "";
  if (options.bank_layout) {
    // The bank's daily file: its type in the file's language, the date in "id", code, name
    // and rate on each currency.
    text += std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<exchangerates type=\"") +
            (options.decimal_mark == ',' ? "Valutakurser" : "Exchange rates") +
            "\" author=\"Danmarks Nationalbank\" refcur=\"DKK\" refamt=\"1\">\n";
    for (size_t d = 0; d < published.size(); ++d) {
      text += "  <dailyrates id=\"" + IsoDate(CivilFromDays(published[d])) + "\">\n";
      for (size_t c = 0; c < std::size(kDanishCurrencies); ++c) {
        const auto& currency = kDanishCurrencies[c];
        if (!Selected(currency, options.codes)) continue;
        text += std::string("    <currency code=\"") + currency.code + "\"";
        if (options.names) text += std::string(" desc=\"") + currency.name + "\"";
        text += " rate=\"" + rate_text(c, d) + "\" />\n";
      }
      text += "  </dailyrates>\n";
    }
    return text + "</exchangerates>\n";
  }
  // The envelope layout gives each day a dated Cube and each currency a Cube carrying rate and
  // code, newest day first as published holds them.
  text +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gesmes:Envelope xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\" "
      "xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\">\n"
      "  <gesmes:subject>Exchange rates</gesmes:subject>\n"
      "  <gesmes:Sender>\n"
      "    <gesmes:name>Danmarks Nationalbank</gesmes:name>\n"
      "  </gesmes:Sender>\n"
      "  <Cube>\n";
  for (size_t d = 0; d < published.size(); ++d) {
    text += "    <Cube time=\"" + IsoDate(CivilFromDays(published[d])) + "\">\n";
    for (size_t c = 0; c < std::size(kDanishCurrencies); ++c) {
      const auto& currency = kDanishCurrencies[c];
      if (!Selected(currency, options.codes)) continue;
      text += "      <Cube rate=\"" + rate_text(c, d) + "\" currency=\"" + currency.code + "\"";
      if (options.names) text += std::string(" name=\"") + currency.name + "\"";
      text += " />\n";
    }
    text += "    </Cube>\n";
  }
  text += "  </Cube>\n</gesmes:Envelope>\n";
  return text;
}

std::vector<CivilDate> TargetDays(CivilDate first_day, CivilDate last_day) {
  std::vector<CivilDate> days;
  for (int64_t day = Days(first_day); day <= Days(last_day); ++day) {
    if (IsBusinessDay(day, kTargetClosures)) days.push_back(CivilFromDays(day));
  }
  return days;
}

std::vector<EcbFixtureRate> EcbRates(CivilDate first_day, CivilDate last_day,
                                     const EcbXmlOptions& options) {
  // The walks start on the ECB's first day, so that a day has the same rates in every file.
  const std::vector<CivilDate> walked = TargetDays(kFirstEcbDay, last_day);
  std::vector<CivilDate> days;
  std::vector<std::vector<std::string>> texts;  // per currency, per day
  for (const auto& currency : kEcbCurrencies) {
    RateWalk walk(currency.base, options.seed, currency.code);
    std::vector<std::string>& column = texts.emplace_back();
    for (const CivilDate& day : walked) {
      // BGN keeps its base rate and does not step its walk at all.
      const double rate = std::string_view(currency.code) == "BGN" ? currency.base : walk.Next();
      // Days before first_day still advance the walk but are not stored, so column entries line up
      // with days.
      if (Days(day) < Days(first_day)) continue;
      column.push_back(FormatNumber(rate, currency.decimals, '.'));
    }
  }
  for (const CivilDate& day : walked) {
    if (Days(day) >= Days(first_day)) days.push_back(day);
  }
  std::vector<EcbFixtureRate> rates;
  for (size_t d = 0; d < days.size(); ++d) {
    for (size_t c = 0; c < std::size(kEcbCurrencies); ++c) {
      const EcbCurrency& currency = kEcbCurrencies[c];
      if (!Selected(currency, options.codes)) continue;
      // The lev is left out after its last day, so later days carry one currency fewer.
      if (std::string_view(currency.code) == "BGN" && Days(days[d]) > Days(kLastLevDay)) continue;
      // Rows come out oldest day first, currencies in table order within a day.
      rates.push_back({days[d], currency.code, texts[c][d]});
    }
  }
  return rates;
}

// Expects rows grouped by day with the days in ascending order, as EcbRates returns them; the
// output has no final line break.
std::string EcbXml(const std::vector<EcbFixtureRate>& rates) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gesmes:Envelope xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\" "
      "xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\">\n"
      "\t<gesmes:subject>Reference rates</gesmes:subject>\n"
      "\t<gesmes:Sender>\n"
      "\t\t<gesmes:name>European Central Bank</gesmes:name>\n"
      "\t</gesmes:Sender>\n"
      "\t<Cube>\n";
  // Newest day first: the rates run oldest first, so the days are taken from the end.
  for (size_t end = rates.size(); end > 0;) {
    size_t begin = end;
    while (begin > 0 && rates[begin - 1].day == rates[end - 1].day) --begin;
    text += "\t\t<Cube time='" + IsoDate(rates[begin].day) + "'>\n";
    for (size_t r = begin; r < end; ++r)
      text += "\t\t\t<Cube currency='" + rates[r].code + "' rate='" + rates[r].rate + "'/>\n";
    text += "\t\t</Cube>\n";
    // The next group ends where this one began, so each row is written once.
    end = begin;
  }
  return text + "\t</Cube>\n</gesmes:Envelope>";
}

}  // namespace zelkor::testing
