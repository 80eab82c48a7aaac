/*
 * Tells what an import run did to each database. For people it writes an error and summary line to
 * stderr, plus a listing of what a dry run would write to stdout. For programs it builds the JSON
 * head, one object per database and a tail. The exit code decides which parts a person sees. Every
 * text from a database or an error goes through ForTerminal before it is printed or joined into
 * error lines.
 */
#include "cli/run_summary.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/host_values.h"
#include "core/base/text.h"

namespace zelkor::cli {

namespace {

// Any exit code other than the four named here, including ones added later, reads "failure".
const char* ResultName(int exit_code) {
  switch (exit_code) {
    case kExitOk:
      return "done";
    case kExitFalse:
      return "false";
    case kExitUsage:
      return "usage";
    case kExitCancelled:
      return "cancelled";
    default:
      return "failure";
  }
}

// The error text and its details, a line each, as the terminal shows them.
std::string ErrorLines(const DatabaseRun& run) {
  // The error and then each detail, one line each. With an empty error, the first detail starts
  // the text without a leading line break.
  std::string text = ForTerminal(run.error);
  for (const std::string& detail : run.details) {
    if (!text.empty()) text += '\n';
    text += ForTerminal(detail);
  }
  return text;
}

// "zelkor nok: " or, with several databases, "zelkor nok: sqlite:a.db: ".
std::string Prefix(const SummaryOptions& options, const DatabaseRun& run, bool several) {
  std::string prefix = std::string("zelkor ") + options.command + ": ";
  if (several) prefix += ForTerminal(run.database) + ": ";
  return prefix;
}

// A real run prints, e.g., "zelkor nok: 1200 lines read, 300 rows written, 12 currencies
// refreshed, 0.53 s". A dry run adds "dry run: " and says "would be written" and "would be
// refreshed".
void PrintSummary(const SummaryOptions& options, const DatabaseRun& run, bool several) {
  const RunStats& s = run.stats;
  std::string nothing_new;
  if (s.nothing_new) {
    nothing_new = "nothing new: the bank has no rates for ";
    nothing_new += options.period ? PeriodText(*options.period) : "the days asked";
    nothing_new += "; ";
  }
  std::fprintf(stderr, "%s%s%s%lld lines read, %lld rows %s, %lld currencies %s, %.2f s%s\n",
               Prefix(options, run, several).c_str(), options.dry_run ? "dry run: " : "",
               nothing_new.c_str(), static_cast<long long>(s.lines_read),
               static_cast<long long>(s.rows_written),
               options.dry_run ? "would be written" : "written",
               static_cast<long long>(s.currencies_refreshed),
               options.dry_run ? "would be refreshed" : "refreshed", run.seconds,
               s.cancelled ? " (cancelled)" : "");
}

void PrintDryRun(const DatabaseRun& run) {
  const ImportChanges& c = run.changes;
  std::printf("%s (dry run: nothing written)\n", ForTerminal(run.database).c_str());
  std::printf("  c..valuta_dag: %lld rows would be written\n",
              static_cast<long long>(run.stats.rows_written));
  for (const auto& [code, rows] : c.rows_by_currency) {
    std::printf("    %-5s %6lld  %s .. %s\n", ForTerminal(code).c_str(),
                static_cast<long long>(rows.rows), ForTerminal(rows.first_day).c_str(),
                ForTerminal(rows.last_day).c_str());
  }
  std::printf("  c..valuta: %zu currencies would be refreshed\n", c.register_changes.size());
  for (const RegisterChange& r : c.register_changes) {
    // A currency with no earlier register row shows "(new row)" where the old rate would be.
    const std::string old_rate = r.old_rate ? r.old_rate->ToText() : "(new row)";
    std::printf("    %-5s %12s -> %-12s valid from %s\n", ForTerminal(r.code).c_str(),
                old_rate.c_str(), r.new_rate.ToText().c_str(),
                ForTerminal(r.new_valid_from).c_str());
  }
  // The countries line is left out when none would be written.
  if (c.countries_written > 0) {
    std::printf("  m..Landkoder: %lld countries would be written\n",
                static_cast<long long>(c.countries_written));
  }
}

}  // namespace

std::string PeriodText(const AskedPeriod& period) {
  return "the days " + period.start + " to " + period.end + " (" + period.reason + ")";
}

// Turns CR LF and a lone CR into one LF each: "a\r\nb\rc" becomes "a\nb\nc". The LF after a CR is
// skipped so the pair does not give two breaks.
std::string ForTerminal(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      out += text[k];
    }
  }
  return ValidUtf8(out);
}

void MarkNotRun(DatabaseRun& run) {
  // The base outcome is marked first; the cancelled flag then makes the summary line end in "
  // (cancelled)".
  MarkNotRun(static_cast<DatabaseOutcome&>(run));
  run.stats.cancelled = true;
}

void PrintRunSummary(const SummaryOptions& options, const DatabaseRun& run, bool several) {
  // A database never run gets only its reason, without a summary line.
  if (run.not_run) {
    std::cerr << Prefix(options, run, several) << ForTerminal(run.error) << "\n";
    return;
  }
  // Error lines appear for every code but ok and cancelled. The summary line appears only for ok,
  // false and cancelled, so a usage error or failure shows its errors without counts. quiet hides
  // the summary line but never the errors.
  if (run.exit_code != kExitOk && run.exit_code != kExitCancelled) {
    if (!run.error.empty())
      std::cerr << Prefix(options, run, several) << ForTerminal(run.error) << "\n";
    for (const std::string& detail : run.details)
      std::cerr << Prefix(options, run, several) << ForTerminal(detail) << "\n";
  }
  const bool ran =
      run.exit_code == kExitOk || run.exit_code == kExitFalse || run.exit_code == kExitCancelled;
  if (ran && !options.quiet) PrintSummary(options, run, several);
  if (options.dry_run && !options.json && run.changes_known) PrintDryRun(run);
  // Flushing stdout here keeps the dry-run listing ahead of whatever the next database writes to
  // stderr on a shared terminal.
  std::cout << std::flush;
}

nlohmann::ordered_json RunJson(const DatabaseRun& run) {
  nlohmann::ordered_json rows_by_currency = nlohmann::ordered_json::object();
  for (const auto& [code, rows] : run.changes.rows_by_currency) {
    nlohmann::ordered_json entry = {{"rows", rows.rows}};
    // The day range is only known in a dry run; without it an entry holds just its row count.
    if (!rows.first_day.empty()) {
      entry["first_day"] = rows.first_day;
      entry["last_day"] = rows.last_day;
    }
    rows_by_currency[code] = std::move(entry);
  }
  nlohmann::ordered_json register_changes = nlohmann::ordered_json::array();
  for (const RegisterChange& r : run.changes.register_changes) {
    register_changes.push_back(
        {{"code", r.code},
         {"old_rate", r.old_rate ? Amount(*r.old_rate) : nlohmann::ordered_json(nullptr)},
         {"new_rate", Amount(r.new_rate)},
         {"old_valid_from", TextOrNull(r.old_valid_from)},
         {"new_valid_from", TextOrNull(r.new_valid_from)}});
  }
  // ordered_json keeps the keys in this order. rows_by_currency and register are null when the run
  // ended before the changes were read, so a reader can tell unknown from an empty object or
  // array.
  return {{"database", run.database},
          {"result", ResultName(run.exit_code)},
          {"exit_code", run.exit_code},
          {"error", TextOrNull(ErrorLines(run))},
          {"lines_read", run.stats.lines_read},
          {"nothing_new", run.stats.nothing_new},
          {"rows_written", run.stats.rows_written},
          {"rows_by_currency", run.changes_known ? rows_by_currency : nullptr},
          {"currencies_refreshed", run.stats.currencies_refreshed},
          {"register", run.changes_known ? register_changes : nullptr},
          {"countries_written", run.changes.countries_written},
          {"elapsed_seconds", run.seconds}};
}

nlohmann::ordered_json RunsJsonHead(const SummaryOptions& options) {
  nlohmann::ordered_json head = {{"command", options.command}, {"dry_run", options.dry_run}};
  // The period is written only once the command has decided one.
  if (options.period) {
    head["period"] = {{"start", options.period->start},
                      {"end", options.period->end},
                      {"narrowed", options.period->narrowed},
                      {"reason", options.period->reason}};
  }
  return head;
}

nlohmann::ordered_json RunsJsonTail(int exit_code, double seconds) {
  return {
      {"result", ResultName(exit_code)}, {"exit_code", exit_code}, {"elapsed_seconds", seconds}};
}

}  // namespace zelkor::cli
