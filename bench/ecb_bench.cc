// The ECB feed's load: the whole history file since 1999 (about 6 MB, the largest answer it
// reads) fetched over a loopback server and read into its days, and the three years of it
// imported into a new SQLite file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/feeds/ecb/ecb_answer.h"
#include "core/feeds/ecb/ecb_import.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "posix/posix_platform.h"
#include "recording_gateway.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor {
namespace {

const std::string& EcbWholeHistory() {
  static const std::string file = testing::EcbXml(testing::EcbRates({1999, 1, 4}, {2026, 12, 11}));
  return file;
}

struct EcbBenchServer {
  EcbBenchServer() : regional(*RegionalSettings::Profile("iso")), platform(regional) {
    testing::HttpServer::Response response;
    response.body = EcbWholeHistory();
    server.Route("/stats/eurofxref/eurofxref-hist.xml", response);
    platform.set_progress_enabled(false);
  }
  std::string Address() const { return server.Url("/stats/eurofxref/eurofxref-hist.xml"); }
  testing::HttpServer server;
  SettingsRegional regional;
  PosixPlatform platform;
};

void BM_EcbHistoryIntoDays(benchmark::State& state) {
  EcbBenchServer bench;
  int64_t quotes = 0;
  for (auto _ : state) quotes = DownloadEcbAnswer(bench.platform, bench.Address()).quotes;
  state.counters["rates"] = static_cast<double>(quotes);
  state.SetBytesProcessed(state.iterations() * EcbWholeHistory().size());
}
BENCHMARK(BM_EcbHistoryIntoDays)->Unit(benchmark::kMillisecond);

// An empty table's first run: the history read, its last three years written.
void BM_EcbFirstRunSqlite(benchmark::State& state) {
  EcbBenchServer bench;
  const auto path = std::filesystem::temp_directory_path() /
                    ("zelkor-ecb-bench-" + std::to_string(::getpid()) + ".db");
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::filesystem::remove(path);
      CommandDatabase db(std::make_unique<SqliteDriver>(path.string()), bench.regional);
      if (!db.EnsureSchema()) state.SkipWithError("the tables could not be made");
      EcbImport import(bench.platform, std::make_shared<testing::TestUserContext>(
                                           db, "name\tlabel\nerr_updating_line\t%1\n"));
      state.ResumeTiming();
      const EcbAnswer answer = DownloadEcbAnswer(bench.platform, bench.Address());
      if (!import.Run(answer, {2023, 12, 14})) state.SkipWithError(import.error().c_str());
      state.PauseTiming();
      state.counters["rows"] = static_cast<double>(import.stats().rows_written);
    }
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EcbFirstRunSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelkor
