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
#include "cli/download_once.h"
#include "cli/dry_run.h"
#include "core/feeds/run_stats.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

struct CommonOptions {
  std::vector<std::string> databases;  // --db, once for each; see ChosenDatabases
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
  // What the database threw before its run (reading its newest days ahead of the download, say):
  // its run ends with that, not over a connection that is gone.
  std::exception_ptr failed_before_run;

  // Opens url (read-only and copied, in a dry run); http_log, when set, gets the HTTP client's
  // line for each try of a download. Throws Failure.
  Session(const CommonOptions& options, const std::string& url,
          std::function<void(const std::string&)> http_log = nullptr);
  // Takes the database's overlap lock (the copy's, in a dry run, which nobody else sees) and
  // prepares the tables. False, with the text in m_error(), when another run or writer held
  // the database past the lock timeout. Throws Failure.
  bool StartRun();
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
// databases) over the session's database.
using FeedJobMaker =
    std::function<std::unique_ptr<FeedJob>(DownloadOncePlatform& platform, Session& session)>;

// Called once every database that could be opened is (without its lock) and before any
// download, so that the command can read what they hold to decide what to ask for; returns the
// days it will ask for, to report, or nullopt.
using BeforeDownload =
    std::function<std::optional<AskedPeriod>(const std::vector<Session*>& sessions)>;

// The feed run into each chosen database in turn, the answer downloaded once, each database's
// outcome reported (text, and JSON with --json); returns the worst exit code. Every database is
// opened first; one that cannot be opened fails in its turn.
int RunFeed(const CommonOptions& options, const char* command, const FeedJobMaker& make_job,
            const BeforeDownload& before_download = nullptr);

// What the feed commands (nok, dk) share: their options and their run.
class FeedCommand : public Command {
 public:
  // name: "nok" or "dk"; source_help: what --source takes.
  FeedCommand(const char* name, const char* source_help) : name_(name), source_help_(source_help) {}
  void AddOptions(CLI::App& command) override;
  std::vector<std::string>* databases() override { return &options_.databases; }
  std::optional<int> Refused() override;
  int Run() override;

 protected:
  // The feed's job over one database's session.
  virtual std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session) = 0;
  // See BeforeDownload; by default nothing is read and nothing told.
  virtual std::optional<AskedPeriod> BeforeDownload(const std::vector<Session*>&) {
    return std::nullopt;
  }
  // The address a --source names: a file:// address for an existing file, else as given.
  std::string SourceAddress() const;

  CommonOptions options_;

 private:
  const char* name_;
  const char* source_help_;
};

}  // namespace zelkor::cli
