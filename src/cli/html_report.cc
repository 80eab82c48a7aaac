/*
 * Builds an HTML report of the stored exchange rates in kValutaDag: a summary of the findings from
 * CheckRates, then one card per currency with its newest rate, its change over a day and over the
 * chosen period, and an SVG line chart. DatabaseBody does the work for one database, reading the
 * newest day first to place the period and then two queries into a map keyed by currency code.
 * RateReportHtml wraps one body in a whole page; RateReportSection and UnreadSection make numbered
 * parts that RateReportPage joins, the number prefixing every id so several databases share one
 * page.
 */
#include "cli/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "cli/host_values.h"
#include "cli/html_text.h"
#include "cli/svg_chart.h"
#include "core/base/date.h"
#include "core/base/failure.h"
#include "core/base/iso_date.h"

namespace zelkor::cli {

namespace {

// One stored row; serial is empty when the day does not read as a date, and rate or factor are NaN
// when the database held no number.
struct StoredDay {
  std::string day;
  std::optional<int64_t> serial;
  double rate = 0;
  double factor = 0;
};

// The findings point into the vector DatabaseBody keeps, which outlives the map of views.
struct CurrencyView {
  std::vector<StoredDay> period;  // the days in the chart's period, oldest first
  std::vector<StoredDay> newest;  // the newest day and the one before it, oldest first
  std::vector<const RateFinding*> findings;
};

// The day's serial number; SQLite may keep a time of day after the day.
std::optional<int64_t> SerialDay(std::string_view iso) {
  std::string_view time_of_day;
  const std::optional<Date> date = ReadIsoDate(iso, &time_of_day);
  if (!date) return std::nullopt;
  return static_cast<int64_t>(date->serial());
}

// code -> its rows of a query of kode, vdato, kurs and faktor, in the query's order.
void ReadDays(RowQuery& db, const SqlStatement& query, std::vector<StoredDay> CurrencyView::*list,
              std::map<std::string, CurrencyView>& currencies) {
  const RecordSet set = db.Select(query);
  for (const auto& row : set.rows) {
    StoredDay stored;
    stored.day = DayValue(row[1]);
    stored.serial = SerialDay(stored.day);
    stored.rate = NumberValue(row[2]);
    stored.factor = NumberValue(row[3]);
    (currencies[TextValue(row[0])].*list).push_back(std::move(stored));
  }
}

// The rate of a day in units of the newest day's factor, so that a currency quoted per 100 one
// day and per 1 the next draws one line; without usable factors the rate as stored.
double InNewestUnits(const StoredDay& day, double newest_factor) {
  // A rate of 895 stored per 100, drawn against a newest factor of 1, becomes 895 / 100 * 1 =
  // 8.95; a factor of zero or NaN fails the test and leaves the rate as stored.
  if (day.factor > 0 && newest_factor > 0) return day.rate / day.factor * newest_factor;
  return day.rate;
}

// The earlier day is scaled to the later day's factor first: from 8.9 per 1 to 895 per 100 gives a
// before of 890, a change of +5 and " (+0.56 %)".
std::string ChangeText(const StoredDay& from, const StoredDay& to) {
  const double before = InNewestUnits(from, to.factor);
  const double change = to.rate - before;
  // The four decimals of the stored rates, and two significant digits more where a small rate
  // (a currency per unit worth a few øre) moves by less than that.
  int decimals = 4;
  // A change of 0.00012 has -log10 of about 3.92, so ceil gives 4 and decimals become 5, printing
  // +0.00012; eight decimals is the most.
  if (change != 0 && std::abs(change) < 0.001)
    decimals = std::min(8, static_cast<int>(std::ceil(-std::log10(std::abs(change)))) + 1);
  char number[48];
  std::snprintf(number, sizeof number, "%+.*f", decimals, change);
  std::string text = number;
  // Trailing zeros are cut only while a '.' remains, so "+10.0000" becomes "+10" and the zeros of
  // the whole part stay.
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.'))
    text.pop_back();
  // A change of negative zero prints as "-0" and is shown as 0.
  if (text == "+0" || text == "-0") text = "0";
  // The percent is left out when the earlier rate is zero, below zero or NaN, which also keeps the
  // division from running on zero.
  if (before > 0) {
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%+.2f %%)", change / before * 100);
    text += percent;
  }
  return text + " since " + from.day;
}

// Both label and value are escaped, so codes and days from the database cannot add markup.
std::string Row(const std::string& label, const std::string& value) {
  return "<tr><th>" + HtmlEscaped(label) + "</th><td>" + HtmlEscaped(value) + "</td></tr>";
}

// The class names here are those the markup below uses; "summary clean" gives the green border for
// a database without findings, and the print rules drop the links and keep each card on one page.
constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { font-family: system-ui, "Segoe UI", Roboto, sans-serif; margin: 0 auto; padding: 1rem;
  max-width: 80rem; background: #f4f5f7; color: #1f2328; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
h2 { font-size: 1.15rem; margin: 0 0 .4rem; }
.meta { color: #555; margin: 0 0 1rem; overflow-wrap: anywhere; }
.summary { background: #fff; border: 1px solid #d0d7de; border-left: 6px solid #c62828;
  border-radius: 6px; padding: .6rem 1rem; }
.summary.clean { border-left-color: #2e7d32; }
.summary ul, .card ul { margin: .3rem 0; padding-left: 1.2rem; }
.finding { color: #c62828; overflow-wrap: anywhere; }
nav { margin: .8rem 0; overflow-wrap: anywhere; }
nav a { margin-right: .5rem; color: #1d4e89; }
.grid { display: grid; gap: 1rem;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 24rem), 1fr)); }
.card { background: #fff; border: 1px solid #d0d7de; border-radius: 6px; padding: .7rem 1rem; }
table { border-collapse: collapse; width: 100%; margin-bottom: .4rem; }
th { text-align: left; font-weight: normal; color: #555; padding: .1rem .5rem .1rem 0; }
td { text-align: right; font-variant-numeric: tabular-nums; }
svg { display: block; height: auto; }
@media print {
  body { background: #fff; max-width: none; padding: 0; }
  nav { display: none; }
  .grid { display: block; }
  .card, .summary { break-inside: avoid; border-color: #999; margin-bottom: .6rem; }
}
@page { margin: 1.5cm; }
)";

// Closes what PageHead opens; every page ends with it.
constexpr const char* kPageEnd = "</body>\n</html>\n";

// The page up to its heading; title names what the page shows.
std::string PageHead(const std::string& title) {
  // The title is escaped into the head; the heading is the same for every page.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Exchange rates: " +
         HtmlEscaped(title) + "</title>\n<style>" + kStyle +
         "</style>\n</head>\n<body>\n<h1>Exchange rates in c..valuta_dag</h1>\n";
}

// One database's part of the page: its findings, its currencies' cards and the links to them,
// every id after id_prefix so that several databases share one page.
std::string DatabaseBody(RowQuery& db, const RateReportOptions& options,
                         const std::string& id_prefix) {
  // Checked before any query, so an invalid period never reaches the database.
  if (options.days < 1) throw Failure(codes::kInvalidArg, "the period must be a day or more");
  // max over an empty table still gives one row holding null, which is what the empty-table branch
  // below tests; an empty row set is treated the same way.
  const RecordSet whole =
      db.Select(SqlStatement("select max(vdato) as last_day from ") << kValutaDag);
  const HostValue newest_value = whole.rows.empty() ? HostValue::MakeNull() : whole.rows.front()[0];
  const std::string newest_day = DayValue(newest_value);
  const std::optional<int64_t> newest_serial = SerialDay(newest_day);

  std::string page;
  // An empty table gets only the note, with no findings, links or cards.
  if (newest_value.is_null()) {
    page += "<p class=\"meta\">" + HtmlEscaped(options.database) +
            "</p>\n<section class=\"summary clean\"><p>The table holds no rates yet: nothing to "
            "check or draw. Import rates with <code>zelkor nok</code>, <code>zelkor "
            "dk</code> or <code>zelkor ecb</code>.</p></section>\n";
    return page;
  }

  std::map<std::string, CurrencyView> currencies;
  // Without a day that reads as a date the period cannot be placed: the charts take every day.
  const std::string period_start =
      newest_serial ? IsoDateText(CivilFromDays(*newest_serial - options.days)) : "";
  SqlStatement period("select kode, vdato, kurs, faktor from ");
  period << kValutaDag;
  if (newest_serial) period << " where vdato >= '" << period_start << "'";
  ReadDays(db, period << " order by kode, vdato", &CurrencyView::period, currencies);
  // row_number over each code, newest first, keeps the two newest rows; the outer order puts them
  // oldest first so back() is the newest.
  ReadDays(db,
           SqlStatement("select kode, vdato, kurs, faktor from (select kode, vdato, kurs, faktor,"
                        " row_number() over (partition by kode order by vdato desc) as place"
                        " from ")
               << kValutaDag << ") as newest where place <= 2 order by kode, vdato",
           &CurrencyView::newest, currencies);
  // A finding whose currency had no rows would add a view with no newest days, which the card loop
  // passes over.
  const std::vector<RateFinding> findings = CheckRates(db, options.limits);
  for (const RateFinding& finding : findings)
    currencies[finding.currency].findings.push_back(&finding);

  page += "<p class=\"meta\">" + HtmlEscaped(options.database) + " &middot; newest day " +
          HtmlEscaped(newest_day) + " &middot; ";
  if (options.publication)
    page += HtmlEscaped(StandingLine(StandingAt(newest_day, *options.publication))) + " &middot; ";
  page += std::to_string(currencies.size()) + " currencies &middot; charts from " +
          HtmlEscaped(period_start.empty() ? std::string("the first day") : period_start) +
          "</p>\n";
  if (findings.empty()) {
    page += "<section class=\"summary clean\" id=\"" + id_prefix +
            "findings\"><h2>No findings</h2><p>Every move "
            "from one stored day to the next within " +
            HtmlEscaped(RateText(options.limits.max_move_percent)) +
            " %, no change of factor, no rate of zero or below, no currency more than " +
            std::to_string(options.limits.max_lag_days) +
            " of the table's days behind.</p></section>\n";
  } else {
    page += "<section class=\"summary\" id=\"" + id_prefix +
            "findings\"><h2>Findings: " + std::to_string(findings.size()) + "</h2><ul>\n";
    for (const RateFinding& finding : findings)
      page +=
          "<li class=\"finding\">" + HtmlEscaped(FindingText(finding, options.limits)) + "</li>\n";
    page += "</ul></section>\n";
  }

  // The currencies with findings first, where the eye lands; each group by code.
  std::vector<std::pair<const std::string*, const CurrencyView*>> order;
  for (const bool with_findings : {true, false}) {
    for (const auto& [code, view] : currencies) {
      if (view.findings.empty() != with_findings) order.emplace_back(&code, &view);
    }
  }
  page += "<nav>";
  // The links and the cards walk the same order from the same counter, so link n always reaches
  // card n; the ids use the number, not the code.
  int number = 0;
  for (const auto& [code, view] : order)
    page += "<a href=\"#" + id_prefix + "c" + std::to_string(++number) + "\">" +
            HtmlEscaped(*code) + "</a> ";
  page += "</nav>\n<main class=\"grid\">\n";

  number = 0;
  for (const auto& [code_of, view_of] : order) {
    const std::string& code = *code_of;
    const CurrencyView& view = *view_of;
    page += "<section class=\"card\" id=\"" + id_prefix + "c" + std::to_string(++number) +
            "\" data-currency=\"" + HtmlEscaped(code) + "\">\n<h2>" + HtmlEscaped(code) +
            "</h2>\n<table>\n";
    if (view.newest.empty()) {  // every code comes from the table's rows: only to be safe
      page += "</table>\n</section>\n";
      continue;
    }
    const StoredDay& newest = view.newest.back();
    page += Row("Newest day", newest.day);
    page += Row("Rate", RateText(newest.rate) + " per " + RateText(newest.factor));
    page +=
        Row("Change over a day", view.newest.size() > 1 ? ChangeText(view.newest.front(), newest)
                                                        : std::string("no earlier day"));
    // The change over the period is worked out only when the period's last day is the newest day
    // and the period holds two days or more.
    const bool period_reaches_newest = !view.period.empty() && view.period.back().day == newest.day;
    page += Row(
        "Change over the period",
        period_reaches_newest && view.period.size() > 1
            ? ChangeText(view.period.front(), newest)
            : std::string(view.period.empty() ? "no days in the period" : "one day in the period"));
    page += "</table>\n";
    if (!view.findings.empty()) {
      page += "<ul>\n";
      for (const RateFinding* finding : view.findings)
        page += "<li class=\"finding\">" + HtmlEscaped(FindingText(*finding, options.limits)) +
                "</li>\n";
      page += "</ul>\n";
    }

    // A currency that stopped before the period still gets a picture: its newest days.
    const std::vector<StoredDay>& drawn = view.period.empty() ? view.newest : view.period;
    LineChart chart;
    chart.title = code + ": rate per " + RateText(newest.factor) + " from " + drawn.front().day +
                  " to " + drawn.back().day;
    std::map<std::string, double> value_of_day;
    // Days that do not read as a date are left out of the points, though the title's range still
    // names the first and last stored day.
    for (const StoredDay& day : drawn) {
      if (!day.serial) continue;
      const double value = InNewestUnits(day, newest.factor);
      chart.points.push_back({*day.serial, value});
      value_of_day[day.day] = value;
    }
    // Lagging findings get no mark; any other is marked only if its day was drawn, and every day
    // in value_of_day had a serial, so the dereference holds.
    for (const RateFinding* finding : view.findings) {
      const auto day = value_of_day.find(finding->day);
      if (finding->check != RateCheck::kLagging && day != value_of_day.end())
        chart.marks.push_back({*SerialDay(finding->day), day->second});
    }
    page += LineChartSvg(chart) + "\n</section>\n";
  }
  page += "</main>\n";
  return page;
}

}  // namespace

// One database on its own page; an empty prefix leaves the ids as "findings" and "c1".
std::string RateReportHtml(RowQuery& db, const RateReportOptions& options) {
  return PageHead(options.database) + DatabaseBody(db, options, "") + kPageEnd;
}

// The prefix "d3-" for number 3 gives ids such as "d3-findings" and "d3-c1", so each database's
// links reach its own cards.
std::string RateReportSection(RowQuery& db, const RateReportOptions& options, int number) {
  const std::string id = "d" + std::to_string(number);
  return "<section class=\"database\" id=\"" + id + "\">\n<h2>" + HtmlEscaped(options.database) +
         "</h2>\n" + DatabaseBody(db, options, id + "-") + "</section>\n";
}

// Uses the same id as RateReportSection would for that number, so the page's numbering has no gaps
// when a database cannot be read.
std::string UnreadSection(const std::string& database, const std::string& error, int number) {
  return "<section class=\"database\" id=\"d" + std::to_string(number) + "\">\n<h2>" +
         HtmlEscaped(database) + "</h2>\n<section class=\"summary\"><p class=\"finding\">" +
         "Cannot be read: " + HtmlEscaped(error) + "</p></section>\n</section>\n";
}

// Sections are joined in the order given; the title only counts them.
std::string RateReportPage(const std::vector<std::string>& sections) {
  std::string page = PageHead(std::to_string(sections.size()) + " databases");
  for (const std::string& section : sections) page += section;
  return page + kPageEnd;
}

}  // namespace zelkor::cli
