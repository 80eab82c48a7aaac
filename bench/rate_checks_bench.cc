// The checks of status --check and the report page over three years of 41 currencies (about
// 31 000 rows, as the Norwegian answer held around 2020) in an SQLite file, with and without
// an index on (kode, vdato).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/html_report.h"
#include "cli/rate_checks.h"
#include "core/base/failure.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "posix/posix_platform.h"
#include "recording_gateway.h"
#include "support/fixtures.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;

// The three-year table, imported once by the Norwegian feed from a file.
class ThreeYearTable {
 public:
  ThreeYearTable()
      : folder_(fs::temp_directory_path() / ("zelkor-check-bench-" + std::to_string(::getpid()))),
        regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_) {
    fs::create_directories(folder_);
    const fs::path answer = folder_ / "answer.csv";
    std::ofstream(answer) << testing::NorwegianAnswer({2023, 12, 12}, {2026, 12, 11},
                                                      {.former_series = true});
    db_ = std::make_unique<CommandDatabase>(
        std::make_unique<SqliteDriver>((folder_ / "rates.db").string()), regional_);
    if (const DbStatus schema = db_->EnsureSchema(); !schema.ok())
      throw Failure(codes::kDatabase, schema.error);
    platform_.set_progress_enabled(false);
    NorwegianFeed feed(platform_);
    feed.set_fixed_address("file://" + answer.string());
    feed.set_us(std::make_shared<testing::TestUserContext>(*db_, testing::kTestLayout));
    if (!feed.DownloadNew()) error_ = feed.m_error();
    rows_ = static_cast<double>(feed.last_run().rows_written);
  }
  // The database is closed before the folder with its file is removed.
  ~ThreeYearTable() {
    db_.reset();
    fs::remove_all(folder_);
  }
  // The if-exists forms make repeated calls harmless. The index state outlives the call, because
  // every benchmark shares the one table.
  void SetIndex(bool on) {
    db_->execute(on ? "create index if not exists valuta_dag_kode_vdato on valuta_dag (kode, "
                      "vdato)"
                    : "drop index if exists valuta_dag_kode_vdato");
  }
  CommandDatabase& db() { return *db_; }
  const std::string& error() const { return error_; }
  double rows() const { return rows_; }

 private:
  fs::path folder_;
  SettingsRegional regional_;
  PosixPlatform platform_;
  std::unique_ptr<CommandDatabase> db_;
  std::string error_;
  double rows_ = 0;
};

// Made on first use, before that benchmark's timed loop, so the import is never measured.
ThreeYearTable& Table() {
  static ThreeYearTable table;
  return table;
}

// Argument 0 runs the checks without the index, 1 with it; the counters report the last
// iteration's findings.
void BM_StatusCheckSqlite(benchmark::State& state) {
  ThreeYearTable& table = Table();
  if (!table.error().empty()) state.SkipWithError(table.error().c_str());
  table.SetIndex(state.range(0) != 0);
  size_t findings = 0;
  for (auto _ : state) findings = cli::CheckRates(table.db(), {}).size();
  state.counters["rows"] = table.rows();
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_StatusCheckSqlite)->ArgName("index")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Always indexed. The argument sets the days the page covers, 365 or 1100, and page_bytes is the
// last page's size.
void BM_ReportPageSqlite(benchmark::State& state) {
  ThreeYearTable& table = Table();
  if (!table.error().empty()) state.SkipWithError(table.error().c_str());
  table.SetIndex(true);
  size_t bytes = 0;
  for (auto _ : state)
    bytes = cli::RateReportHtml(table.db(), {.days = static_cast<int>(state.range(0))}).size();
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportPageSqlite)->ArgName("days")->Arg(365)->Arg(1100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkor
