#pragma once

// One download, many databases: the command imports into each database in turn, and one that
// fails does not stop the others.

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "cli/database_outcome.h"
#include "cli/run_summary.h"

namespace zelkor::cli {

// Separates the addresses listed in ZELKOR_DB. A PostgreSQL URL holds no ';' of its own (it
// would be written %3B); a ';' inside a single-quoted value of a key=value text is part of it;
// an odbc: address goes on past each ';' that a KEY=value pair follows, and past a ';' inside
// a {braced} value.
inline constexpr char kDatabaseListSeparator = ';';

// The addresses of a list, blanks around each one dropped, empty ones left out.
std::vector<std::string> SplitDatabaseList(std::string_view list);

// The databases of a command: the --db values when there are any, else those listed in
// ZELKOR_DB, else sqlite:zelkor.db.
std::vector<std::string> ChosenDatabases(const std::vector<std::string>& given);

// The highest exit code of the outcomes (0 done, 1 ended False, 2 usage, 3 failure,
// 130 cancelled).
template <typename Outcome>
int WorstExitCode(const std::vector<Outcome>& outcomes) {
  int worst = 0;
  for (const DatabaseOutcome& outcome : outcomes) worst = std::max(worst, outcome.exit_code);
  return worst;
}

// Tells on stderr that a step after a database's outcome was settled (its rows committed)
// failed: a warning, as the outcome and its exit code stand. database may be empty: a step
// after every database's outcome.
void WarnAfterOutcome(const std::string& database, std::string_view step,
                      const std::exception& failure);

// The one loop of every command over its databases: runs run for each address in turn and
// collects what happened, handing each outcome to done as soon as it is known. A Failure (or
// other exception) from run becomes that database's outcome (exit code 3, its text) and the
// next one runs; one from done is only a warning. After a cancelled one (exit code 130) the
// rest are not run and say so. Outcome derives from DatabaseOutcome.
template <typename Outcome>
std::vector<Outcome> RunEachDatabase(const std::vector<std::string>& urls,
                                     const std::function<Outcome(const std::string& url)>& run,
                                     const std::function<void(const Outcome& outcome)>& done) {
  std::vector<Outcome> outcomes;
  bool cancelled = false;
  for (const std::string& url : urls) {
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    if (cancelled) {
      MarkNotRun(outcome);
    } else {
      try {
        outcome = run(url);
      } catch (const std::exception& failure) {  // a Failure's what() is its description
        outcome.exit_code = kExitFailure;
        outcome.error = failure.what();
      }
      cancelled = outcome.exit_code == kExitCancelled;
    }
    outcome.database = DisplayUrl(url);
    outcome.seconds = SecondsSince(started);
    try {
      done(outcome);
    } catch (const std::exception& failure) {
      WarnAfterOutcome(outcome.database, "reporting its outcome", failure);
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace zelkor::cli
