#pragma once

// One download, many databases: the command imports into each database in turn, and one that
// fails does not stop the others.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "cli/database_jobs.h"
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

// The addresses of a list file's text: one a line, taken whole (an ODBC text's ';' stays in
// it), blanks around it dropped; blank lines and lines whose first character is '#' passed over.
std::vector<std::string> DatabaseListLines(std::istream& in);
// The addresses in the list file (- reads standard input). Throws Failure when it cannot be
// read or holds none.
std::vector<std::string> ReadDatabaseList(const std::string& file);

// The databases of a command: the --db values and those of the --db-list file when either is
// given, else those of ZELKOR_DB and of the list file ZELKOR_DB_LIST names, else
// sqlite:zelkor.db. Throws Failure when a list file cannot be read.
std::vector<std::string> ChosenDatabases(const std::vector<std::string>& given,
                                         const std::string& list_file = "");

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

// How a command's loop runs over its databases.
struct EachDatabaseOptions {
  int jobs = 1;           // databases run at once, each in a thread of its own
  bool progress = false;  // one progress line over the databases (a terminal only)
  // The Ctrl-C watch of a command that began before the loop (a planning pass, say); by
  // default the loop watches from its start.
  const LoopInterrupt* interrupt = nullptr;
};

// The one loop of every command over its databases: runs run for each address, in up to
// options.jobs threads, and hands each outcome to done(index, outcome) as soon as it is known,
// one at a time (done is never called twice at once, so what it writes never interleaves). A
// Failure (or other exception) from run becomes that database's outcome (exit code 3, its text)
// and the others run on; one from done is only a warning. After a cancelled one (exit code 130)
// or a Ctrl-C no further database starts: those running end, and the rest are handed to done,
// in the list's order, as not run. Returns the worst exit code. Outcome derives from
// DatabaseOutcome.
template <typename Outcome>
int RunEachDatabase(const std::vector<std::string>& urls, const EachDatabaseOptions& options,
                    const std::function<Outcome(const std::string& url)>& run,
                    const std::function<void(size_t index, const Outcome& outcome)>& done) {
  const LoopInterrupt own_interrupt;
  const LoopInterrupt& interrupt = options.interrupt ? *options.interrupt : own_interrupt;
  DatabasesProgress progress(urls.size(), options.progress);
  std::mutex tell_mutex;
  std::atomic<bool> cancelled{false};
  int worst = 0;
  const auto tell = [&](size_t index, Outcome& outcome) {
    const std::lock_guard lock(tell_mutex);
    worst = std::max(worst, outcome.exit_code);
    try {
      progress.Tell(outcome.exit_code != kExitOk, [&] { done(index, outcome); });
    } catch (const std::exception& failure) {
      WarnAfterOutcome(outcome.database, "reporting its outcome", failure);
    }
  };
  ForEachIndex(
      urls.size(), options.jobs,
      [&](size_t index) {
        const std::string& url = urls[index];
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        try {
          outcome = run(url);
        } catch (const std::exception& failure) {  // a Failure's what() is its description
          outcome = Outcome();
          outcome.exit_code = kExitFailure;
          outcome.error = failure.what();
        }
        if (outcome.exit_code == kExitCancelled) cancelled = true;
        outcome.database = DisplayUrl(url);
        outcome.seconds = SecondsSince(started);
        tell(index, outcome);
      },
      [&] { return cancelled || interrupt.received(); },
      [&](size_t index) {
        Outcome outcome;
        MarkNotRun(outcome);
        outcome.database = DisplayUrl(urls[index]);
        tell(index, outcome);
      });
  if (interrupt.received()) worst = std::max(worst, kExitCancelled);
  return worst;
}

// RunEachDatabase one database at a time, keeping every outcome: for a command that needs them
// all at the end (one page of them all, say).
template <typename Outcome>
std::vector<Outcome> RunEachDatabase(const std::vector<std::string>& urls,
                                     const std::function<Outcome(const std::string& url)>& run,
                                     const std::function<void(const Outcome& outcome)>& done) {
  std::vector<Outcome> outcomes(urls.size());
  RunEachDatabase<Outcome>(urls, EachDatabaseOptions{}, run,
                           [&](size_t index, const Outcome& outcome) {
                             outcomes[index] = outcome;
                             done(outcome);
                           });
  return outcomes;
}

}  // namespace zelkor::cli
