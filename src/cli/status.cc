/*
 * Reads the daily rate table and the register of one database into a RateStatus, then turns that
 * reading into an age check, a JSON object, a printed table or the differences between two
 * readings. ReadRateStatus gathers per-code states in a std::map, so the resulting list comes out
 * sorted by code. A code appears once whether it has daily rows, a register row or both, and the
 * fields of the side it lacks keep their defaults. CheckAge, StatusJson and PrintStatus only read
 * a RateStatus, and CompareStatus pairs two readings by code through RateStatus::Find.
 */
#include "cli/status.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>

#include "cli/cli_context.h"
#include "cli/host_values.h"
#include "cli/run_summary.h"
#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/base/text.h"
#include "db/table_rows.h"

namespace zelkor::cli {

// Linear search by code. The pointer returned points into currencies and is valid only while that
// vector is neither changed nor destroyed. Returns nullptr when no entry has the code.
const CurrencyState* RateStatus::Find(std::string_view code) const {
  for (const CurrencyState& state : currencies) {
    if (state.code == code) return &state;
  }
  return nullptr;
}

RateStatus ReadRateStatus(RowQuery& db) {
  std::map<std::string, CurrencyState> by_code;
  // The join keeps, for each code, the daily row whose vdato equals that code's maximum, along
  // with the code's row count. If a code had two rows on its newest day, both come back, and the
  // later one in result order overwrites the earlier in by_code.
  const RecordSet newest = db.Select(
      SqlStatement("select d.kode, d.vdato, d.kurs, d.faktor, n.antall from ")
      << kValutaDag << " d join (select kode, max(vdato) as newest, count(*) as antall from "
      << kValutaDag << " group by kode) n on n.kode = d.kode and n.newest = d.vdato");
  RateStatus status;
  for (const std::vector<HostValue>& row : newest.rows) {
    // operator[] creates a default state for a code not seen yet. The register loop below does the
    // same, so a code present in only one of the two tables still gets exactly one entry.
    CurrencyState& state = by_code[TextValue(row[0])];
    state.newest_day = TextValue(row[1]);
    state.rate = AmountValue(row[2]);
    state.factor = AmountValue(row[3]);
    state.rows = CountValue(row[4]);
  }
  // Ordered by id so that, for a code with several register rows, the row with the lowest id is
  // met first and is the one the check below keeps.
  const RecordSet register_rows = db.Select(
      SqlStatement("select kode, eurokurs, omregningsenhet, gyldig_fra_dato, sist_oppdatert from ")
      << kValuta << " order by id");
  for (const std::vector<HostValue>& row : register_rows.rows) {
    CurrencyState& state = by_code[TextValue(row[0])];
    if (state.register_entry) continue;  // the first row of a code is the one the import updates
    state.register_entry = RegisterEntry{AmountValue(row[1]), AmountValue(row[2]),
                                         TextValue(row[3]), TextValue(row[4])};
  }
  // Walking the map yields code order, and the key is copied into state.code before the state is
  // moved out. The max over newest_day compares text, which orders correctly only for
  // year-month-day strings. An empty string loses to any day, so a code without daily rows never
  // lowers the total, and an empty daily table leaves status.newest_day empty.
  for (auto& [code, state] : by_code) {
    state.code = code;
    status.total_rows += state.rows;
    status.newest_day = std::max(status.newest_day, state.newest_day);
    status.currencies.push_back(std::move(state));
  }
  return status;
}

// A trailing time of day is split off into time_of_day and then ignored. The result is today's day
// count minus the date's serial: a day of yesterday gives 1, today gives 0, and a day ahead gives
// a negative number.
std::optional<int64_t> DaysOld(std::string_view day, CivilDate today) {
  std::string_view time_of_day;  // SQLite may keep one after the day
  const std::optional<Date> date = ReadIsoDate(day, &time_of_day);
  if (!date) return std::nullopt;
  return DaysFromCivil(today.year, today.month, today.day) - static_cast<int64_t>(date->serial());
}

// localtime_r converts to the local time zone. struct tm counts years from 1900 and months from 0,
// hence the two additions; tm_mday is already 1-based.
CivilDate LocalToday() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Fills only the age part; publication stays default and is set by the caller. With max_age 3,
// days_old 4 is stale and 3 is not. An empty or unreadable newest_day gives no days_old, which
// counts as stale only when a max_age is given.
AgeCheck CheckAge(const RateStatus& status, CivilDate today, std::optional<int64_t> max_age) {
  AgeCheck check;
  check.max_age = max_age;
  check.days_old = DaysOld(status.newest_day, today);
  check.stale = max_age && (!check.days_old || *check.days_old > *max_age);
  return check;
}

// A currency without daily rows gets null for newest_day, rate and factor instead of its default
// amounts. days_old and max_age_days are first set to null so their keys keep their place in the
// ordered object, and they are overwritten below only when known.
nlohmann::ordered_json StatusJson(const std::string& database, const RateStatus& status,
                                  const AgeCheck& age) {
  nlohmann::ordered_json currencies = nlohmann::ordered_json::array();
  for (const CurrencyState& state : status.currencies) {
    nlohmann::ordered_json entry = {{"code", state.code}, {"rows", state.rows}};
    if (state.newest_day.empty()) {
      entry["newest_day"] = nullptr;
      entry["rate"] = nullptr;
      entry["factor"] = nullptr;
    } else {
      entry["newest_day"] = state.newest_day;
      entry["rate"] = Amount(state.rate);
      entry["factor"] = Amount(state.factor);
    }
    // register is null for a code that has daily rows but no register row.
    if (const auto& r = state.register_entry) {
      entry["register"] = {{"rate", Amount(r->rate)},
                           {"factor", Amount(r->factor)},
                           {"valid_from", TextOrNull(r->valid_from)},
                           {"last_updated", TextOrNull(r->last_updated)}};
    } else {
      entry["register"] = nullptr;
    }
    currencies.push_back(std::move(entry));
  }
  nlohmann::ordered_json out = {{"database", database},
                                {"newest_day", TextOrNull(status.newest_day)},
                                {"days_old", nullptr},
                                {"max_age_days", nullptr},
                                {"bank_newest_day", age.publication.bank_newest_day},
                                {"publications_behind", BehindJson(age.publication)},
                                {"stale", age.stale},
                                {"total_rows", status.total_rows},
                                {"currencies", std::move(currencies)}};
  if (age.days_old) out["days_old"] = *age.days_old;
  if (age.max_age) out["max_age_days"] = *age.max_age;
  return out;
}

void PrintStatus(std::ostream& out, const std::string& database, const RateStatus& status,
                 const AgeCheck& age) {
  out << ForTerminal(database) << "\n";
  // The summary line is replaced for an empty daily table. The publication standing line is
  // printed in either case, and the column table whenever at least one code exists, including a
  // code known only from the register.
  if (status.newest_day.empty()) {
    out << "  c..valuta_dag holds no rates\n";
  } else {
    out << "  newest day " << ForTerminal(status.newest_day);
    if (age.days_old)
      out << " (" << *age.days_old << (*age.days_old == 1 ? " day" : " days") << " old)";
    out << ", " << status.total_rows << " rows, " << status.currencies.size() << " currencies\n";
  }
  out << "  " << StandingLine(age.publication) << "\n";
  if (status.currencies.empty()) return;
  // One 256-byte buffer is reused for the header and for every row.
  char line[256];
  std::snprintf(line, sizeof line, "  %-5s %-10s %12s %7s %7s | %12s %7s %-10s %-10s\n", "code",
                "newest day", "rate", "factor", "rows", "register", "factor", "valid from",
                "updated");
  out << line;
  // A text of the tables, or "-" for none.
  const auto shown = [](const std::string& text) {
    return text.empty() ? std::string("-") : ForTerminal(text);
  };
  for (const CurrencyState& s : status.currencies) {
    // A code without daily rows shows "-" rather than its default rate and factor, in step with
    // the nulls in StatusJson.
    const std::string rate = s.newest_day.empty() ? "-" : s.rate.ToText();
    const std::string factor = s.newest_day.empty() ? "-" : s.factor.ToText();
    const auto& r = s.register_entry;
    // %lld needs a long long, hence the cast of rows. The ToText temporaries live until the end of
    // the full expression, so their c_str pointers stay valid during the call.
    std::snprintf(line, sizeof line, "  %-5s %-10s %12s %7s %7lld | %12s %7s %-10s %-10s\n",
                  shown(s.code).c_str(), shown(s.newest_day).c_str(), rate.c_str(), factor.c_str(),
                  static_cast<long long>(s.rows), r ? r->rate.ToText().c_str() : "-",
                  r ? r->factor.ToText().c_str() : "-", shown(r ? r->valid_from : "").c_str(),
                  shown(r ? r->last_updated : "").c_str());
    out << ValidUtf8(line);  // a line longer than the buffer is cut, maybe inside a character
  }
}

// Walks only the codes of after, so a code that vanished between the readings is not reported.
// Rows are recorded only when they grew: 10 before and 13 after gives 3, and a drop gives nothing.
// A register row counts as changed when it is new or any of its four fields differ, so a new
// last_updated alone lists a change. For a code without an earlier register row, old_rate and
// old_valid_from keep their defaults.
ImportChanges CompareStatus(const RateStatus& before, const RateStatus& after) {
  ImportChanges changes;
  for (const CurrencyState& now : after.currencies) {
    const CurrencyState* then = before.Find(now.code);
    const int64_t added = now.rows - (then ? then->rows : 0);
    if (added > 0) changes.rows_by_currency[now.code].rows = added;
    if (!now.register_entry) continue;
    const bool had_row = then && then->register_entry;
    if (had_row && *then->register_entry == *now.register_entry) continue;
    RegisterChange change;
    change.code = now.code;
    change.new_rate = now.register_entry->rate;
    change.new_valid_from = now.register_entry->valid_from;
    if (had_row) {
      change.old_rate = then->register_entry->rate;
      change.old_valid_from = then->register_entry->valid_from;
    }
    changes.register_changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace zelkor::cli
