// A run of the command writes in one transaction: a process killed in the middle leaves a sound
// database that the next run completes, and a cancel keeps every row accepted before it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_process.h"
#include "e2e.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

class RunTransactionTest : public ::testing::TestWithParam<std::string> {
 protected:
  RunTransactionTest()
      : dir_(fs::temp_directory_path() /
             ("zelkor-run-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HttpServer::Response answer;
    answer.body = NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
    server_.Route("/api/data/EXR/B..NOK.SP", answer);
  }
  ~RunTransactionTest() override { fs::remove_all(dir_); }

  void SetUp() override {
    if (IsPostgres() && !std::getenv("ZELKOR_TEST_PG_URL"))
      GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
  }
  bool IsPostgres() const { return GetParam() == "postgres"; }

  // A new database of the test's own: an SQLite file, or a scratch PostgreSQL database.
  std::string NewDatabase(const std::string& name) {
    if (!IsPostgres()) return "sqlite:" + (dir_ / (name + ".db")).string();
    return databases_.emplace_back(std::getenv("ZELKOR_TEST_PG_URL")).conninfo();
  }
  std::string Table(const std::string& db) const {
    if (IsPostgres()) return PostgresTable(db);
    return Query(db.substr(7),
                 "select vdato, kurs, kode, faktor from valuta_dag order by kode, vdato");
  }
  // SQLite's own check of the file; the server keeps its own consistency.
  void ExpectSound(const std::string& db) const {
    if (!IsPostgres() && fs::exists(db.substr(7))) {
      EXPECT_EQ(Query(db.substr(7), "pragma integrity_check"), "ok\n");
    }
  }

  std::vector<std::string> Arguments(const std::string& db) const {
    return {"nok", "--no-progress", "--db", db, "--source", server_.Url("")};
  }
  // An uninterrupted run's table.
  std::string Expected() {
    const std::string db = NewDatabase("reference");
    const int status = Command(Arguments(db), dir_ / "reference.err").Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir_ / "reference.err");
    return Table(db);
  }

  // Waits until the answer has gone out (the import follows at once), then a little more.
  void AfterDownload(size_t served_before, int delay_ms) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_.requests().size() == served_before && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }

  fs::path dir_;
  HttpServer server_;
  std::list<PostgresScratchDatabase> databases_;
};

TEST_P(RunTransactionTest, KilledMidRunLeavesASoundDatabaseThatTheNextRunCompletes) {
  const std::string expected = Expected();
  ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 20000);
  // The kill lands at points all through the import (it takes some 200 ms here) and after it.
  for (int delay_ms : {0, 20, 50, 80, 120, 160, 250, 400}) {
    SCOPED_TRACE("killed " + std::to_string(delay_ms) + " ms after the download");
    const std::string db = NewDatabase("killed-" + std::to_string(delay_ms));
    const size_t served = server_.requests().size();
    Command run(Arguments(db), dir_ / "killed.err");
    AfterDownload(served, delay_ms);
    run.Signal(SIGKILL);
    run.Wait();
    ExpectSound(db);

    const int status = Command(Arguments(db), dir_ / "rerun.err").Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir_ / "rerun.err");
    EXPECT_EQ(Table(db), expected);
  }
}

TEST_P(RunTransactionTest, CancelKeepsTheRowsWrittenBeforeIt) {
  const std::string expected = Expected();
  bool cancelled = false;
  for (int delay_ms = 10; delay_ms <= 300 && !cancelled; delay_ms += 10) {
    const std::string db = NewDatabase("cancelled-" + std::to_string(delay_ms));
    const fs::path err = dir_ / "cancelled.err";
    const size_t served = server_.requests().size();
    Command run(Arguments(db), err);
    AfterDownload(served, delay_ms);
    run.Signal(SIGINT);
    const int status = run.Wait();
    // A Ctrl-C before the import shows its progress simply ends the process; try later.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 130) continue;
    cancelled = true;
    const std::string summary = ReadAll(err);
    const size_t at = summary.find(" rows written");
    ASSERT_NE(at, std::string::npos) << summary;
    const size_t start = summary.rfind(' ', at - 1) + 1;
    const std::string written = summary.substr(start, at - start);
    const std::string table = Table(db);
    EXPECT_EQ(std::to_string(std::count(table.begin(), table.end(), '\n')), written) << summary;

    const int rerun = Command(Arguments(db), dir_ / "rerun.err").Wait();
    ASSERT_TRUE(WIFEXITED(rerun) && WEXITSTATUS(rerun) == 0) << ReadAll(dir_ / "rerun.err");
    EXPECT_EQ(Table(db), expected);
  }
  EXPECT_TRUE(cancelled) << "no Ctrl-C reached the import";
}

INSTANTIATE_TEST_SUITE_P(Databases, RunTransactionTest, ::testing::ValuesIn(E2eDatabases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::testing
