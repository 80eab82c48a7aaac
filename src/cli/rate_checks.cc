/*
 * Runs data checks over the stored rate table and turns what they find into text and JSON.
 * CheckRates issues two SQL queries built here. The first pairs each currency's day with the one
 * before it, to flag a rate not above zero, a changed factor, or a per-unit move beyond the limit.
 * The second finds currencies whose newest day trails the table's by more than the allowed number
 * of days. Both sets of findings are merged and sorted by currency, day and check. FindingText and
 * FindingsList then render each finding by its check, reading only the fields that check fills.
 */
#include "cli/rate_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <tuple>

#include "cli/host_values.h"
#include "core/base/failure.h"

namespace zelkor::cli {

namespace {

std::string NumberLiteral(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Each stored day of a currency beside the one before it (LAG over the currency's days in
// order): the move of the rate per unit in percent where both rates and factors are positive,
// and the factor before. Only the rows that fail a check come back, joined to the day before
// for its date and rate: two LAGs instead of four keep the database's work per row small. real
// is the database's floating type (RowQuery::RealType).
SqlStatement DayStepsQuery(double max_move_percent, const std::string& real) {
  // Casting both columns to the database's real type keeps an integer rate and factor from
  // dividing as integers. For example, kurs 1050 and faktor 100 give 10.5.
  const std::string unit_rate = "cast(kurs as " + real + ") / cast(faktor as " + real + ")";
  SqlStatement query(
      "select found.kode, found.vdato, found.kurs, found.faktor, found.previous_factor,"
      " found.move_percent, previous.vdato as previous_day, previous.kurs as previous_rate"
      " from (select * from ("
      "select kode, vdato, kurs, faktor, previous_factor,"
      " case when kurs > 0 and faktor > 0 then ");
  // move_percent is the unit rate over the previous day's, less 100. For example, 10.5 after 10.0
  // gives 5. A non-positive rate or factor makes the unit rate null, so a null move or a null
  // previous factor never passes its filter. Such a row comes back only for kurs <= 0. The left
  // join finds the previous day by its greatest earlier vdato, which leaves previous_day and
  // previous_rate null on a currency's first day.
  query << unit_rate
        << " / previous_unit_rate * 100 - 100 end as move_percent"
           " from (select kode, vdato, kurs, faktor,"
           " lag(case when kurs > 0 and faktor > 0 then "
        << unit_rate
        << " end) over by_day as previous_unit_rate, lag(faktor) over by_day as previous_factor"
           " from "
        << kValutaDag
        << " window by_day as (partition by kode order by vdato)) as steps"
           ") as moves where kurs <= 0 or faktor <> previous_factor or abs(move_percent) > "
        << NumberLiteral(max_move_percent) << ") as found left join " << kValutaDag
        << " previous on previous.kode = found.kode and previous.vdato = (select"
           " max(earlier.vdato) from "
        << kValutaDag
        << " earlier where earlier.kode = found.kode and earlier.vdato < found.vdato)"
           " order by found.kode, found.vdato";
  return query;
}

// Each currency whose newest day is older than the table's, with the number of the table's
// days after it. The days are counted only for a currency behind: a planner that moves the
// outer filter inwards would otherwise count them for every currency.
SqlStatement LaggingQuery(int max_lag_days) {
  // behind counts the distinct days in the whole table after the currency's newest day. If the
  // table runs to day 10 and a currency ends on day 7, that is 3. The currency is kept only when 3
  // exceeds max_lag_days.
  SqlStatement query(
      "select kode, last_day, table_last, behind from ("
      "select newest.kode, newest.last_day, whole.table_last,"
      " case when newest.last_day < whole.table_last then"
      " (select count(distinct later.vdato) from ");
  query << kValutaDag
        << " later where later.vdato > newest.last_day) else 0 end as behind"
           " from (select kode, max(vdato) as last_day from "
        << kValutaDag
        << " group by kode) as newest cross join (select max(vdato) as table_last from "
        << kValutaDag << ") as whole) as lags where behind > " << std::to_string(max_lag_days)
        << " order by kode";
  return query;
}

size_t ColumnIndex(const RecordSet& set, std::string_view name) {
  for (size_t i = 0; i < set.columns.size(); ++i) {
    if (set.columns[i] == name) return i;
  }
  // Columns are found by name, so a change in the query's column order does not break the reading
  // loops. A missing name throws.
  throw Failure(codes::kBadIndex, "the result has no field named " + std::string(name));
}

std::string PercentText(double percent) {
  char text[32];
  // For example, 5.04 becomes "+5.0 %", and the sign is always shown.
  std::snprintf(text, sizeof text, "%+.1f %%", percent);
  return text;
}

}  // namespace

std::string RateText(double value) {
  // When the value converts to Currency, its text is used; otherwise %g is the fallback.
  if (const std::optional<Currency> amount = Currency::FromDouble(value)) return amount->ToText();
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::vector<RateFinding> CheckRates(RowQuery& db, const RateCheckLimits& limits) {
  // The negated comparison also rejects a NaN limit.
  if (!(limits.max_move_percent > 0) || limits.max_lag_days < 0)
    throw Failure(codes::kInvalidArg, "the largest move must be above 0 % and the lag 0 or more");
  std::vector<RateFinding> findings;

  const RecordSet steps = db.Select(DayStepsQuery(limits.max_move_percent, db.RealType()));
  const size_t code = ColumnIndex(steps, "kode"), day = ColumnIndex(steps, "vdato"),
               rate = ColumnIndex(steps, "kurs"), factor = ColumnIndex(steps, "faktor"),
               previous_day = ColumnIndex(steps, "previous_day"),
               previous_rate = ColumnIndex(steps, "previous_rate"),
               previous_factor = ColumnIndex(steps, "previous_factor"),
               move = ColumnIndex(steps, "move_percent");
  for (const auto& row : steps.rows) {
    RateFinding found;
    found.currency = TextValue(row[code]);
    found.day = DayValue(row[day]);
    found.rate = NumberValue(row[rate]);
    found.factor = NumberValue(row[factor]);
    // A null previous factor marks a row with no day before it. The previous fields then keep
    // their defaults, and the factor check is skipped.
    const bool has_previous = !row[previous_factor].is_null();
    if (has_previous) {
      found.previous_day = DayValue(row[previous_day]);
      found.previous_rate = NumberValue(row[previous_rate]);
      found.previous_factor = NumberValue(row[previous_factor]);
    }
    // One row can give up to three findings. found is reused, so each push carries the same day's
    // fields under a different check. The negated test also catches a NaN rate.
    if (!(found.rate > 0)) {
      found.check = RateCheck::kRateNotPositive;
      findings.push_back(found);
    }
    if (has_previous && found.factor != found.previous_factor) {
      found.check = RateCheck::kFactor;
      findings.push_back(found);
    }
    // The move is checked again here because the row may have come back only for another check.
    if (!row[move].is_null() && std::abs(NumberValue(row[move])) > limits.max_move_percent) {
      found.check = RateCheck::kMove;
      found.move_percent = NumberValue(row[move]);
      findings.push_back(found);
    }
  }

  // This query returns only currencies beyond the lag, so every row becomes a finding.
  const RecordSet lags = db.Select(LaggingQuery(limits.max_lag_days));
  const size_t lag_code = ColumnIndex(lags, "kode"), last_day = ColumnIndex(lags, "last_day"),
               table_last = ColumnIndex(lags, "table_last"), behind = ColumnIndex(lags, "behind");
  for (const auto& row : lags.rows) {
    RateFinding found;
    found.check = RateCheck::kLagging;
    found.currency = TextValue(row[lag_code]);
    found.day = DayValue(row[last_day]);
    found.table_newest_day = DayValue(row[table_last]);
    // The count is read as a number and cast to int for the text and the JSON.
    found.days_behind = static_cast<int>(NumberValue(row[behind]));
    findings.push_back(found);
  }

  // The sort orders findings by currency, then day text, then the check's enum order. A lagging
  // finding carries the currency's newest day, so it sorts among that currency's day findings.
  std::stable_sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
    return std::tie(a.currency, a.day, a.check) < std::tie(b.currency, b.day, b.check);
  });
  return findings;
}

const char* RateCheckName(RateCheck check) {
  switch (check) {
    case RateCheck::kMove:
      return "move";
    case RateCheck::kFactor:
      return "factor";
    case RateCheck::kRateNotPositive:
      return "rate-not-positive";
    case RateCheck::kLagging:
      return "lagging";
  }
  // This is reached only for a value outside the enum's four cases.
  return "";
}

std::string FindingText(const RateFinding& f, const RateCheckLimits& limits) {
  // Every line starts as currency, day and check name, for example "EUR 2026-12-14 move: ".
  std::string text = f.currency + " " + f.day + " " + RateCheckName(f.check) + ": ";
  switch (f.check) {
    // A move finding gives the previous rate and day, the new rate and factor, the per-unit
    // percentage, and the limit it exceeded.
    case RateCheck::kMove:
      return text + RateText(f.previous_rate) + " on " + f.previous_day + " -> " +
             RateText(f.rate) + " (factor " + RateText(f.factor) + "), " +
             PercentText(f.move_percent) + " per unit, more than " +
             RateText(limits.max_move_percent) + " %";
    case RateCheck::kFactor:
      return text + RateText(f.previous_factor) + " on " + f.previous_day + " -> " +
             RateText(f.factor) + " (rate " + RateText(f.previous_rate) + " -> " +
             RateText(f.rate) + ")";
    case RateCheck::kRateNotPositive:
      return text + RateText(f.rate) + " (factor " + RateText(f.factor) + ")";
    case RateCheck::kLagging:
      // A lagging finding's day is the currency's newest day. It is set against the table's newest
      // day and the allowed lag.
      return text + "newest day " + f.day + ", " + std::to_string(f.days_behind) +
             " of the table's days behind " + f.table_newest_day + ", more than " +
             std::to_string(limits.max_lag_days);
  }
  return text;
}

nlohmann::ordered_json FindingsList(const std::vector<RateFinding>& findings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RateFinding& f : findings) {
    nlohmann::ordered_json item{
        {"currency", f.currency}, {"day", f.day}, {"check", RateCheckName(f.check)}};
    // A lagging item carries the table's newest day and the count in place of the rate and factor.
    if (f.check == RateCheck::kLagging) {
      item["table_newest_day"] = f.table_newest_day;
      item["days_behind"] = f.days_behind;
    } else {
      item["rate"] = f.rate;
      item["factor"] = f.factor;
    }
    // The previous fields are written only for move and factor findings, the checks that need a
    // day before.
    if (f.check == RateCheck::kMove || f.check == RateCheck::kFactor) {
      item["previous_day"] = f.previous_day;
      item["previous_rate"] = f.previous_rate;
      item["previous_factor"] = f.previous_factor;
    }
    if (f.check == RateCheck::kMove) item["move_percent"] = f.move_percent;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace zelkor::cli
