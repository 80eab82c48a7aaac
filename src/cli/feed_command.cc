// What the feed commands nok and dk share: their options, the checks of --source, and the run
// into each database.

#include <filesystem>
#include <iostream>

#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/database_jobs.h"
#include "cli/feed_run.h"

namespace zelkor::cli {

namespace {

bool IsHttpAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// A --source that names an existing file becomes a file address read as it is.
std::optional<std::string> LocalFileAddress(const std::string& source) {
  // The error_code overload makes an unreadable or missing path count as no file instead of
  // throwing.
  std::error_code error;
  if (source.empty() || IsHttpAddress(source) || !std::filesystem::is_regular_file(source, error))
    return std::nullopt;
  return "file://" + std::filesystem::absolute(source).string();
}

}  // namespace

// The values land in options_ and are read by Run; a command with options of its own calls this
// first and then adds them.
void FeedCommand::AddOptions(CLI::App& command) {
  AddDatabaseOption(command, options_.databases, options_.database_list);
  AddLoggingOptions(command, options_.quiet, options_.verbose,
                    "No summary line (error texts still show)");
  AddServerTimeoutOptions(command, options_.timeouts);
  command
      .add_option("--layout", options_.layout_file,
                  "Layout \"valuta\" as text: tab-separated, columns name and label")
      ->check(CLI::ExistingFile);
  // Any of the four orders is accepted in either case; the default shows in the help.
  command.add_option("--date-order", options_.date_order, "The database's date order")
      ->check(CLI::IsMember({"dmy", "mdy", "ydm", "ymd"}, CLI::ignore_case))
      ->capture_default_str();
  command
      .add_option("--regional", options_.regional,
                  "Regional settings for reading and writing numbers and dates")
      ->check(CLI::IsMember({"iso", "nb-NO", "da-DK", "en-US"}))
      ->capture_default_str();
  command.add_flag("--no-progress", options_.no_progress,
                   "Draw no progress bar (with several databases: no bar over them)");
  AddJobsOption(command, options_.jobs);
  // Bounds the whole download, retries and their pauses included, to between 1 and 86400 seconds.
  command.add_option("--timeout", options_.timeout, "Seconds the whole download may take")
      ->check(WholeNumber(1, 86400, "seconds"))
      ->capture_default_str();
  command
      .add_option("--lock-timeout", options_.timeouts.lock_timeout_s,
                  "Seconds to wait for another run or writer of the same database: runs take "
                  "the database's lock after the download, so that overlapping runs write "
                  "each row once; past the wait the run ends without success")
      ->check(WholeNumber(1, 3600, "seconds"))
      ->capture_default_str();
  command
      .add_option("--retries", options_.retries,
                  "Tries after the first when the download fails in a way that may pass (no "
                  "connection or a broken one, no answer in time, HTTP 408, 429, 500, 502, 503, "
                  "504), after a pause of about 2 s, then 10 s and growing, or the server's "
                  "Retry-After (at most 60 s); all within --timeout")
      ->check(WholeNumber(0, 10, "tries"))
      ->capture_default_str();
  // At most 1024: the answer's lines are counted in 32 bits, and 2 GiB of line breaks would
  // overflow them.
  command
      .add_option("--max-size", options_.max_size_mb, "Largest answer accepted, in MiB (decoded)")
      ->check(WholeNumber(1, 1024, "MiB"))
      ->capture_default_str();
  // Nothing is written: Session copies the tables and imports into the copy instead.
  command.add_flag("--dry-run", options_.dry_run,
                   "Download and import into a copy of the rate tables in memory, report what "
                   "would be written and refreshed (on stdout) and write nothing: the database "
                   "is opened read-only");
  command.add_flag("--json", options_.json,
                   "At the end, one JSON object on stdout: the result, error text, lines read, "
                   "rows written per currency, register changes and time of each database");
  // The help text is the one each command gives for its own kind of source.
  command.add_option("--source", options_.source, source_help_);
  command.footer(
      "Exit codes: 0 done, 1 the run ended without success (its text on stderr), 2 usage "
      "error, 3 a failure escaped (a database that cannot be opened, a lost connection), 130 "
      "cancelled with Ctrl-C (no further database starts, those running end or roll back, the "
      "ones not run are told so). With several databases (--db, --db-list) the answer is "
      "downloaded once and imported into each, --jobs at once, each opened only for its own "
      "run and with its own summary line as it ends (--json lists them in the list's order); "
      "the exit code is the highest of them.");
}

// Returns the usage exit code when --source is neither an http(s) address nor an existing regular
// file; an empty --source passes, so the command's default address applies, and nullopt lets the
// run go on.
std::optional<int> FeedCommand::Refused() {
  if (!options_.source.empty() && !IsHttpAddress(options_.source) &&
      !LocalFileAddress(options_.source)) {
    std::cerr << "zelkor: --source " << options_.source
              << " is neither an http(s) address nor an existing file\n";
    return kExitUsage;
  }
  return std::nullopt;
}

std::string FeedCommand::SourceAddress() const {
  return LocalFileAddress(options_.source).value_or(options_.source);
}

// RunFeed calls back into this command: the plan steps while it reads each database's newest days,
// then the job maker once per database.
int FeedCommand::Run() {
  return RunFeed(
      options_, name_,
      [this](DownloadOncePlatform& platform, Session& session, const NewestDays* newest) {
        // Called once per database, with that database's platform and session and its newest days,
        // or null when they were not read.
        return MakeJob(platform, session, newest);
      },
      FeedPlan{.reads_newest_days = ReadsNewestDays(),
               .add = [this](const NewestDays* newest) { PlanFor(newest); },
               .finish = [this] { return FinishPlan(); }});
}

}  // namespace zelkor::cli
