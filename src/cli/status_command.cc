// zelkor status: how current each database's rates are, or with --check what looks wrong in
// them; every database opened read-only.

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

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

// Filled partly by the option parser and partly by StatusCommand::Run. max_age, max_behind and
// publication are copied in there from the command's own fields.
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
  // Narrowed to int when handed to RunEachDatabase.
  long jobs = kDefaultJobs;
};

// `zelkor status`: each database opened read-only; the exit code is the worst of them (0 all
// current, 1 one is older than max_age or further behind than max_behind, 3 one could not be
// read).
int RunStatus(const StatusOptions& options);

// What a database's part of status or status --check tells once it ends: its lines for stdout
// and stderr, or its JSON object.
struct StatusOutcome : DatabaseOutcome {
  std::string out;
  std::string err;
  nlohmann::ordered_json json;
};

// The loop of status and status --check: each database read by read (in up to options.jobs
// threads), its lines written whole as it ends and, with --json, its object in the list's
// order as soon as every one before it is written. error_json makes the object of a database
// that could not be read.
int RunStatusLoop(const StatusOptions& options,
                  const std::function<StatusOutcome(const std::string& url)>& read,
                  const std::function<nlohmann::ordered_json(const StatusOutcome&)>& error_json) {
  std::optional<JsonListWriter> json;
  // Without --json the writer stays empty, and nothing below touches it, because Put and Finish
  // are reached only when it is set.
  if (options.json) json.emplace(std::cout, nlohmann::ordered_json::object());
  // Holds objects that finish early until every earlier index has been put, so the JSON list
  // follows options.databases even when threads end out of order.
  InListOrder<nlohmann::ordered_json> in_order(
      [&json](nlohmann::ordered_json& item) { json->Add(std::move(item)); });
  const int worst = RunEachDatabase<StatusOutcome>(
      options.databases,
      EachDatabaseOptions{.jobs = static_cast<int>(options.jobs), .progress = false}, read,
      [&](size_t index, const StatusOutcome& outcome) {
        // A database that failed or was not run gets its error line here. Its own err and out
        // follow, and in JSON its object is replaced by error_json's.
        if (outcome.exit_code == kExitFailure || outcome.not_run)
          std::cerr << "zelkor status: " << ForTerminal(outcome.database) << ": "
                    << ForTerminal(outcome.error) << "\n";
        std::cerr << outcome.err;
        // Flushed per database so its table shows as soon as it ends rather than when the buffer
        // fills.
        std::cout << outcome.out << std::flush;
        if (json)
          in_order.Put(index, outcome.exit_code == kExitFailure || outcome.not_run
                                  ? error_json(outcome)
                                  : outcome.json);
      });
  // worst is the highest exit code over all databases and is both written into the JSON and
  // returned.
  if (json) json->Finish({{"exit_code", worst}});
  return worst;
}

int RunStatus(const StatusOptions& options) {
  // Taken once from the run's instant, so every database is aged against the same local day
  // however long the loop runs.
  const CivilDate today = LocalDayAt(options.publication.utc_now);
  return RunStatusLoop(
      options,
      [&](const std::string& url) {
        const std::string database = DisplayUrl(url);
        const auto started = std::chrono::steady_clock::now();
        const auto log = [&](const char* step) {
          if (!options.verbose) return;
          std::fprintf(stderr, "zelkor status: %s: %s after %.3f s\n",
                       ForTerminal(database).c_str(), step, SecondsSince(started));
        };
        // Read with the ISO regional profile and "ymd". ReadRateStatus's text comparison of days
        // and DaysOld expect year-month-day strings.
        auto db =
            OpenDatabase(url, IsoRegional(), "ymd", options.timeouts, DatabaseAccess::kReadOnly);
        log("opened read-only");
        const RateStatus status = ReadRateStatus(*db);
        // Closed once the tables are read; the formatting below needs no database.
        db.reset();
        log("read");
        AgeCheck age = CheckAge(status, today, options.max_age);
        // CheckAge judges by max_age only. too_old keeps that verdict before stale is widened by
        // the publication check, so the messages below can name which limit was passed. For
        // example, with --max-age 3 and --max-behind 0, rates 4 days old that are still current by
        // publication days give too_old alone.
        const bool too_old = age.stale;
        age.publication = StandingAt(status.newest_day, options.publication);
        const bool too_far_behind = BeyondMaxBehind(age.publication, options.max_behind);
        age.stale = too_old || too_far_behind;
        StatusOutcome outcome;
        // --json builds no table even without --quiet. --quiet builds neither output, but the
        // stale messages below still go to err.
        if (options.json) {
          outcome.json = StatusJson(database, status, age);
        } else if (!options.quiet) {
          std::ostringstream out;
          PrintStatus(out, database, status, age);
          outcome.out = out.str();
        }
        if (!age.stale) return outcome;
        outcome.exit_code = kExitFalse;
        const std::string prefix = "zelkor status: " + ForTerminal(database) + ": ";
        // With no stored day, a single message stands for whichever limit made the database stale.
        if (status.newest_day.empty()) {
          outcome.err = prefix + "no rates stored\n";
          return outcome;
        }
        // Both limits can be passed at once, giving two lines. max_age is set whenever too_old is
        // true, and value_or only guards the text.
        if (too_old)
          outcome.err += prefix + "the newest day " + ForTerminal(status.newest_day) + " is " +
                         std::to_string(age.days_old.value_or(0)) +
                         " days old, more than --max-age " + std::to_string(*age.max_age) + "\n";
        if (too_far_behind)
          outcome.err += prefix + "the newest day " + ForTerminal(status.newest_day) + " is " +
                         StandingLine(age.publication) + ", more than --max-behind " +
                         std::to_string(*options.max_behind) + "\n";
        return outcome;
      },
      [](const StatusOutcome& outcome) {
        // The error object of status keeps only database and error, with none of the status
        // fields.
        return nlohmann::ordered_json{{"database", outcome.database}, {"error", outcome.error}};
      });
}

class StatusCommand final : public Command {
 public:
  void AddOptions(CLI::App& command) override {
    AddDatabaseOption(command, options_.databases, options_.database_list);
    // --max-age counts calendar days and --max-behind the bank's publication days. Both may be
    // given, and either one makes a database stale.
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
    AddJobsOption(command, options_.jobs);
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

  // Runs before Run. --check needs no bank; otherwise a --feed that ChosenBank does not resolve
  // refuses with the usage exit code, and a resolved bank is kept in bank_.
  std::optional<int> Refused() override {
    if (check_) return std::nullopt;
    bank_ = ChosenBank(feed_);
    return bank_ ? std::nullopt : std::optional<int>(kExitUsage);
  }

  int Run() override {
    // --check ignores the age options, the limits and the bank entirely.
    if (check_) return RunChecks();
    if (max_age_ >= 0) options_.max_age = max_age_;
    if (max_behind_ >= 0) options_.max_behind = max_behind_;
    // Dereferences bank_, which is set only by Refused, so Refused must have run first and
    // returned nullopt.
    options_.publication = CommandPublicationClock(*bank_);
    return RunStatus(options_);
  }

 private:
  // The findings of each database: a line each (after the database's address when there are
  // several), or one JSON object of all, as every --json prints.
  int RunChecks() {
    // Built once for the whole call and captured by reference by every read, including reads on
    // worker threads; it outlives RunStatusLoop as a local of this method.
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    // With one database the address would only repeat, so lines carry it only when several are
    // checked.
    const bool several = options_.databases.size() > 1;
    return RunStatusLoop(
        options_,
        [&](const std::string& url) {
          auto db =
              OpenDatabase(url, regional, "ymd", options_.timeouts, DatabaseAccess::kReadOnly);
          const std::vector<RateFinding> findings = CheckRates(*db, limits_);
          StatusOutcome outcome;
          // Any finding gives exit 1. A database that cannot be opened or read goes through the
          // loop's error path instead.
          outcome.exit_code = findings.empty() ? kExitOk : kExitFalse;
          if (options_.json) {
            // Returns before the text lines are built, so out stays empty and stdout holds only
            // the JSON writer's output.
            outcome.json = {{"database", DisplayUrl(url)},
                            {"exit_code", outcome.exit_code},
                            {"findings", FindingsList(findings)}};
            return outcome;
          }
          for (const RateFinding& finding : findings) {
            if (several) outcome.out += ForTerminal(DisplayUrl(url)) + ": ";
            outcome.out += ForTerminal(FindingText(finding, limits_)) + "\n";
          }
          return outcome;
        },
        [](const StatusOutcome& outcome) {
          // Unlike the error object of plain status, this one also carries exit_code, the same
          // keys a successful check object starts with.
          return nlohmann::ordered_json{{"database", outcome.database},
                                        {"exit_code", outcome.exit_code},
                                        {"error", outcome.error}};
        });
  }

  StatusOptions options_;
  // -1 means the option was not given; WholeNumber admits only 0 and up, so Run can tell the two
  // apart.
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
