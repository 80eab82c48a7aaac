// In-process benchmarks of the parts that carry the load: reading the Norwegian answer, parsing
// and walking an XML rate file, and the imports into SQLite over a loopback server.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/base/failure.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/host/delimited_table.h"
#include "core/register/date_text.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "posix/posix_platform.h"
#include "posix/xml_reader.h"
#include "recording_gateway.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor {
namespace {

using testing::HttpServer;

// Built on the first call and kept for the whole process, so every later call, in any benchmark or
// iteration, reuses the same text instead of generating it again.
const std::string& ThreeYears() {
  static const std::string answer = testing::NorwegianAnswer({2023, 12, 12}, {2026, 12, 11});
  return answer;
}

// A tab-separated table with a header row and one message whose %1 is filled in; every
// TestUserContext made by ScratchSqlite gets it.
constexpr const char* kLayout =
    "name\tlabel\nerr_updating_line\tFeil ved oppdatering av linje %1\n";

// A static like ThreeYears: built once and shared by the XML read, the download and the Danish
// import.
const std::string& RateFile() {
  static const std::string file = testing::DanishXml(1067);  // about 32 000 rates
  return file;
}

// A new SQLite file with the host tables, removed again with the object.
class ScratchSqlite {
 public:
  // The schema is made at once, and a refusal throws Failure, so no benchmark runs against a file
  // without its tables.
  explicit ScratchSqlite(const Regional& regional) : path_(NewPath()) {
    gateway_ = std::make_unique<CommandDatabase>(std::make_unique<SqliteDriver>(path_), regional);
    if (const DbStatus schema = gateway_->EnsureSchema(); !schema.ok())
      throw Failure(codes::kDatabase, schema.error);
  }
  // The gateway is released first so the driver lets go of the file before the database and its
  // -wal and -shm files are removed; a file that is not there is simply not removed.
  ~ScratchSqlite() {
    gateway_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
  }
  // Each call makes a new context, but all of them write through the one gateway this object owns.
  std::shared_ptr<testing::TestUserContext> context() {
    return std::make_shared<testing::TestUserContext>(*gateway_, kLayout);
  }

 private:
  // The pid and the counter keep paths apart across processes and within one; process 4321's
  // second database is zelkor-bench-4321-2.db. A leftover from an earlier run is removed so the
  // schema starts in an empty file.
  static std::string NewPath() {
    static int n = 0;
    const auto path =
        std::filesystem::temp_directory_path() /
        ("zelkor-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".db");
    std::filesystem::remove(path);
    return path.string();
  }
  std::string path_;
  std::unique_ptr<CommandDatabase> gateway_;
};

// The loopback server, the platform and the regional settings of an import benchmark.
struct ImportBench {
  ImportBench(const std::string& target, const std::string& body)
      : regional(*RegionalSettings::Profile("iso")), platform(regional) {
    HttpServer::Response response;
    response.body = body;
    server.Route(target, response);
    platform.set_progress_enabled(false);
  }
  HttpServer server;
  SettingsRegional regional;
  PosixPlatform platform;
};

// The timing covers loading the whole text and reading fields 3, 12, 15 and 16 of every line,
// counted from 1; summing their sizes into DoNotOptimize keeps the reads from being dropped.
void BM_NorwegianAnswerFields(benchmark::State& state) {
  for (auto _ : state) {
    DelimitedTable table;
    table.LoadText(ThreeYears());
    size_t bytes = 0;
    for (int32_t line = 1; line <= table.LineCount(); ++line)
      bytes += table.FieldText(3, line).size() + table.FieldText(12, line).size() +
               table.FieldText(15, line).size() + table.FieldText(16, line).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * ThreeYears().size());
}
BENCHMARK(BM_NorwegianAnswerFields)->Unit(benchmark::kMillisecond);

// The read alone, into events that only count the elements.
void BM_XmlRead32000Rates(benchmark::State& state) {
  struct Count final : XmlEvents {
    void StartElement(std::string_view, std::span<const XmlAttribute>) override { ++elements; }
    void EndElement() override {}
    void NonElement(Content) override {}
    int64_t elements = 0;
  };
  for (auto _ : state) {
    Count count;
    // The same 64 MiB limit the platform applies to a rate file.
    ReadXmlDocument(RateFile(), size_t{64} << 20, count);
    benchmark::DoNotOptimize(count.elements);
  }
  state.SetBytesProcessed(state.iterations() * RateFile().size());
}
BENCHMARK(BM_XmlRead32000Rates)->Unit(benchmark::kMillisecond);

// The server and the feed are made once, and each iteration downloads into the same feed again.
void BM_XmlDownloadIntoMatrix32000Rates(benchmark::State& state) {
  HttpServer server;
  HttpServer::Response file;
  file.body = RateFile();
  server.Route("/dk.xml", file);
  SettingsRegional regional(*RegionalSettings::Profile("iso"));
  PosixPlatform platform(regional);
  DanishFeed feed(platform);
  feed.set_source_address(server.Url("/dk.xml"));
  for (auto _ : state) {
    if (!feed.DownloadXmlRates()) state.SkipWithError(feed.Errormessage().c_str());
  }
  // The matrix from the last download, less its header row.
  state.counters["rates"] = feed.Matrix()->RowCount() - 1;
}
BENCHMARK(BM_XmlDownloadIntoMatrix32000Rates)->Unit(benchmark::kMillisecond);

// The full three-year import into a new SQLite file, then the run with nothing new.
void NorwegianImport(benchmark::State& state, bool nothing_new) {
  // A new database each iteration, so every timed run starts from the same state. With nothing_new
  // the first import runs untimed, and only the second is measured.
  ImportBench bench("/api/data/EXR/B..NOK.SP", ThreeYears());
  for (auto _ : state) {
    state.PauseTiming();
    {
      ScratchSqlite db(bench.regional);
      NorwegianFeed feed(bench.platform);
      feed.set_base_address(bench.server.Url(""));
      feed.set_us(db.context());
      if (nothing_new && !feed.DownloadNew()) state.SkipWithError(feed.m_error().c_str());
      state.ResumeTiming();
      if (!feed.DownloadNew()) state.SkipWithError(feed.m_error().c_str());
      state.PauseTiming();
      // Overwritten each iteration: the last run's count remains, which is the second run's when
      // nothing_new is set.
      state.counters["rows"] = static_cast<double>(feed.last_run().rows_written);
    }
    // Timing resumes only after the block, so closing and removing the database stays untimed.
    state.ResumeTiming();
  }
}
void BM_NorwegianFullImportSqlite(benchmark::State& state) { NorwegianImport(state, false); }
void BM_NorwegianNothingNewSqlite(benchmark::State& state) { NorwegianImport(state, true); }
BENCHMARK(BM_NorwegianFullImportSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NorwegianNothingNewSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DanishFullImportSqlite(benchmark::State& state) {
  ImportBench bench("/dk.xml", RateFile());
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Reset before each import so every iteration starts that reader from the same state.
      DateTextReader::ResetForTesting();
      ScratchSqlite db(bench.regional);
      DanishFeed feed(bench.platform);
      feed.set_us(db.context());
      feed.set_source_address(bench.server.Url("/dk.xml"));
      state.ResumeTiming();
      if (!feed.DownloadNew()) state.SkipWithError(feed.Errormessage().c_str());
      state.PauseTiming();
      state.counters["rows"] = static_cast<double>(feed.last_run().rows_written);
    }
    state.ResumeTiming();
  }
}
// A fixed count, since each iteration builds and removes a whole SQLite file.
BENCHMARK(BM_DanishFullImportSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelkor
