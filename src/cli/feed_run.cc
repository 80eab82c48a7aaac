#include "cli/feed_run.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/app.h"
#include "cli/download_once.h"
#include "cli/many_databases.h"
#include "cli/run_report.h"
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

// A feed run into one database: opened (or copied, in a dry run), the download shared with the
// other databases. For a report of what changed (the dry run's, the JSON object) the tables are
// read before and after; the summary line needs only the feed's own counts.
DatabaseRun ImportInto(const CommonOptions& options, const char* command, const std::string& url,
                       DownloadOnce& download, const FeedRunner& run_feed) {
  const auto started = std::chrono::steady_clock::now();
  const auto log = [&](const char* step, double seconds) {
    if (options.verbose)
      std::fprintf(stderr, "zelkor %s: %s: %s in %.3f s\n", command, DisplayUrl(url).c_str(), step,
                   seconds);
  };
  Session session(options, url);
  log(options.dry_run ? "opened read-only and copied" : "opened", SecondsSince(started));
  std::optional<RateStatus> before;
  try {
    const auto read_started = std::chrono::steady_clock::now();
    if (options.dry_run || options.json) before = ReadRateStatus(session.us->db());
    if (before) log("tables read before the import", SecondsSince(read_started));
  } catch (const Failure&) {
    // The import tells for itself what it cannot read; only the report goes without.
  }

  DownloadOncePlatform platform(session.platform, download);
  const auto feed_started = std::chrono::steady_clock::now();
  const FeedResult result = run_feed(platform, session);
  CommitRun(session.us->db());
  const double feed_seconds = SecondsSince(feed_started);
  log("download", platform.download_seconds());
  log(options.dry_run ? "import into the copy and register refresh" : "import and register refresh",
      feed_seconds - platform.download_seconds());

  DatabaseRun run;
  run.error = result.error;
  run.details = result.details;
  run.stats = result.stats;
  run.exit_code = result.stats.cancelled ? kExitCancelled : result.ok ? kExitOk : kExitFalse;
  const auto compare_started = std::chrono::steady_clock::now();
  try {
    if (before) {
      run.changes = session.copy ? session.dry_run->Changes(*session.copy, *before)
                                 : CompareStatus(*before, ReadRateStatus(session.us->db()));
      run.changes.countries_written = session.countries_written;
      run.changes_known = true;
    }
  } catch (const Failure&) {
    // The run's own result stands; the report goes without the changes.
  }
  if (before) log("tables read after the import", SecondsSince(compare_started));
  return run;
}

}  // namespace

Session::Session(const CommonOptions& options, const std::string& url)
    : regional(SessionRegional(options, url)),
      platform(regional,
               HttpSettings{.connect_timeout_s = options.connect_timeout,
                            .total_timeout_s = options.timeout,
                            .max_body_bytes = static_cast<size_t>(options.max_size_mb) << 20}) {
  platform.set_progress_enabled(!options.no_progress);
  std::string layout = options.layout_file.empty() ? kBuiltInLayout : ReadFile(options.layout_file);
  std::unique_ptr<DatabaseGateway> db;
  std::string date_order = options.date_order;
  if (options.dry_run) {
    dry_run.emplace(url, regional, options.date_order, options.server_timeouts());
    auto copy_db = dry_run->TakeDatabase();
    copy = copy_db.get();
    db = std::move(copy_db);
    // The copy holds a server's dates year-month-day; its literals go the same way.
    if (IsServerDatabase(url)) date_order = "ymd";
  } else {
    db = OpenDatabase(url, regional, options.date_order, options.server_timeouts());
  }
  countries_written = PrepareDatabase(*db);
  BeginRun(*db);
  us = std::make_shared<CliUserContext>(std::move(db), std::move(layout), date_order);
}

int RunFeed(const CommonOptions& options, const char* command, const FeedRunner& run_feed) {
  const auto started = std::chrono::steady_clock::now();
  const ReportOptions report{
      .command = command, .dry_run = options.dry_run, .json = options.json, .quiet = options.quiet};
  const std::vector<std::string> urls = ChosenDatabases(options.databases);
  DownloadOnce download(static_cast<int>(urls.size()), [&](const std::string& line) {
    if (options.verbose) std::fprintf(stderr, "zelkor %s: %s\n", command, line.c_str());
  });
  const std::vector<DatabaseRun> runs = RunEachDatabase(
      urls,
      [&](const std::string& url) { return ImportInto(options, command, url, download, run_feed); },
      [&](const DatabaseRun& run) { ReportRun(report, run, urls.size() > 1); });
  const int exit_code = WorstExitCode(runs);
  if (options.json)
    std::cout << RunsJson(report, runs, exit_code, SecondsSince(started)).dump(2) << std::endl;
  return exit_code;
}

}  // namespace zelkor::cli
