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
#include "cli/rate_commands.h"
#include "core/base/failure.h"
#include "core/base/version.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

struct CommonOptions {
  std::string db = "sqlite:zelkor.db";
  std::string source;
  std::string layout_file;
  std::string date_order = "ymd";
  std::string regional = "iso";
  bool no_progress = false;
  long connect_timeout = 15;
  long statement_timeout = 120;
  long timeout = 120;
  long max_size_mb = static_cast<long>(HttpSettings{}.max_body_bytes >> 20);
};

void AddCommonOptions(CLI::App& command, CommonOptions& options, bool with_feed_options) {
  command.add_option("--db", options.db, "Database: sqlite:PATH or a PostgreSQL URL")
      ->envname("ZELKOR_DB")
      ->capture_default_str();
  command
      .add_option("--connect-timeout", options.connect_timeout,
                  "Seconds to wait for a connection, to the download's server and to PostgreSQL "
                  "(unless the URL sets connect_timeout)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  command
      .add_option("--statement-timeout", options.statement_timeout,
                  "Seconds a PostgreSQL statement may take; a server that has not answered by "
                  "then and the connect timeout after ends the run")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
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
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  // At most 1024: the answer's lines are counted in 32 bits, and 2 GiB of line breaks would
  // overflow them.
  command
      .add_option("--max-size", options.max_size_mb, "Largest answer accepted, in MiB (decoded)")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(codes::kInvalidArg, "cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Error texts carry the system's CR and CR LF line breaks; a terminal wants LF.
std::string ForTerminal(std::string text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      out += text[k];
    }
  }
  return out;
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

ServerTimeouts TimeoutsOf(const CommonOptions& options) {
  return {.connect_s = options.connect_timeout, .statement_s = options.statement_timeout};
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

// SQLite has no date type: its dates are text, which sorts and compares as dates only in the
// ISO form. So on SQLite dates are written year-month-day whatever the profile; numbers keep
// the profile's form.
RegionalSettings SessionRegional(const CommonOptions& options) {
  RegionalSettings settings = *RegionalSettings::Profile(options.regional);
  if (!IsServerDatabase(options.db)) {
    settings.short_date = "yyyy-mm-dd";
    settings.date_separator = "-";
  }
  return settings;
}

struct Session {
  SettingsRegional regional;
  PosixPlatform platform;
  std::shared_ptr<CliUserContext> us;

  explicit Session(const CommonOptions& options)
      : regional(SessionRegional(options)),
        platform(regional,
                 HttpSettings{.connect_timeout_s = options.connect_timeout,
                              .total_timeout_s = options.timeout,
                              .max_body_bytes = static_cast<size_t>(options.max_size_mb) << 20}) {
    platform.set_progress_enabled(!options.no_progress);
    std::string layout =
        options.layout_file.empty() ? kBuiltInLayout : ReadFile(options.layout_file);
    auto db = OpenDatabase(options.db, regional, options.date_order, TimeoutsOf(options));
    PrepareDatabase(*db);
    BeginRun(*db);
    us = std::make_shared<CliUserContext>(std::move(db), std::move(layout), options.date_order);
  }
};

// error_text is the class's own text; each detail, a reason the class keeps no text of, goes
// on a line of its own.
int Finish(const char* command, bool ok, const std::string& error_text,
           const std::vector<std::string>& details, const RunStats& stats,
           std::chrono::steady_clock::time_point started) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!ok && !stats.cancelled) {
    if (!error_text.empty())
      std::cerr << "zelkor " << command << ": " << ForTerminal(error_text) << "\n";
    for (const std::string& detail : details)
      std::cerr << "zelkor " << command << ": " << ForTerminal(detail) << "\n";
  }
  std::fprintf(
      stderr,
      "zelkor %s: %lld lines read, %lld rows written, %lld currencies refreshed, %.2f s%s\n",
      command, static_cast<long long>(stats.lines_read), static_cast<long long>(stats.rows_written),
      static_cast<long long>(stats.currencies_refreshed), seconds,
      stats.cancelled ? " (cancelled)" : "");
  if (stats.cancelled) return kExitCancelled;
  return ok ? kExitOk : kExitFalse;
}

int RunNorwegian(const CommonOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  Session session(options);
  NorwegianFeed feed(session.platform);
  if (auto file = LocalFileAddress(options.source)) {
    feed.set_fixed_address(*file);
  } else if (!options.source.empty()) {
    std::string base = options.source;
    while (!base.empty() && base.back() == '/') base.pop_back();
    feed.set_base_address(base);
  }
  feed.set_us(session.us);
  const bool ok = feed.DownloadNew();
  CommitRun(session.us->db());
  // The class keeps the system's text for a failed download; the client's reason and the
  // address are what a person can act on.
  std::vector<std::string> details;
  if (const auto& failure = session.platform.last_download_failure();
      failure && feed.m_error().find(failure->reason) == std::string::npos)
    details.push_back(failure->address + ": " + failure->reason);
  return Finish("nok", ok, feed.m_error(), details, feed.last_run(), started);
}

int RunDanish(const CommonOptions& options, const std::string& matrix_file) {
  const auto started = std::chrono::steady_clock::now();
  Session session(options);
  DanishFeed feed(session.platform);
  feed.set_us(session.us);
  if (auto file = LocalFileAddress(options.source))
    feed.set_source_address(*file);
  else if (!options.source.empty())
    feed.set_source_address(options.source);
  const bool ok = feed.DownloadNew();
  CommitRun(session.us->db());
  if (!matrix_file.empty()) {
    const std::string text = feed.Matrix()->MatrixText();
    if (matrix_file == "-") {
      std::cout << text << std::flush;
    } else {
      std::ofstream out(matrix_file, std::ios::binary);
      out << text;
      if (!out) throw Failure(codes::kInvalidArg, "cannot write " + matrix_file);
    }
  }
  std::vector<std::string> details;
  if (!feed.last_run().unexpected_failure.empty())
    details.push_back(feed.last_run().unexpected_failure);
  return Finish("dk", ok, feed.Errormessage(), details, feed.last_run(), started);
}

int RunInit(const CommonOptions& options) {
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  auto db = OpenDatabase(options.db, regional, options.date_order, TimeoutsOf(options));
  const int countries = PrepareDatabase(*db);
  std::fprintf(stderr, "zelkor init: tables ready in %s, %d countries written to m..Landkoder\n",
               DisplayUrl(options.db).c_str(), countries);
  return kExitOk;
}

// The checks and the report only look: the database is opened read-only, in the ISO forms.
struct ReadOnlyDatabase {
  SettingsRegional regional{*RegionalSettings::Profile("iso")};
  std::unique_ptr<DatabaseGateway> gateway;
  explicit ReadOnlyDatabase(const CommonOptions& options)
      : gateway(OpenDatabase(options.db, regional, "ymd", TimeoutsOf(options),
                             DatabaseAccess::kReadOnly)) {}
  RowQuery& rows() { return dynamic_cast<RowQuery&>(*gateway); }
};

}  // namespace

int RunZelkor(int argc, const char* const* argv) {
  CLI::App app{
      "zelkor keeps the exchange-rate tables of a database up to date from the Norwegian central "
      "bank's daily rates against NOK (nok) or an XML rate file in the central banks' \"Cube\" "
      "layout (dk).\nExit codes: 0 done, 1 the run failed (text on stderr), 2 usage, "
      "3 unexpected failure, 130 cancelled."};
  app.set_version_flag("--version", std::string(kVersion));
  app.require_subcommand(1);

  CommonOptions nok_options;
  CLI::App* nok = app.add_subcommand(
      "nok",
      "Import the last three years of the Norwegian central bank's rates, then refresh "
      "the currency register from the newest day");
  AddCommonOptions(*nok, nok_options, true);
  nok->add_option("--source", nok_options.source,
                  "Base address (scheme, host, port, optional path prefix) replacing "
                  "https://data.norges-bank.no, or a local file holding the answer");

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

  CommonOptions init_options;
  CLI::App* init = app.add_subcommand(
      "init",
      "Create the tables c..valuta_dag, c..valuta and m..Landkoder where missing and fill "
      "m..Landkoder from the region data of ICU");
  AddCommonOptions(*init, init_options, false);

  CommonOptions status_options;
  bool status_check = false, status_json = false;
  RateCheckLimits status_limits;
  CLI::App* status = app.add_subcommand(
      "status",
      "Check the daily-rate table (--check): moves beyond a limit, changes of factor, "
      "rates of zero or below, currencies behind the others. Exit 1 on any finding");
  AddCommonOptions(*status, status_options, false);
  status->add_flag("--check", status_check, "Run the checks of the rates, one line a finding")
      ->required();
  status->add_flag("--json", status_json, "The findings as a JSON list");
  AddRateCheckOptions(*status, status_limits);

  CommonOptions report_options;
  RateReportOptions report;
  std::string report_file;
  CLI::App* report_command = app.add_subcommand(
      "report",
      "Write one HTML page with the newest rates, their changes, the findings of "
      "status --check and a chart of each currency's rates");
  AddCommonOptions(*report_command, report_options, false);
  report_command->add_option("--html", report_file, "The page to write (- for stdout)")->required();
  report_command
      ->add_option("--days", report.days,
                   "The charts cover this many days before the table's newest day")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  AddRateCheckOptions(*report_command, report.limits);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }

  for (const CommonOptions* options : {&nok_options, &dk_options, &init_options}) {
    if (const auto folder = MissingDatabaseFolder(options->db)) {
      std::cerr << "zelkor: --db " << DisplayUrl(options->db) << ": the folder " << *folder
                << " does not exist\n";
      return kExitUsage;
    }
    if (!options->source.empty() && !IsHttpAddress(options->source) &&
        !LocalFileAddress(options->source)) {
      std::cerr << "zelkor: --source " << options->source
                << " is neither an http(s) address nor an existing file\n";
      return kExitUsage;
    }
  }

  try {
    if (*nok) return RunNorwegian(nok_options);
    if (*dk) return RunDanish(dk_options, matrix_file);
    if (*init) return RunInit(init_options);
    if (*status) {
      ReadOnlyDatabase db(status_options);
      return PrintRateFindings(db.rows(), status_limits, status_json, std::cout);
    }
    if (*report_command) {
      ReadOnlyDatabase db(report_options);
      report.database = DisplayUrl(report_options.db);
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
