#pragma once

// The state of a database's rate tables, for `zelkor status` and for telling what an import
// changed: per currency its newest stored day and rate, its row of the register, the totals.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "cli/publication_standing.h"
#include "cli/run_summary.h"
#include "core/base/currency.h"
#include "core/base/date.h"
#include "core/host/user_context.h"
#include "db/row_query.h"

namespace zelkor::cli {

// A currency's row of the register c..valuta.
struct RegisterEntry {
  Currency rate;             // eurokurs
  Currency factor;           // omregningsenhet
  std::string valid_from;    // gyldig_fra_dato as stored; "" when null
  std::string last_updated;  // sist_oppdatert as stored; "" when null
  friend bool operator==(const RegisterEntry&, const RegisterEntry&) = default;
};

struct CurrencyState {
  std::string code;
  int64_t rows = 0;        // its rows in c..valuta_dag
  std::string newest_day;  // year-month-day; "" when c..valuta_dag holds none
  Currency rate;           // kurs and faktor of the newest day
  Currency factor;
  std::optional<RegisterEntry> register_entry;
};

struct RateStatus {
  // Every code that has daily rates or a register row, in code order.
  std::vector<CurrencyState> currencies;
  int64_t total_rows = 0;  // rows of c..valuta_dag
  std::string newest_day;  // the newest day of any currency; "" for an empty table

  const CurrencyState* Find(std::string_view code) const;
};

// Reads the rate tables. Dates come back year-month-day whatever the database's own form.
// Throws Failure (no such table, say).
RateStatus ReadRateStatus(RowQuery& db);

// Whole calendar days from day ("YYYY-MM-DD", a time of day may follow) to today; negative
// when day lies ahead; nullopt when day is no year-month-day date.
std::optional<int64_t> DaysOld(std::string_view day, CivilDate today);
// The local calendar day now.
CivilDate LocalToday();

// The age check of a status: stale when the newest day is more than max_age days old or the
// table holds no day at all; never stale without max_age.
struct AgeCheck {
  std::optional<int64_t> max_age;
  std::optional<int64_t> days_old;  // of the newest day
  bool stale = false;
  PublicationStanding publication;  // the newest day against the bank's newest publication
};
AgeCheck CheckAge(const RateStatus& status, CivilDate today, std::optional<int64_t> max_age);

// The status as one JSON object: database, newest_day, days_old, max_age_days,
// bank_newest_day, publications_behind, stale, total_rows and currencies (code, rows, newest_day,
// rate, factor, register{rate, factor, valid_from, last_updated} or null).
nlohmann::ordered_json StatusJson(const std::string& database, const RateStatus& status,
                                  const AgeCheck& age);
// The status as a table for people.
void PrintStatus(std::ostream& out, const std::string& database, const RateStatus& status,
                 const AgeCheck& age);

// Rows added and register rows changed between two readings of the same database.
ImportChanges CompareStatus(const RateStatus& before, const RateStatus& after);

}  // namespace zelkor::cli
