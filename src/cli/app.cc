#include "cli/app.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "cli/cli_context.h"
#include "cli/download_once.h"
#include "cli/feed_run.h"
#include "cli/many_databases.h"
#include "cli/rate_commands.h"
#include "cli/run_report.h"
#include "cli/status.h"
#include "core/base/failure.h"
#include "core/base/version.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

// A whole number in a range, refused with the range in the words a person uses.
CLI::Validator WholeNumber(long low, long high, const std::string& unit) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        long value = 0;
        if (CLI::detail::lexical_cast(text, value) && value >= low && value <= high) return "";
        return "'" + text + "' is not a whole number of " + unit + " from " + range;
      },
      range);
}

void AddDatabaseOption(CLI::App& command, std::vector<std::string>& databases) {
  command
      .add_option("--db", databases,
                  "Database: sqlite:PATH or a PostgreSQL URL or key=value text; give --db once "
                  "for each database. Default: the addresses in ZELKOR_DB, separated by ';', "
                  "else sqlite:zelkor.db")
      ->allow_extra_args(false);
}

void AddLoggingOptions(CLI::App& command, bool& quiet, bool& verbose, const char* quiet_text) {
  command.add_flag("-q,--quiet", quiet, quiet_text);
  command.add_flag("-v,--verbose", verbose,
                   "On stderr: each request's address and each step's time");
}

void AddServerTimeoutOptions(CLI::App& command, long& connect_timeout, long& statement_timeout) {
  command
      .add_option("--connect-timeout", connect_timeout,
                  "Seconds to wait for a connection, to the download's server and to PostgreSQL "
                  "(unless the URL sets connect_timeout)")
      ->check(WholeNumber(1, 3600, "seconds"))
      ->capture_default_str();
  command
      .add_option("--statement-timeout", statement_timeout,
                  "Seconds a PostgreSQL statement may take; a server that has not answered by "
                  "then and the connect timeout after ends the run")
      ->check(WholeNumber(1, 86400, "seconds"))
      ->capture_default_str();
}

void AddCommonOptions(CLI::App& command, CommonOptions& options, bool with_feed_options) {
  AddDatabaseOption(command, options.databases);
  AddLoggingOptions(command, options.quiet, options.verbose,
                    with_feed_options ? "No summary line (error texts still show)"
                                      : "No line about what was done (error texts still show)");
  AddServerTimeoutOptions(command, options.connect_timeout, options.statement_timeout);
  if (!with_feed_options) return;
  command
      .add_option("--layout", options.layout_file,
                  "Layout \"valuta\" as text: tab-separated, columns name and label")
      ->check(CLI::ExistingFile);
  command.add_option("--date-order", options.date_order, "The database's date order")
      ->check(CLI::IsMember({"dmy", "mdy", "ydm", "ymd"}, CLI::ignore_case))
      ->capture_default_str();
  command
      .add_option("--regional", options.regional,
                  "Regional settings for reading and writing numbers and dates")
      ->check(CLI::IsMember({"iso", "nb-NO", "da-DK", "en-US"}))
      ->capture_default_str();
  command.add_flag("--no-progress", options.no_progress, "Draw no progress bar");
  command.add_option("--timeout", options.timeout, "Seconds the whole download may take")
      ->check(WholeNumber(1, 86400, "seconds"))
      ->capture_default_str();
  command
      .add_option("--lock-timeout", options.lock_timeout,
                  "Seconds to wait for another run or writer of the same database: runs take "
                  "the database's lock after the download, so that overlapping runs write "
                  "each row once; past the wait the run ends without success")
      ->check(WholeNumber(1, 3600, "seconds"))
      ->capture_default_str();
  command
      .add_option("--retries", options.retries,
                  "Tries after the first when the download fails in a way that may pass (no "
                  "connection or a broken one, no answer in time, HTTP 408, 429, 500, 502, 503, "
                  "504), after a pause of about 2 s, then 10 s and growing, or the server's "
                  "Retry-After (at most 60 s); all within --timeout")
      ->check(WholeNumber(0, 10, "tries"))
      ->capture_default_str();
  // At most 1024: the answer's lines are counted in 32 bits, and 2 GiB of line breaks would
  // overflow them.
  command
      .add_option("--max-size", options.max_size_mb, "Largest answer accepted, in MiB (decoded)")
      ->check(WholeNumber(1, 1024, "MiB"))
      ->capture_default_str();
  command.add_flag("--dry-run", options.dry_run,
                   "Download and import into a copy of the rate tables in memory, report what "
                   "would be written and refreshed (on stdout) and write nothing: the database "
                   "is opened read-only");
  command.add_flag("--json", options.json,
                   "At the end, one JSON object on stdout: the result, error text, lines read, "
                   "rows written per currency, register changes and time of each database");
}

bool IsHttpAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// A --source that names an existing file becomes a file address read as it is.
std::optional<std::string> LocalFileAddress(const std::string& source) {
  std::error_code error;
  if (source.empty() || IsHttpAddress(source) || !std::filesystem::is_regular_file(source, error))
    return std::nullopt;
  return "file://" + std::filesystem::absolute(source).string();
}

// A database file in a folder that does not exist is a mistyped --db, not a failure of the run.
std::optional<std::string> MissingDatabaseFolder(const std::string& url) {
  if (IsServerDatabase(url)) return std::nullopt;
  std::string path;
  try {
    path = SqlitePath(url);
  } catch (const Failure&) {
    return std::nullopt;  // reported when the database is opened
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (path == ":memory:" || folder.empty() || std::filesystem::is_directory(folder, error))
    return std::nullopt;
  return folder.string();
}

class NorwegianJob final : public FeedJob {
 public:
  NorwegianJob(const CommonOptions& options, DownloadOncePlatform& platform, Session& session)
      : platform_(platform), feed_(platform) {
    if (auto file = LocalFileAddress(options.source)) {
      feed_.set_fixed_address(*file);
    } else if (!options.source.empty()) {
      std::string base = options.source;
      while (!base.empty() && base.back() == '/') base.pop_back();
      feed_.set_base_address(base);
    }
    feed_.set_us(session.us);
  }
  bool Download() override { return feed_.DownloadRates(); }
  bool Import() override { return feed_.ImportRates(); }
  FeedResult Result(bool ok) override {
    FeedResult result{ok, feed_.m_error(), {}, feed_.last_run()};
    // The class keeps the system's text for a failed download; the client's reason and the
    // address are what a person can act on.
    if (const auto& failure = platform_.last_download_failure();
        failure && feed_.m_error().find(failure->reason) == std::string::npos)
      result.details.push_back(failure->address + ": " + failure->reason);
    return result;
  }

 private:
  DownloadOncePlatform& platform_;
  NorwegianFeed feed_;
};

int RunNorwegian(const CommonOptions& options) {
  return RunFeed(options, "nok", [&](DownloadOncePlatform& platform, Session& session) {
    return std::make_unique<NorwegianJob>(options, platform, session);
  });
}

class DanishJob final : public FeedJob {
 public:
  // matrix_file: where the parsed matrix goes, once for all databases (they parse the same
  // answer); matrix_written says whether an earlier database's job wrote it.
  DanishJob(const CommonOptions& options, const std::string& matrix_file, bool& matrix_written,
            DownloadOncePlatform& platform, Session& session)
      : matrix_file_(matrix_file), matrix_written_(matrix_written), feed_(platform) {
    feed_.set_us(session.us);
    if (auto file = LocalFileAddress(options.source))
      feed_.set_source_address(*file);
    else if (!options.source.empty())
      feed_.set_source_address(options.source);
  }
  bool Download() override { return feed_.Download(); }
  bool Import() override { return feed_.Import(); }
  FeedResult Result(bool ok) override {
    if (!matrix_file_.empty() && !matrix_written_) {
      matrix_written_ = true;
      const std::string text = feed_.Matrix()->MatrixText();
      if (matrix_file_ == "-") {
        std::cout << text << std::flush;
      } else {
        std::ofstream out(matrix_file_, std::ios::binary);
        out << text;
        if (!out) throw Failure(codes::kInvalidArg, "cannot write " + matrix_file_);
      }
    }
    FeedResult result{ok, feed_.Errormessage(), {}, feed_.last_run()};
    if (!feed_.last_run().unexpected_failure.empty())
      result.details.push_back(feed_.last_run().unexpected_failure);
    return result;
  }

 private:
  const std::string& matrix_file_;
  bool& matrix_written_;
  DanishFeed feed_;
};

int RunDanish(const CommonOptions& options, const std::string& matrix_file) {
  bool matrix_written = false;
  return RunFeed(options, "dk", [&](DownloadOncePlatform& platform, Session& session) {
    return std::make_unique<DanishJob>(options, matrix_file, matrix_written, platform, session);
  });
}

int RunInit(const CommonOptions& options) {
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  int worst = kExitOk;
  for (const std::string& url : ChosenDatabases(options.databases)) {
    const auto started = std::chrono::steady_clock::now();
    try {
      auto db = OpenDatabase(url, regional, options.date_order, options.server_timeouts());
      const int countries = PrepareDatabase(*db);
      if (!options.quiet) {
        std::fprintf(stderr,
                     "zelkor init: tables ready in %s, %d countries written to m..Landkoder\n",
                     DisplayUrl(url).c_str(), countries);
      }
      if (options.verbose) {
        std::fprintf(stderr, "zelkor init: %s: done in %.3f s\n", DisplayUrl(url).c_str(),
                     SecondsSince(started));
      }
    } catch (const Failure& failure) {
      std::cerr << "zelkor init: " << ForTerminal(failure.description()) << "\n";
      worst = std::max(worst, kExitFailure);
    }
  }
  return worst;
}

// The subcommands; the first word that is no option must be one of them.
constexpr const char* kSubcommands[] = {"nok", "dk", "init", "status", "report"};

// An unknown first word is most likely a mistyped subcommand: say so in those words, which
// CLI11's "arguments were not expected" does not.
std::optional<std::string> UnknownSubcommand(int argc, const char* const* argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (word.empty() || word[0] == '-') continue;
    for (const char* known : kSubcommands) {
      if (word == known) return std::nullopt;
    }
    return std::string(word);
  }
  return std::nullopt;
}

// The checks and the report only look: the database is opened read-only, in the ISO forms.
struct ReadOnlyDatabase {
  SettingsRegional regional{*RegionalSettings::Profile("iso")};
  std::unique_ptr<DatabaseGateway> gateway;
  ReadOnlyDatabase(const std::string& url, ServerTimeouts timeouts)
      : gateway(OpenDatabase(url, regional, "ymd", timeouts, DatabaseAccess::kReadOnly)) {}
  RowQuery& rows() { return dynamic_cast<RowQuery&>(*gateway); }
};

}  // namespace

int RunZelkor(int argc, const char* const* argv) {
  // The name is given, so that the usage line says zelkor whatever path started it.
  CLI::App app{
      "zelkor keeps the exchange-rate tables of a database up to date from the Norwegian central "
      "bank's daily rates against NOK (nok) or an XML rate file in the central banks' \"Cube\" "
      "layout (dk), and tells how current they are (status).",
      "zelkor"};
  app.footer(
      "Exit codes: 0 done, 1 the run ended without success (its text on stderr) or, for "
      "status, the rates are older than --max-age, 2 usage error, 3 a failure escaped (a "
      "database that cannot be opened or read, say), 130 cancelled with Ctrl-C. With several "
      "databases, the highest code of any of them. \"zelkor COMMAND --help\" tells more.");
  app.set_version_flag("--version", std::string(kVersion));
  app.require_subcommand(1);

  const std::string feed_exit_codes =
      "Exit codes: 0 done, 1 the run ended without success (its text on stderr), 2 usage "
      "error, 3 a failure escaped (a database that cannot be opened, a lost connection), 130 "
      "cancelled with Ctrl-C (the databases after it are not run). With several databases the "
      "answer is downloaded once and imported into each in turn, each with its own summary "
      "line; the exit code is the highest of them.";

  CommonOptions nok_options;
  CLI::App* nok = app.add_subcommand(
      "nok",
      "Import the last three years of the Norwegian central bank's rates, then refresh "
      "the currency register from the newest day");
  AddCommonOptions(*nok, nok_options, true);
  nok->add_option("--source", nok_options.source,
                  "Base address (scheme, host, port, optional path prefix) replacing "
                  "https://data.norges-bank.no, or a local file holding the answer");
  nok->footer(feed_exit_codes);

  CommonOptions dk_options;
  std::string matrix_file;
  CLI::App* dk = app.add_subcommand(
      "dk",
      "Import an XML rate file (by default the Danish central bank's), then refresh the "
      "currency register from the newest day");
  AddCommonOptions(*dk, dk_options, true);
  dk->add_option("--source", dk_options.source,
                 "Address of the XML file (overrides the layout's dkvalultaurl), or a local file");
  dk->add_option("--matrix", matrix_file,
                 "Write the parsed matrix as tab-separated text to FILE (- for stdout)");
  dk->footer(feed_exit_codes);

  CommonOptions init_options;
  CLI::App* init = app.add_subcommand(
      "init",
      "Create the tables c..valuta_dag, c..valuta and m..Landkoder where missing and fill "
      "m..Landkoder from the region data of ICU");
  AddCommonOptions(*init, init_options, false);
  init->footer(
      "Exit codes: 0 done, 2 usage error, 3 a database could not be opened or prepared (the "
      "highest of them with several databases).");

  bool status_check = false;
  RateCheckLimits status_limits;
  StatusOptions status_options;
  long max_age = -1;
  CLI::App* status = app.add_subcommand(
      "status",
      "Tell per currency the newest stored day and its rate and factor, its row of the "
      "register (rate, valid from, last updated) and the totals; the database is opened "
      "read-only");
  AddDatabaseOption(*status, status_options.databases);
  status
      ->add_option("--max-age", max_age,
                   "Exit 1 when the newest stored day is more than DAYS calendar days before "
                   "today's local date, or no rates are stored: 0 asks for today's rates; the "
                   "banks publish on working days only, so on a Monday Friday's rates are 3 days "
                   "old")
      ->check(WholeNumber(0, 36500, "days"));
  status->add_flag("--json", status_options.json,
                   "One JSON object on stdout instead of the table: exit_code and databases, "
                   "one object each (database, newest_day, days_old, max_age_days, stale, "
                   "total_rows, currencies)");
  AddServerTimeoutOptions(*status, status_options.timeouts.connect_s,
                          status_options.timeouts.statement_s);
  status->add_flag("--check", status_check,
                   "Instead of the table, check the daily rates: moves beyond a limit, changes "
                   "of factor, rates of zero or below, currencies behind the others; one line a "
                   "finding (with --json a JSON list), exit 1 on any");
  AddRateCheckOptions(*status, status_limits);
  AddLoggingOptions(*status, status_options.quiet, status_options.verbose,
                    "No table (the exit code tells; what is stale still shows on stderr)");
  status->footer(
      "Exit codes: 0 read and current, 1 older than --max-age (or no rates stored), 2 usage "
      "error, 3 a database could not be opened or read. With several databases, the highest "
      "of them.");

  std::vector<std::string> report_databases;
  ServerTimeouts report_timeouts;
  RateReportOptions report;
  std::string report_file;
  CLI::App* report_command = app.add_subcommand(
      "report",
      "Write one HTML page with the newest rates, their changes, the findings of "
      "status --check and a chart of each currency's rates");
  AddDatabaseOption(*report_command, report_databases);
  AddServerTimeoutOptions(*report_command, report_timeouts.connect_s, report_timeouts.statement_s);
  report_command->add_option("--html", report_file, "The page to write (- for stdout)")->required();
  report_command
      ->add_option("--days", report.days,
                   "The charts cover this many days before the table's newest day")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  AddRateCheckOptions(*report_command, report.limits);

  if (const auto word = UnknownSubcommand(argc, argv)) {
    std::cerr << "zelkor: '" << *word << "' is not a zelkor command. Commands: nok, dk, init, "
              << "status, report; see 'zelkor --help'.\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // The databases are settled once: --db, else ZELKOR_DB, else the default.
  for (auto [command, databases] :
       {std::pair{nok, &nok_options.databases}, std::pair{dk, &dk_options.databases},
        std::pair{init, &init_options.databases}, std::pair{status, &status_options.databases}}) {
    if (!*command) continue;
    *databases = ChosenDatabases(*databases);
    for (const std::string& url : *databases) {
      if (const auto folder = MissingDatabaseFolder(url)) {
        std::cerr << "zelkor: --db " << DisplayUrl(url) << ": the folder " << *folder
                  << " does not exist\n";
        return kExitUsage;
      }
    }
  }
  for (const CommonOptions* options : {&nok_options, &dk_options}) {
    if (!options->source.empty() && !IsHttpAddress(options->source) &&
        !LocalFileAddress(options->source)) {
      std::cerr << "zelkor: --source " << options->source
                << " is neither an http(s) address nor an existing file\n";
      return kExitUsage;
    }
  }
  if (matrix_file == "-" && dk_options.json) {
    std::cerr << "zelkor dk: --matrix - and --json would both write to stdout: give --matrix "
                 "a file\n";
    return kExitUsage;
  }

  try {
    if (*nok) return RunNorwegian(nok_options);
    if (*dk) return RunDanish(dk_options, matrix_file);
    if (*init) return RunInit(init_options);
    if (*status) {
      if (status_check) {
        int worst = kExitOk;
        for (const std::string& url : ChosenDatabases(status_options.databases)) {
          ReadOnlyDatabase db(url, status_options.timeouts);
          worst = std::max(
              worst, PrintRateFindings(db.rows(), status_limits, status_options.json, std::cout));
        }
        return worst;
      }
      if (max_age >= 0) status_options.max_age = max_age;
      return RunStatus(status_options);
    }
    if (*report_command) {
      const std::vector<std::string> databases = ChosenDatabases(report_databases);
      ReadOnlyDatabase db(databases.front(), report_timeouts);
      report.database = DisplayUrl(databases.front());
      return WriteRateReport(db.rows(), report, report_file);
    }
  } catch (const Failure& failure) {
    std::cerr << "zelkor: " << ForTerminal(failure.description()) << "\n";
    return kExitFailure;
  } catch (const std::exception& failure) {
    std::cerr << "zelkor: " << failure.what() << "\n";
    return kExitFailure;
  }
  return kExitUsage;
}

}  // namespace zelkor::cli
