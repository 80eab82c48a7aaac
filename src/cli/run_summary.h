#pragma once

// What an import run did to each database, told to people (stderr, stdout) and to programs
// (one JSON object on stdout).

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/database_outcome.h"
#include "core/base/currency.h"
#include "core/feeds/run_stats.h"

namespace zelkor::cli {

struct CurrencyRows {
  int64_t rows = 0;
  std::string first_day;  // of the rows added; known in a dry run only
  std::string last_day;
};

// A currency's register row as an import left it.
struct RegisterChange {
  std::string code;
  std::optional<Currency> old_rate;  // none: the row is new
  Currency new_rate;
  std::string old_valid_from;
  std::string new_valid_from;
};

struct ImportChanges {
  std::map<std::string, CurrencyRows> rows_by_currency;  // codes with rows added only
  // A dry run lists every currency the register refresh would write; a real run those whose
  // row it changed (a refresh that writes the same values leaves no trace to compare).
  std::vector<RegisterChange> register_changes;
  int64_t countries_written = 0;  // rows put into an empty m..Landkoder
};

// One database's part of a run.
struct DatabaseRun : DatabaseOutcome {
  std::vector<std::string> details;  // reasons behind the error text, a line each
  RunStats stats;
  ImportChanges changes;
  bool changes_known = false;  // false when the run ended before they could be read
};

// A database not run after a cancelled one: its summary says cancelled.
void MarkNotRun(DatabaseRun& run);

// The days a Norwegian request asked the bank for, and why those.
struct AskedPeriod {
  std::string start;  // year-month-day
  std::string end;
  bool narrowed = false;  // from the newest stored days; otherwise the three years
  std::string reason;     // why these days, for people
};

struct SummaryOptions {
  const char* command = "";  // "nok", "dk"
  bool dry_run = false;
  bool json = false;
  bool quiet = false;
  std::optional<AskedPeriod> period;  // the Norwegian request's days, once decided
};

// "the days 2026-12-11 to 2026-12-13 (from the newest stored days)", for people.
std::string PeriodText(const AskedPeriod& period);

// The text a person reads about one database: its error text and summary line on stderr
// (with its address in them when the run has several), and in a dry run (without json) what
// would be written, on stdout.
void PrintRunSummary(const SummaryOptions& options, const DatabaseRun& run, bool several);

// The run's JSON document is written as it goes (see JsonListWriter): its head (command,
// dry_run, the period asked: start, end, narrowed, reason, when the command decided one), then
// databases, one object per database in the list's order (RunJson), then its tail (result,
// exit_code, elapsed_seconds).
nlohmann::ordered_json RunsJsonHead(const SummaryOptions& options);
// One database's object: database, result, exit_code, error, lines_read, nothing_new,
// rows_written, rows_by_currency, currencies_refreshed, register, countries_written,
// elapsed_seconds.
nlohmann::ordered_json RunJson(const DatabaseRun& run);
nlohmann::ordered_json RunsJsonTail(int exit_code, double seconds);

// Seconds from started until now.
inline double SecondsSince(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// text as a terminal shows it: the system's CR and CR LF line breaks of error texts as LF, and
// bytes that are not UTF-8 (a file name, a stored code) as U+FFFD, as ValidUtf8 repairs them.
std::string ForTerminal(std::string_view text);

}  // namespace zelkor::cli
