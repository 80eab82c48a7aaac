// zelkor status: how current each database's rates are, or with --check what looks wrong in
// them; every database opened read-only.

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/host_values.h"
#include "cli/json_output.h"
#include "cli/many_databases.h"
#include "cli/rate_commands.h"
#include "cli/run_summary.h"
#include "cli/status.h"
#include "core/util/settings_regional.h"

namespace zelkor::cli {

namespace {

struct StatusOptions {
  std::vector<std::string> databases;
  std::string database_list;  // --db-list
  DatabaseSettings timeouts;
  std::optional<int64_t> max_age;
  // The bank to count by and the instant of the run; days_old counts to that instant's local day.
  PublicationClock publication;
  std::optional<int64_t> max_behind;  // publication days
  bool json = false;
  bool quiet = false;
  bool verbose = false;
};

// `zelkor status`: each database opened read-only; the exit code is the worst of them (0 all
// current, 1 one is older than max_age or further behind than max_behind, 3 one could not be
// read).
int RunStatus(const StatusOptions& options);

int RunStatus(const StatusOptions& options) {
  const CivilDate today = LocalDayAt(options.publication.utc_now);
  struct StatusOutcome : DatabaseOutcome {
    nlohmann::ordered_json json;
  };
  const auto outcomes = RunEachDatabase<StatusOutcome>(
      options.databases,
      [&](const std::string& url) {
        const std::string database = DisplayUrl(url);
        const auto started = std::chrono::steady_clock::now();
        const auto log = [&](const char* step) {
          if (!options.verbose) return;
          std::fprintf(stderr, "zelkor status: %s: %s after %.3f s\n",
                       ForTerminal(database).c_str(), step, SecondsSince(started));
        };
        auto db =
            OpenDatabase(url, IsoRegional(), "ymd", options.timeouts, DatabaseAccess::kReadOnly);
        log("opened read-only");
        const RateStatus status = ReadRateStatus(*db);
        log("read");
        AgeCheck age = CheckAge(status, today, options.max_age);
        const bool too_old = age.stale;
        age.publication = StandingAt(status.newest_day, options.publication);
        const bool too_far_behind = BeyondMaxBehind(age.publication, options.max_behind);
        age.stale = too_old || too_far_behind;
        StatusOutcome outcome;
        if (options.json) {
          outcome.json = StatusJson(database, status, age);
        } else if (!options.quiet) {
          PrintStatus(std::cout, database, status, age);
        }
        if (age.stale) {
          outcome.exit_code = kExitFalse;
          if (status.newest_day.empty()) {
            std::fprintf(stderr, "zelkor status: %s: no rates stored\n",
                         ForTerminal(database).c_str());
          } else {
            if (too_old)
              std::fprintf(stderr,
                           "zelkor status: %s: the newest day %s is %lld days old, more than "
                           "--max-age %lld\n",
                           ForTerminal(database).c_str(), ForTerminal(status.newest_day).c_str(),
                           static_cast<long long>(age.days_old.value_or(0)),
                           static_cast<long long>(*age.max_age));
            if (too_far_behind)
              std::fprintf(stderr,
                           "zelkor status: %s: the newest day %s is %s, more than "
                           "--max-behind %lld\n",
                           ForTerminal(database).c_str(), ForTerminal(status.newest_day).c_str(),
                           StandingLine(age.publication).c_str(),
                           static_cast<long long>(*options.max_behind));
          }
        }
        return outcome;
      },
      [&](const StatusOutcome& outcome) {
        if (outcome.exit_code != kExitFailure) return;
        std::fprintf(stderr, "zelkor status: %s: %s\n", ForTerminal(outcome.database).c_str(),
                     ForTerminal(outcome.error).c_str());
      });
  const int worst = WorstExitCode(outcomes);
  if (options.json) {
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const StatusOutcome& outcome : outcomes) {
      results.push_back(
          outcome.exit_code == kExitFailure
              ? nlohmann::ordered_json{{"database", outcome.database}, {"error", outcome.error}}
              : outcome.json);
    }
    WriteJson(std::cout, DatabasesDocument(worst, std::move(results)));
  }
  return worst;
}

class StatusCommand final : public Command {
 public:
  void AddOptions(CLI::App& command) override {
    AddDatabaseOption(command, options_.databases, options_.database_list);
    command
        .add_option("--max-age", max_age_,
                    "Exit 1 when the newest stored day is more than DAYS calendar days before "
                    "today's local date, or no rates are stored: 0 asks for today's rates; the "
                    "banks publish on working days only, so on a Monday Friday's rates are 3 "
                    "days old (--max-behind counts the bank's publication days instead)")
        ->check(WholeNumber(0, 36500, "days"));
    command
        .add_option("--max-behind", max_behind_,
                    "Exit 1 when the newest stored day is more than N of the bank's publication "
                    "days behind the bank's newest publication, or no rates are stored. The "
                    "banks publish at about 16:00 Central European time on their working days; "
                    "a day's rates count as due from 17:00 there, so 0 after the evening's run "
                    "asks for that day's rates and raises no alarm over a weekend or a holiday")
        ->check(WholeNumber(0, 36500, "publication days"));
    AddFeedOption(command, feed_);
    command.add_flag("--json", options_.json,
                     "One JSON object on stdout instead of the table: exit_code and databases, "
                     "one object each (database, newest_day, days_old, max_age_days, "
                     "bank_newest_day, publications_behind, stale, total_rows, currencies); with "
                     "--check each database's findings or error");
    AddServerTimeoutOptions(command, options_.timeouts);
    command.add_flag("--check", check_,
                     "Instead of the table, check the daily rates: moves beyond a limit, changes "
                     "of factor, rates of zero or below, currencies behind the others; one line "
                     "a finding (with --json in each database's object), exit 1 on any");
    AddRateCheckOptions(command, limits_);
    AddLoggingOptions(command, options_.quiet, options_.verbose,
                      "No table (the exit code tells; what is stale still shows on stderr)");
    command.footer(
        "The table tells each database's distance to the bank's newest publication: \"current\" "
        "or \"N behind\", in the bank's publication days. Exit codes: 0 read and current, 1 "
        "older than --max-age or further behind than --max-behind (or no rates stored), 2 usage "
        "error, 3 a database could not be opened or read. With several databases, the highest "
        "of them.");
  }
  std::vector<std::string>* databases() override { return &options_.databases; }
  std::string* database_list() override { return &options_.database_list; }

  std::optional<int> Refused() override {
    if (check_) return std::nullopt;
    bank_ = ChosenBank(feed_);
    return bank_ ? std::nullopt : std::optional<int>(kExitUsage);
  }

  int Run() override {
    if (check_) return RunChecks();
    if (max_age_ >= 0) options_.max_age = max_age_;
    if (max_behind_ >= 0) options_.max_behind = max_behind_;
    options_.publication = CommandPublicationClock(*bank_);
    return RunStatus(options_);
  }

 private:
  // The findings of each database: a line each (after the database's address when there are
  // several), or one JSON object of all, as every --json prints.
  int RunChecks() {
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    const bool several = options_.databases.size() > 1;
    struct CheckOutcome : DatabaseOutcome {
      std::vector<RateFinding> findings;
    };
    const auto outcomes = RunEachDatabase<CheckOutcome>(
        options_.databases,
        [&](const std::string& url) {
          auto db =
              OpenDatabase(url, regional, "ymd", options_.timeouts, DatabaseAccess::kReadOnly);
          CheckOutcome outcome;
          outcome.findings = CheckRates(*db, limits_);
          outcome.exit_code = outcome.findings.empty() ? kExitOk : kExitFalse;
          return outcome;
        },
        [&](const CheckOutcome& outcome) {
          if (!outcome.error.empty()) {
            std::cerr << "zelkor status: " << ForTerminal(outcome.database) << ": "
                      << ForTerminal(outcome.error) << "\n";
          }
          if (options_.json) return;
          for (const RateFinding& finding : outcome.findings) {
            if (several) std::cout << ForTerminal(outcome.database) << ": ";
            std::cout << ForTerminal(FindingText(finding, limits_)) << "\n";
          }
          std::cout.flush();
        });
    const int worst = WorstExitCode(outcomes);
    if (!options_.json) return worst;
    nlohmann::ordered_json databases = nlohmann::ordered_json::array();
    for (const CheckOutcome& outcome : outcomes) {
      nlohmann::ordered_json entry{{"database", outcome.database},
                                   {"exit_code", outcome.exit_code}};
      if (outcome.exit_code == kExitFailure)
        entry["error"] = outcome.error;
      else
        entry["findings"] = FindingsList(outcome.findings);
      databases.push_back(std::move(entry));
    }
    WriteJson(std::cout, DatabasesDocument(worst, std::move(databases)));
    return worst;
  }

  StatusOptions options_;
  long max_age_ = -1;
  long max_behind_ = -1;
  std::string feed_;
  std::optional<PublishingBank> bank_;
  bool check_ = false;
  RateCheckLimits limits_;
};

}  // namespace

std::unique_ptr<Command> MakeStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace zelkor::cli
