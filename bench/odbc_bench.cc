// Writing rows into MariaDB through its ODBC driver, in one run, as batches of one-row inserts
// that the gateway merges: how the rows one insert holds decide the time a row. Needs
// ZELKOR_BENCH_ODBC_MARIADB (an ODBC text whose user may drop and create the databases c and m,
// as for bench/run.sh); skipped without it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/util/settings_regional.h"
#include "db/open_database.h"

namespace zelkor {
namespace {

constexpr int kRows = 10000;

void BM_OdbcMariaDbInsertsMerged(benchmark::State& state) {
  const char* text = std::getenv("ZELKOR_BENCH_ODBC_MARIADB");
  if (!text || !*text) {
    state.SkipWithError("ZELKOR_BENCH_ODBC_MARIADB is not set");
    return;
  }
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  std::unique_ptr<CommandDatabase> db =
      OpenDatabase(std::string("odbc:") + text, regional, "ymd", {});
  db->execute("drop database if exists c");
  db->execute("drop database if exists m");
  if (const DbStatus schema = db->EnsureSchema(); !schema.ok())
    throw Failure(codes::kDatabase, schema.error);
  const Date first = *Date::FromCivil(2000, 1, 1);
  const auto rows_per_batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    db->execute("delete from c.valuta_dag");
    state.ResumeTiming();
    if (!db->BeginRun()) state.SkipWithError(db->m_error().c_str());
    SqlBatch batch;
    for (int row = 0; row < kRows; ++row) {
      const Date day = Date::FromSerial(first.serial() + row / 40);
      const char code[] = {static_cast<char>('A' + row % 40 / 26),
                           static_cast<char>('A' + row % 26), 'X', '\0'};
      batch.Add(SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                        {SqlArgument::QuotedDate(IsoDateText(day.Civil()), day),
                                         SqlArgument::Amount(Currency::FromScaled(row + 1)),
                                         SqlArgument::Text(code), SqlArgument::Integer(100)}));
      if (static_cast<int>(batch.size()) == rows_per_batch) {
        if (!db->execute(batch)) state.SkipWithError(db->m_error().c_str());
        batch.Clear();
      }
    }
    if (!batch.empty() && !db->execute(batch)) state.SkipWithError(db->m_error().c_str());
    if (!db->CommitRun()) state.SkipWithError(db->m_error().c_str());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OdbcMariaDbInsertsMerged)
    ->Arg(1)
    ->Arg(25)
    ->Arg(101)
    ->Arg(250)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace zelkor
