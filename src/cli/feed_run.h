#pragma once

// The feed commands (nok, dk) into one database or several: the options they share, a session
// per database, and the run that downloads once, imports into each and reports.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/download_once.h"
#include "cli/dry_run.h"
#include "core/feeds/run_stats.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_gateway.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

struct CommonOptions {
  std::vector<std::string> databases;  // --db, once for each; see ChosenDatabases
  std::string source;
  std::string layout_file;
  std::string date_order = "ymd";
  std::string regional = "iso";
  bool no_progress = false;
  long connect_timeout = 15;
  long statement_timeout = 120;
  long timeout = 120;
  long max_size_mb = static_cast<long>(HttpSettings{}.max_body_bytes >> 20);
  bool quiet = false;
  bool verbose = false;
  bool dry_run = false;
  bool json = false;

  ServerTimeouts server_timeouts() const {
    return {.connect_s = connect_timeout, .statement_s = statement_timeout};
  }
};

// One database's session: the regional settings, the platform and the user context over the
// database, or in a dry run over the copy that the import writes instead.
struct Session {
  SettingsRegional regional;
  PosixPlatform platform;
  std::shared_ptr<CliUserContext> us;
  std::optional<DryRunCopy> dry_run;
  SqliteGateway* copy = nullptr;  // the dry run's database, owned by us
  int countries_written = 0;      // by PrepareDatabase

  // Opens url (read-only and copied, in a dry run) and prepares it. Throws Failure.
  Session(const CommonOptions& options, const std::string& url);
};

struct FeedResult {
  bool ok = false;
  std::string error;  // the class's own text
  // Reasons the class keeps no text of, each for a line of its own.
  std::vector<std::string> details;
  RunStats stats;
};

// Runs one feed with the platform given (whose downloads are shared between the databases)
// into the session's database.
using FeedRunner = std::function<FeedResult(DownloadOncePlatform& platform, Session& session)>;

// The feed run into each chosen database in turn, the answer downloaded once, each database's
// outcome reported (text, and JSON with --json); returns the worst exit code.
int RunFeed(const CommonOptions& options, const char* command, const FeedRunner& run_feed);

}  // namespace zelkor::cli
