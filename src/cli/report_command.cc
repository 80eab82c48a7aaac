// zelkor report --html FILE: one page with the findings and charts of each database.

#include <iostream>

#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/html_report.h"
#include "cli/many_databases.h"
#include "cli/rate_commands.h"
#include "cli/run_summary.h"
#include "core/util/settings_regional.h"

namespace zelkor::cli {

namespace {

class ReportCommand final : public Command {
 public:
  void AddOptions(CLI::App& command) override {
    AddDatabaseOption(command, databases_, database_list_);
    AddServerTimeoutOptions(command, timeouts_);
    command.add_option("--html", file_, "The page to write (- for stdout)")->required();
    command
        .add_option("--days", options_.days,
                    "The charts cover this many days before the table's newest day")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    AddRateCheckOptions(command, options_.limits);
    AddFeedOption(command, feed_);
    command.footer(
        "Each section tells its database's distance to the bank's newest publication: "
        "\"current\" or \"N behind\", in the bank's publication days. With several databases "
        "the page has a section for each. Exit codes: 0 written, 2 "
        "usage error, 3 a database could not be read (the page still shows the others) or the "
        "page could not be written.");
  }
  std::vector<std::string>* databases() override { return &databases_; }
  std::string* database_list() override { return &database_list_; }

  // Runs before Run and picks the bank from --feed. bank_ is set whenever the command is not
  // refused, and Run dereferences it.
  std::optional<int> Refused() override {
    bank_ = ChosenBank(feed_);
    return bank_ ? std::nullopt : std::optional<int>(kExitUsage);
  }

  // Each database opened read-only in turn; one that cannot be read is said so on stderr
  // and, among several, in its section.
  int Run() override {
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    options_.publication = CommandPublicationClock(*bank_);
    struct PageOutcome : DatabaseOutcome {
      std::string html;
    };
    const bool several = databases_.size() > 1;
    int number = 0;
    const auto outcomes = RunEachDatabase<PageOutcome>(
        databases_,
        [&](const std::string& url) {
          auto db = OpenDatabase(url, regional, "ymd", timeouts_, DatabaseAccess::kReadOnly);
          // A copy for each database, so each section names its own database while the days,
          // limits and publication clock stay shared.
          RateReportOptions options = options_;
          options.database = DisplayUrl(url);
          PageOutcome outcome;
          // One database gives a whole page. With several, numbered sections are built here and
          // joined into one page by RateReportPage below.
          outcome.html =
              several ? RateReportSection(*db, options, number + 1) : RateReportHtml(*db, options);
          return outcome;
        },
        [&](const PageOutcome& outcome) {
          // Raised once per outcome the second callback receives; the first callback numbers its
          // section from it.
          ++number;
          if (!outcome.error.empty())
            std::cerr << "zelkor report: " << ForTerminal(outcome.database) << ": "
                      << ForTerminal(outcome.error) << "\n";
        });
    int worst = WorstExitCode(outcomes);
    // With a single database a failure ends the command with its code and writes no file. With
    // several, a failed database becomes an UnreadSection and the page is still written.
    if (!several && worst != kExitOk) return worst;
    std::vector<std::string> sections;
    for (const PageOutcome& outcome : outcomes) {
      sections.push_back(outcome.exit_code == kExitOk
                             ? outcome.html
                             : UnreadSection(outcome.database, outcome.error,
                                             static_cast<int>(sections.size()) + 1));
    }
    WritePage(several ? RateReportPage(sections) : sections.front(), file_);
    // The worst code is returned even when the page was written, so one unreadable database out of
    // several still gives a nonzero exit.
    return worst;
  }

 private:
  std::vector<std::string> databases_;
  std::string database_list_;  // --db-list
  DatabaseSettings timeouts_;
  RateReportOptions options_;
  std::string file_;
  std::string feed_;
  std::optional<PublishingBank> bank_;
};

}  // namespace

std::unique_ptr<Command> MakeReportCommand() { return std::make_unique<ReportCommand>(); }

}  // namespace zelkor::cli
