#include "cli/feed_run.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "cli/download_once.h"
#include "cli/json_output.h"
#include "cli/many_databases.h"
#include "cli/run_summary.h"
#include "cli/status.h"
#include "core/base/failure.h"

namespace zelkor::cli {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(codes::kInvalidArg, "cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// SQLite has no date type: its dates are text, which sorts and compares as dates only in the
// ISO form. So on SQLite dates are written year-month-day whatever the profile; numbers keep
// the profile's form.
RegionalSettings SessionRegional(const CommonOptions& options, const std::string& url) {
  RegionalSettings settings = *RegionalSettings::Profile(options.regional);
  if (options.dry_run || !IsServerDatabase(url)) {  // a dry run imports into SQLite
    settings.short_date = "yyyy-mm-dd";
    settings.date_separator = "-";
  }
  return settings;
}

// The detail line of a run whose rows the database did not keep.
std::string NotKeptText(int64_t rows) {
  return "none of the " + std::to_string(rows) +
         " rows written in this run were kept: the database ended the run's transaction; the "
         "next run will write them";
}

// A database's session opened before any download, or what opening it threw.
struct OpenedSession {
  std::unique_ptr<Session> session;
  std::exception_ptr failure;
};

void LogStep(const CommonOptions& options, const char* command, const std::string& url,
             const char* step, double seconds) {
  if (options.verbose)
    std::fprintf(stderr, "zelkor %s: %s: %s in %.3f s\n", command,
                 ForTerminal(DisplayUrl(url)).c_str(), step, seconds);
}

// Opens url's session (copied, in a dry run); a failure is kept for the database's turn.
OpenedSession OpenSession(const CommonOptions& options, const char* command,
                          const std::string& url) {
  const auto started = std::chrono::steady_clock::now();
  OpenedSession opened;
  try {
    opened.session =
        std::make_unique<Session>(options, url, [&options, command](const std::string& line) {
          if (options.verbose) std::fprintf(stderr, "zelkor %s: %s\n", command, line.c_str());
        });
    LogStep(options, command, url, options.dry_run ? "opened read-only and copied" : "opened",
            SecondsSince(started));
  } catch (...) {
    opened.failure = std::current_exception();
  }
  return opened;
}

// A feed run into one database over its opened session (a copy, in a dry run), the download
// shared with the other databases, the import under the database's overlap lock. For an
// account of what changed (the dry run's, the JSON object) the tables are read under the lock
// before and after; the summary line needs only the feed's own counts.
DatabaseRun ImportInto(const CommonOptions& options, const char* command, const std::string& url,
                       OpenedSession& opened, DownloadOnce& download,
                       const FeedJobMaker& make_job) {
  const auto log = [&](const char* step, double seconds) {
    LogStep(options, command, url, step, seconds);
  };
  if (opened.failure) std::rethrow_exception(opened.failure);
  Session& session = *opened.session;
  if (session.failed_before_run) std::rethrow_exception(session.failed_before_run);
  DownloadOncePlatform platform(session.platform, download);
  const std::unique_ptr<FeedJob> job = make_job(platform, session);
  DatabaseRun run;
  bool ok = job->Download();
  log("download", platform.download_seconds());

  std::optional<RateStatus> before;
  if (ok) {
    const auto lock_started = std::chrono::steady_clock::now();
    if (!session.StartRun()) {
      FeedResult result = job->Result(false);
      run.error = session.us->db().m_error();
      run.stats = result.stats;
      run.exit_code = kExitFalse;
      return run;
    }
    log(options.dry_run ? "copy prepared" : "overlap lock taken and tables prepared",
        SecondsSince(lock_started));
    try {
      const auto read_started = std::chrono::steady_clock::now();
      if (options.dry_run || options.json) before = ReadRateStatus(session.us->database());
      if (before) log("tables read before the import", SecondsSince(read_started));
    } catch (const Failure&) {
      // The import tells for itself what it cannot read; only the account of the changes goes
      // without.
    }
    const auto import_started = std::chrono::steady_clock::now();
    ok = job->Import();
    log(options.dry_run ? "import into the copy and register refresh"
                        : "import and register refresh",
        SecondsSince(import_started));
  }
  const FeedResult result = job->Result(ok);
  run.error = result.error;
  run.details = result.details;
  run.stats = result.stats;
  run.exit_code = result.stats.cancelled ? kExitCancelled : result.ok ? kExitOk : kExitFalse;
  // The rows count as written once they are kept: a run whose transaction the database ended
  // or refused to commit wrote nothing, whatever its statements were told.
  const DbStatus commit = session.us->database().CommitRun();
  const bool committed = commit.ok();
  if (!committed) {
    run.exit_code = kExitFailure;
    (run.error.empty() ? run.error : run.details.emplace_back()) =
        "could not commit the rows of the run: " + commit.error;
  }
  if (session.us->database().RunLost()) {
    if (run.stats.rows_written > 0) run.details.push_back(NotKeptText(run.stats.rows_written));
    run.stats.rows_written = 0;
    run.stats.currencies_refreshed = 0;
    session.countries_written = 0;
  }
  const auto compare_started = std::chrono::steady_clock::now();
  try {
    if (before) {
      run.changes = session.copy ? session.dry_run->Changes(*session.copy, *before)
                                 : CompareStatus(*before, ReadRateStatus(session.us->database()));
      run.changes.countries_written = session.countries_written;
      run.changes_known = true;
    }
  } catch (const std::exception& failure) {
    // The run's own result stands; the account goes without the changes. Once the rows are
    // kept, the user is told why it does.
    if (committed && !session.us->database().RunLost())
      WarnAfterOutcome(DisplayUrl(url), "reading the tables back after the commit", failure);
  }
  if (before) log("tables read after the import", SecondsSince(compare_started));
  return run;
}

}  // namespace

Session::Session(const CommonOptions& options, const std::string& url,
                 std::function<void(const std::string&)> http_log)
    : regional(SessionRegional(options, url)),
      platform(regional,
               HttpSettings{.connect_timeout_s = options.timeouts.connect_timeout_s,
                            .total_timeout_s = options.timeout,
                            .max_body_bytes = static_cast<size_t>(options.max_size_mb) << 20,
                            .retries = static_cast<int>(options.retries),
                            .log = std::move(http_log),
                            .retry_rate_limited = !options.feed_waits_for_rate_limit}) {
  platform.set_progress_enabled(!options.no_progress);
  std::string layout = options.layout_file.empty() ? kBuiltInLayout : ReadFile(options.layout_file);
  std::unique_ptr<CommandDatabase> db;
  std::string date_order = options.date_order;
  if (options.dry_run) {
    dry_run.emplace(url, regional, options.date_order, options.timeouts);
    auto copy_db = dry_run->TakeDatabase();
    copy = copy_db.get();
    db = std::move(copy_db);
    // The copy holds a server's dates year-month-day; its literals go the same way.
    if (IsServerDatabase(url)) date_order = "ymd";
  } else {
    db = OpenDatabase(url, regional, options.date_order, options.timeouts);
  }
  us = std::make_shared<CliUserContext>(std::move(db), std::move(layout), date_order);
}

bool Session::StartRun() {
  CommandDatabase& db = us->database();
  // Prepared under the lock too: two first runs would both find m..Landkoder empty. A run that
  // waited for the lock in vain is false, with the text in m_error(); another failure throws.
  if (const DbStatus begun = db.BeginRun(); !begun.ok()) {
    if (begun.outcome == DbOutcome::kBusy) return false;
    throw Failure(codes::kDatabase, begun.error);
  }
  countries_written = PrepareDatabase(db);
  return true;
}

int RunFeed(const CommonOptions& options, const char* command, const FeedJobMaker& make_job,
            const BeforeDownload& before_download) {
  const auto started = std::chrono::steady_clock::now();
  SummaryOptions summary{.command = command,
                         .dry_run = options.dry_run,
                         .json = options.json,
                         .quiet = options.quiet,
                         .period = std::nullopt};
  const std::vector<std::string> urls = ChosenDatabases(options.databases);
  std::vector<OpenedSession> opened;
  std::vector<Session*> sessions;
  for (const std::string& url : urls) {
    opened.push_back(OpenSession(options, command, url));
    if (opened.back().session) sessions.push_back(opened.back().session.get());
  }
  if (before_download) summary.period = before_download(sessions);
  if (summary.period) {
    if (options.verbose)
      std::fprintf(stderr, "zelkor %s: asking for %s\n", command,
                   PeriodText(*summary.period).c_str());
    if (options.dry_run && !options.json)
      std::printf("asking the bank for %s\n", PeriodText(*summary.period).c_str());
  }
  DownloadOnce download(static_cast<int>(urls.size()), [&](const std::string& line) {
    if (options.verbose) std::fprintf(stderr, "zelkor %s: %s\n", command, line.c_str());
  });
  size_t next = 0;
  const std::vector<DatabaseRun> runs = RunEachDatabase<DatabaseRun>(
      urls,
      [&](const std::string& url) {
        // Each database's session is closed once its run is over.
        OpenedSession& session = opened[next++];
        DatabaseRun run = ImportInto(options, command, url, session, download, make_job);
        session.session.reset();
        return run;
      },
      [&](const DatabaseRun& run) { PrintRunSummary(summary, run, urls.size() > 1); });
  const int exit_code = WorstExitCode(runs);
  try {
    if (options.json)
      WriteJson(std::cout, RunsJson(summary, runs, exit_code, SecondsSince(started)));
  } catch (const std::exception& failure) {
    // Every database's rows are committed by now: the exit code tells what the runs did.
    WarnAfterOutcome("", "writing the JSON document", failure);
  }
  return exit_code;
}

}  // namespace zelkor::cli
