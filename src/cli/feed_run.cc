#include "cli/feed_run.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "cli/command.h"
#include "cli/database_jobs.h"
#include "cli/download_once.h"
#include "cli/json_output.h"
#include "cli/many_databases.h"
#include "cli/run_summary.h"
#include "cli/status.h"
#include "core/base/failure.h"
#include "db/open_database.h"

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
// ISO form. So where the embedded SQLite takes the command's date texts, they are written
// year-month-day whatever the profile; numbers keep the profile's form. ODBC drivers, SQLite's
// too, take typed dates.
RegionalSettings SessionRegional(const CommonOptions& options, const std::string& url) {
  RegionalSettings settings = *RegionalSettings::Profile(options.regional);
  if (options.dry_run || TakesDateText(url)) {  // a dry run imports into SQLite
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

void LogStep(const CommonOptions& options, const char* command, const std::string& url,
             const char* step, double seconds) {
  if (options.verbose)
    std::fprintf(stderr, "zelkor %s: %s: %s in %.3f s\n", command,
                 ForTerminal(DisplayUrl(url)).c_str(), step, seconds);
}

// What a run tells of one database with --verbose: the HTTP client's lines among them.
std::function<void(const std::string&)> HttpLog(const CommonOptions& options, const char* command) {
  if (!options.verbose) return nullptr;
  return [command](const std::string& line) {
    std::fprintf(stderr, "zelkor %s: %s\n", command, line.c_str());
  };
}

// Opens url's session (copied, in a dry run). Throws Failure.
std::unique_ptr<Session> OpenSession(const CommonOptions& options, const char* command,
                                     const std::string& url, bool own_progress) {
  const auto started = std::chrono::steady_clock::now();
  auto session = std::make_unique<Session>(options, url, HttpLog(options, command), own_progress);
  LogStep(options, command, url, options.dry_run ? "opened read-only and copied" : "opened",
          SecondsSince(started));
  return session;
}

// The planning pass: each database opened in turn (in up to jobs threads), its newest days
// read and handed to the plan, and closed again before the next.
void PlanDownload(const CommonOptions& options, const char* command,
                  const std::vector<std::string>& urls, const FeedPlan& plan,
                  const LoopInterrupt& interrupt) {
  if (!plan.reads_newest_days || !plan.add) return;
  std::mutex plan_mutex;
  ForEachIndex(
      urls.size(), static_cast<int>(options.jobs),
      [&](size_t index) {
        std::optional<NewestDays> newest;
        try {
          const std::unique_ptr<Session> session =
              OpenSession(options, command, urls[index], false);
          std::string error;
          newest = NewestStoredDays(session->us->db(), session->regional, error);
        } catch (const std::exception&) {
          // The database failed, not the query (it cannot be opened, its connection is gone):
          // its own run ends with that failure and asks for nothing.
          return;
        }
        const std::lock_guard lock(plan_mutex);
        plan.add(newest ? &*newest : nullptr);
      },
      [&] { return interrupt.received(); }, [](size_t) {});
}

// A feed run into one database, opened for it and closed at its end (a copy, in a dry run),
// the download shared with the other databases, the import under the database's overlap lock.
// For an account of what changed (the dry run's, the JSON object) the tables are read under
// the lock before and after; the summary line needs only the feed's own counts.
DatabaseRun ImportInto(const CommonOptions& options, const char* command, const std::string& url,
                       DownloadOnce& download, const FeedJobMaker& make_job, bool reads_newest_days,
                       bool own_progress) {
  const auto log = [&](const char* step, double seconds) {
    LogStep(options, command, url, step, seconds);
  };
  const std::unique_ptr<Session> opened = OpenSession(options, command, url, own_progress);
  Session& session = *opened;
  std::optional<NewestDays> newest;
  if (reads_newest_days) {
    // An unreadable table is taken for one that needs everything; its import under the lock
    // says what is wrong with it.
    std::string error;
    newest = NewestStoredDays(session.us->db(), session.regional, error);
  }
  DownloadOncePlatform platform(session.platform, download);
  const std::unique_ptr<FeedJob> job = make_job(platform, session, newest ? &*newest : nullptr);
  DatabaseRun run;
  bool ok = job->Download();
  log("download", platform.download_seconds());

  std::optional<RateStatus> before;
  if (ok) {
    const auto lock_started = std::chrono::steady_clock::now();
    if (const DbStatus begun = session.StartRun(); !begun.ok()) {
      FeedResult result = job->Result(false);
      run.error = begun.error;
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
                 std::function<void(const std::string&)> http_log, bool own_progress)
    : regional(SessionRegional(options, url)),
      platform(regional,
               HttpSettings{.connect_timeout_s = options.timeouts.connect_timeout_s,
                            .total_timeout_s = options.timeout,
                            .max_body_bytes = static_cast<size_t>(options.max_size_mb) << 20,
                            .retries = static_cast<int>(options.retries),
                            .log = std::move(http_log),
                            .retry_rate_limited = !options.feed_waits_for_rate_limit}) {
  platform.set_progress_enabled(own_progress && !options.no_progress);
  std::string layout = options.layout_file.empty() ? kBuiltInLayout : ReadFile(options.layout_file);
  std::unique_ptr<CommandDatabase> db;
  std::string date_order = options.date_order;
  if (options.dry_run) {
    dry_run.emplace(url, regional, options.date_order, options.timeouts);
    auto copy_db = dry_run->TakeDatabase();
    copy = copy_db.get();
    db = std::move(copy_db);
    // The copy holds typed dates year-month-day; its literals go the same way.
    if (!TakesDateText(url)) date_order = "ymd";
  } else {
    db = OpenDatabase(url, regional, options.date_order, options.timeouts);
  }
  us = std::make_shared<CliUserContext>(std::move(db), std::move(layout), date_order);
}

DbStatus Session::StartRun() {
  CommandDatabase& db = us->database();
  // Prepared under the lock too: two first runs would both find m..Landkoder empty. A run that
  // waited for the lock in vain is kBusy; another failure throws.
  DbStatus begun = db.BeginRun();
  if (!begun.ok()) {
    if (begun.outcome == DbOutcome::kBusy) return begun;
    throw Failure(codes::kDatabase, begun.error);
  }
  countries_written = PrepareDatabase(db);
  return begun;
}

int RunFeed(const CommonOptions& options, const char* command, const FeedJobMaker& make_job,
            const FeedPlan& plan) {
  const auto started = std::chrono::steady_clock::now();
  SummaryOptions summary{.command = command,
                         .dry_run = options.dry_run,
                         .json = options.json,
                         .quiet = options.quiet,
                         .period = std::nullopt};
  const std::vector<std::string> urls = ChosenDatabases(options.databases, options.database_list);
  const bool several = urls.size() > 1;
  const LoopInterrupt interrupt;
  PlanDownload(options, command, urls, plan, interrupt);
  if (plan.finish) summary.period = plan.finish();
  if (summary.period) {
    if (options.verbose)
      std::fprintf(stderr, "zelkor %s: asking for %s\n", command,
                   PeriodText(*summary.period).c_str());
    if (options.dry_run && !options.json)
      std::printf("asking the bank for %s\n", PeriodText(*summary.period).c_str());
  }
  DownloadOnce download(static_cast<int>(urls.size()), HttpLog(options, command));
  std::optional<JsonListWriter> json;
  if (options.json) json.emplace(std::cout, RunsJsonHead(summary));
  InListOrder<nlohmann::ordered_json> json_in_order(
      [&json](nlohmann::ordered_json& item) { json->Add(std::move(item)); });
  bool json_failed = false;
  const int exit_code = RunEachDatabase<DatabaseRun>(
      urls,
      EachDatabaseOptions{.jobs = static_cast<int>(options.jobs),
                          .progress = !options.no_progress,
                          .interrupt = &interrupt},
      [&](const std::string& url) {
        return ImportInto(options, command, url, download, make_job, plan.reads_newest_days,
                          !several);
      },
      [&](size_t index, const DatabaseRun& run) {
        PrintRunSummary(summary, run, several);
        if (!json || json_failed) return;
        try {
          json_in_order.Put(index, RunJson(run));
        } catch (const std::exception& failure) {
          // Every database's rows are committed as it ends: the exit code tells what the runs
          // did.
          json_failed = true;
          WarnAfterOutcome("", "writing the JSON document", failure);
        }
      });
  try {
    if (json && !json_failed) json->Finish(RunsJsonTail(exit_code, SecondsSince(started)));
  } catch (const std::exception& failure) {
    WarnAfterOutcome("", "writing the JSON document", failure);
  }
  return exit_code;
}

}  // namespace zelkor::cli
