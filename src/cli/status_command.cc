// zelkor status: how current each database's rates are, or with --check what looks wrong in
// them; every database opened read-only.

#include <iostream>

#include "cli/app.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/json_output.h"
#include "cli/many_databases.h"
#include "cli/rate_commands.h"
#include "cli/run_summary.h"
#include "cli/status.h"
#include "core/util/settings_regional.h"

namespace zelkor::cli {

namespace {

class StatusCommand final : public Command {
 public:
  void AddOptions(CLI::App& command) override {
    AddDatabaseOption(command, options_.databases);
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
