// zelkor init: the tables created where they are missing, the country table filled.

#include <cstdio>
#include <iostream>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/many_databases.h"
#include "cli/run_summary.h"
#include "core/util/settings_regional.h"

namespace zelkor::cli {

namespace {

// The options that AddOptions registers fill the private fields that Run reads, so the command
// line must be parsed before Run is called.
class InitCommand final : public Command {
 public:
  void AddOptions(CLI::App& command) override {
    AddDatabaseOption(command, databases_, database_list_);
    AddLoggingOptions(command, quiet_, verbose_,
                      "No line about what was done (error texts still show)");
    AddServerTimeoutOptions(command, timeouts_);
    command.footer(
        "Exit codes: 0 done, 2 usage error, 3 a database could not be opened or prepared (the "
        "highest of them with several databases).");
  }
  // These hand out the fields that the --db and --db-list options fill, for code outside the
  // class.
  std::vector<std::string>* databases() override { return &databases_; }
  std::string* database_list() override { return &database_list_; }

  int Run() override {
    // Every database is opened with the ISO regional profile and "ymd", whatever the user's own
    // settings are.
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    // Databases are handled one at a time. An exception from opening or preparing one becomes that
    // database's outcome, with exit code 3 and its text, which the second callback prints, and the
    // other databases still run.
    const auto outcomes = RunEachDatabase<DatabaseOutcome>(
        databases_,
        [&](const std::string& url) {
          auto db = OpenDatabase(url, regional, "ymd", timeouts_);
          // PrepareDatabase returns the number of countries written; it is used only in the
          // message below.
          const int countries = PrepareDatabase(*db);
          if (!quiet_) {
            std::fprintf(stderr,
                         "zelkor init: tables ready in %s, %d countries written to m..Landkoder\n",
                         ForTerminal(DisplayUrl(url)).c_str(), countries);
          }
          // RunEachDatabase fills in the database's display name and its seconds after this
          // returns.
          return DatabaseOutcome{};
        },
        [&](const DatabaseOutcome& outcome) {
          if (!outcome.error.empty())
            std::cerr << "zelkor init: " << ForTerminal(outcome.error) << "\n";
          // The timing line is printed only for a database that succeeded; a failed one has
          // already printed its error.
          if (verbose_ && outcome.exit_code == kExitOk) {
            std::fprintf(stderr, "zelkor init: %s: done in %.3f s\n",
                         ForTerminal(outcome.database).c_str(), outcome.seconds);
          }
        });
    return WorstExitCode(outcomes);
  }

 private:
  std::vector<std::string> databases_;
  std::string database_list_;  // --db-list
  DatabaseSettings timeouts_;
  bool quiet_ = false;
  bool verbose_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeInitCommand() { return std::make_unique<InitCommand>(); }

}  // namespace zelkor::cli
