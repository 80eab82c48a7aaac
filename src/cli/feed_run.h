#pragma once

// The feed commands (nok, dk) into one database or several: the options they share, a session
// per database, and the run that downloads once, imports into each and reports.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/download_once.h"
#include "cli/dry_run.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/run_stats.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

struct CommonOptions {
  std::vector<std::string> databases;  // --db, once for each; see ChosenDatabases
  std::string database_list;           // --db-list
  std::string source;
  std::string layout_file;
  std::string date_order = "ymd";
  std::string regional = "iso";
  bool no_progress = false;
  DatabaseSettings timeouts;  // of the databases, and the download's connect timeout
  long timeout = 120;
  long retries = 2;  // further tries of a download that failed in a way that may pass
  long max_size_mb = static_cast<long>(HttpSettings{}.max_body_bytes >> 20);
  bool quiet = false;
  bool verbose = false;
  bool dry_run = false;
  bool json = false;
  // The feed reads the bank's wait from a 429 and waits it out itself: the HTTP client hands
  // the 429 back at once instead of trying again blindly.
  bool feed_waits_for_rate_limit = false;
  long jobs = kDefaultJobs;  // databases run at once
};

// One database's session: the regional settings, the platform and the user context over the
// database, or in a dry run over the copy that the import writes instead.
struct Session {
  SettingsRegional regional;
  PosixPlatform platform;
  std::shared_ptr<CliUserContext> us;
  std::optional<DryRunCopy> dry_run;
  CommandDatabase* copy = nullptr;  // the dry run's database, owned by us
  int countries_written = 0;        // by StartRun

  // Opens url (read-only and copied, in a dry run); http_log, when set, gets the HTTP client's
  // line for each try of a download; own_progress: whether the import draws its own progress
  // line (off when a line over many databases is drawn instead). Throws Failure.
  Session(const CommonOptions& options, const std::string& url,
          std::function<void(const std::string&)> http_log = nullptr, bool own_progress = true);
  // Takes the database's overlap lock (the copy's, in a dry run, which nobody else sees) and
  // prepares the tables. kBusy, with its text, when another run or writer held the database
  // past the lock timeout. Throws Failure when preparing the tables fails.
  [[nodiscard]] DbStatus StartRun();
};

struct FeedResult {
  bool ok = false;
  std::string error;  // the class's own text
  // Reasons the class keeps no text of, each for a line of its own.
  std::vector<std::string> details;
  RunStats stats;
};

// One feed's run into one database, in the two steps that the command's own work goes
// between: the download holds no lock, the import runs under the database's overlap lock.
class FeedJob {
 public:
  virtual ~FeedJob() = default;
  // Fetches and parses the answer; false when that failed (Result tells why).
  virtual bool Download() = 0;
  // Writes what the database lacks and refreshes the register.
  virtual bool Import() = 0;
  // What the run did; ok is the outcome of its last step.
  virtual FeedResult Result(bool ok) = 0;
};

// Makes one feed's job with the platform given (whose downloads are shared between the
// databases) over the session's database; newest: the database's newest stored days, read
// after the download, when the plan reads them and they could be read. Called in the
// database's worker thread: what it reads of the command must not change during the run.
using FeedJobMaker = std::function<std::unique_ptr<FeedJob>(
    DownloadOncePlatform& platform, Session& session, const NewestDays* newest)>;

// How a feed command decides what to ask for before the one download.
struct FeedPlan {
  // Whether each database's newest stored days are read before the download (and again for
  // its job after it).
  bool reads_newest_days = false;
  // Handed each database's newest stored days, one database at a time (never two at once), in
  // no set order; nullptr for one whose rate table is missing or cannot be read. A database
  // that cannot be opened or fails is not handed over: its own run ends with that.
  std::function<void(const NewestDays* newest)> add;
  // Called once, after every database was handed over (or at once when none are read);
  // returns the days the command will ask for, to report, or nullopt.
  std::function<std::optional<AskedPeriod>()> finish;
};

// The feed run into each chosen database: a planning pass (each database opened, its newest
// days read and handed to the plan, closed), the answer downloaded and read once, then each
// database opened, imported under its lock, committed, its outcome told and closed, in up to
// options.jobs threads; the outcomes are told as they come (text) and in the list's order
// (JSON with --json). Returns the worst exit code; 130 after Ctrl-C, the databases not run
// told so.
int RunFeed(const CommonOptions& options, const char* command, const FeedJobMaker& make_job,
            const FeedPlan& plan = {});

// What the feed commands (nok, dk) share: their options and their run.
class FeedCommand : public Command {
 public:
  // name: "nok" or "dk"; source_help: what --source takes.
  FeedCommand(const char* name, const char* source_help) : name_(name), source_help_(source_help) {}
  void AddOptions(CLI::App& command) override;
  std::vector<std::string>* databases() override { return &options_.databases; }
  std::string* database_list() override { return &options_.database_list; }
  std::optional<int> Refused() override;
  int Run() override;

 protected:
  // The feed's job over one database's session; see FeedJobMaker.
  virtual std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session,
                                           const NewestDays* newest) = 0;
  // The plan before the download (see FeedPlan); by default nothing is read and nothing told.
  virtual bool ReadsNewestDays() const { return false; }
  virtual void PlanFor(const NewestDays* /*newest*/) {}
  virtual std::optional<AskedPeriod> FinishPlan() { return std::nullopt; }
  // The address a --source names: a file:// address for an existing file, else as given.
  std::string SourceAddress() const;

  CommonOptions options_;

 private:
  const char* name_;
  const char* source_help_;
};

}  // namespace zelkor::cli
