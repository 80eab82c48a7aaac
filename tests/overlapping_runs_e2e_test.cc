// Runs that overlap, as a timer's run meets a person's or two hosts share a database: each waits
// for the database's overlap lock after its download, finds what the one before it wrote, and
// writes every (day, currency) once; a run that cannot have the database in time says so.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_context.h"
#include "command_process.h"
#include "core/util/settings_regional.h"
#include "e2e.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The test's parameter: which kind of database the runs share, and whether its tables are the ones
// `init` makes or a host's keyless copy of them.
struct Shape {
  std::string database;  // "sqlite" or "postgres"
  bool unique_key;       // the command's own tables, or a host's without a unique key
};

// Gives names such as "sqlite_own_tables" or "postgres_no_unique_key", used both as each
// instance's name suffix and when gtest prints a parameter.
std::string ShapeText(const Shape& shape) {
  return shape.database + (shape.unique_key ? "_own_tables" : "_no_unique_key");
}
std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) { return ShapeText(info.param); }
void PrintTo(const Shape& shape, std::ostream* out) { *out << ShapeText(shape); }

// The host tables as a host may have them: the same columns, no key.
constexpr const char* kSqliteTablesWithoutKey =
    "create table valuta_dag (vdato text, kurs numeric, kode text, faktor numeric);"
    "create table valuta (id integer primary key, kode text, eurokurs numeric,"
    " eurokjopskurs numeric, eurokalkkurs numeric, omregningsenhet numeric,"
    " sist_oppdatert text, gyldig_fra_dato text, gyldig_til_dato text, landkode text,"
    " beskrivelse text);"
    "create table landkoder (valutakode text, landkode text, valuta text)";
// Unlike the SQLite text, it creates schemas c and m itself and types days as date and amounts as
// numeric(19,4); in both texts no key on (vdato, kode) refuses a second row for the same day and
// currency.
constexpr const char* kPostgresTablesWithoutKey =
    "create schema c; create schema m;"
    "create table c.valuta_dag (vdato date, kurs numeric(19,4), kode text, faktor numeric(19,4));"
    "create table c.valuta (id integer primary key, kode text, eurokurs numeric(19,4),"
    " eurokjopskurs numeric(19,4), eurokalkkurs numeric(19,4), omregningsenhet numeric(19,4),"
    " sist_oppdatert date, gyldig_fra_dato date, gyldig_til_dato date, landkode text,"
    " beskrivelse text);"
    "create table m.landkoder (valutakode text, landkode text, valuta text)";

// Each test gets its own folder and an HTTP server answering both feeds, and SetUp builds the
// database that db_ names before any run starts.
class OverlappingRunsTest : public ::testing::TestWithParam<Shape> {
 protected:
  // The process id and the test's name go into the folder's name so parallel test processes do not
  // share it; remove_all first drops whatever an earlier run of the same test left.
  OverlappingRunsTest()
      : dir_(fs::temp_directory_path() /
             ("zelkor-overlap-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HttpServer::Response nok;
    nok.body = NorwegianAnswer({2023, 9, 18}, {2026, 9, 18});
    server_.Route("/api/data/EXR/B..NOK.SP", nok);
    HttpServer::Response dk;
    dk.body = DanishXml(60);
    server_.Route("/valuta.xml", dk);
  }
  ~OverlappingRunsTest() override { fs::remove_all(dir_); }

  // PostgreSQL shapes are skipped without ZELKOR_TEST_PG_URL; an SQLite database is rates.db in
  // the folder, a PostgreSQL one a fresh scratch database.
  void SetUp() override {
    if (IsPostgres() && !std::getenv("ZELKOR_TEST_PG_URL"))
      GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
    // scratch_ is a std::list, so adding a scratch database never moves the earlier ones; each
    // lives until the fixture ends.
    db_ = IsPostgres() ? scratch_.emplace_back(std::getenv("ZELKOR_TEST_PG_URL")).conninfo()
                       : "sqlite:" + (dir_ / "rates.db").string();
    if (GetParam().unique_key) {
      ASSERT_EQ(Command({"init", "-q", "--db", db_}, dir_ / "init.err").Wait(), 0)
          << ReadAll(dir_ / "init.err");
    } else {
      RunOn(IsPostgres() ? kPostgresTablesWithoutKey : kSqliteTablesWithoutKey);
    }
  }
  bool IsPostgres() const { return GetParam().database == "postgres"; }

  // sql and query are written in the host's names.
  void RunOn(const std::string& sql) {
    auto db = cli::OpenDatabase(db_, regional_, "ymd");
    ASSERT_TRUE(db->execute(InOwnNames(sql, db->dialect().naming))) << db->m_error();
  }
  // The query must name its single column "it"; the value may come back as a whole number or as a
  // Currency, whose scaled value divided by Currency::kScale gives the count.
  int64_t Count(const std::string& query) {
    auto db = cli::OpenDatabase(db_, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    const HostValue n = db->getsql(InOwnNames(query, db->dialect().naming), "it", -1);
    if (const int64_t* whole = n.get_if<int64_t>()) return *whole;
    if (const Currency* amount = n.get_if<Currency>()) return amount->scaled() / Currency::kScale;
    ADD_FAILURE() << "no count from " << query;
    return -1;
  }
  int64_t Rows() { return Count("select count(*) as it from c..valuta_dag"); }
  // Counts (day, code) pairs held by more than one row, so 0 means no pair was stored twice.
  int64_t RowsStoredTwice() {
    return Count(
        "select count(*) as it from (select vdato, kode from c..valuta_dag group by vdato, kode"
        " having count(*) > 1) twice");
  }

  // Any feed name other than "nok" selects the dk feed and the server's XML route.
  std::vector<std::string> Feed(const std::string& feed) const {
    if (feed == "nok") return {"nok", "--no-progress", "--source", server_.Url("")};
    return {"dk", "--no-progress", "--source", server_.Url("/valuta.xml")};
  }
  // The extra options go after --db, so a caller's options always come last.
  std::vector<std::string> FeedInto(const std::string& feed,
                                    const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = Feed(feed);
    arguments.insert(arguments.end(), {"--db", db_});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // The rows one run writes alone, into a database of its own.
  int64_t RowsOfOneRun(const std::string& feed) {
    // Points db_ at a fresh database, runs the feed there with nothing else running, counts its
    // rows, and then restores db_; that count is what the overlapping runs together must leave.
    const std::string own = db_;
    db_ = IsPostgres() ? scratch_.emplace_back(std::getenv("ZELKOR_TEST_PG_URL")).conninfo()
                       : "sqlite:" + (dir_ / ("alone-" + feed + ".db")).string();
    EXPECT_EQ(Command(FeedInto(feed), dir_ / "alone.err").Wait(), 0) << ReadAll(dir_ / "alone.err");
    const int64_t rows = Rows();
    db_ = own;
    return rows;
  }

  // Another run or writer holding the database's overlap lock until Release.
  class Holder {
   public:
    // BeginRun takes the database's overlap lock through this connection and keeps it until
    // Release commits the run.
    Holder(const std::string& db, const Regional& regional)
        : gateway_(cli::OpenDatabase(db, regional, "ymd")) {
      EXPECT_TRUE(gateway_->BeginRun()) << gateway_->m_error();
    }
    void Release() { EXPECT_TRUE(gateway_->CommitRun()) << gateway_->m_error(); }

   private:
    std::unique_ptr<CommandDatabase> gateway_;
  };

  // Every direct database access in these tests uses the iso profile with "ymd" dates.
  const SettingsRegional regional_{*RegionalSettings::Profile("iso")};
  fs::path dir_;
  HttpServer server_;
  std::list<PostgresScratchDatabase> scratch_;
  std::string db_;
};

TEST_P(OverlappingRunsTest, FourRunsStartedTogetherStoreEachDayAndCurrencyOnce) {
  for (const std::string feed : {"nok", "dk"}) {
    SCOPED_TRACE(feed);
    // Measured anew for each feed, so the comparison at the end of the loop holds each feed's own
    // total.
    const int64_t expected = RowsOfOneRun(feed);
    ASSERT_GT(expected, 0);
    std::list<Command> runs;
    // All four processes are started before any is waited on, so their runs overlap; each writes
    // its stderr to a file named by its index.
    for (int k = 0; k < 4; ++k)
      runs.emplace_back(FeedInto(feed), dir_ / (feed + std::to_string(k) + ".err"));
    int k = 0;
    for (const Command& run : runs) {
      const fs::path err = dir_ / (feed + std::to_string(k++) + ".err");
      EXPECT_EQ(run.Wait(), 0) << ReadAll(err);
    }
    EXPECT_EQ(RowsStoredTwice(), 0);
    EXPECT_EQ(Rows(), expected);
    // Only valuta_dag is emptied, so the dk pass counts its day rows from an empty table.
    RunOn("delete from c..valuta_dag");
  }
}

// The holder takes the lock before the run starts; after 3 s the read-only commands must still
// finish with 0, and the table must still be empty.
TEST_P(OverlappingRunsTest, ARunWaitsForAWriterThatHoldsTheDatabaseAndThenCompletes) {
  if (!GetParam().unique_key) GTEST_SKIP() << "the wait does not depend on the tables' key";
  const int64_t expected = RowsOfOneRun("nok");
  Holder holder(db_, regional_);
  const auto started = Clock::now();
  Command run(FeedInto("nok"), dir_ / "run.err");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // A dry run, status and the report only read: they take no lock and do not wait.
  for (const std::vector<std::string>& reader :
       {FeedInto("nok", {"--dry-run"}), std::vector<std::string>{"status", "--db", db_},
        std::vector<std::string>{"report", "--db", db_, "--html",
                                 (dir_ / "report.html").string()}}) {
    EXPECT_EQ(Command(reader, dir_ / "reader.err").Wait(), 0)
        << reader[0] << ": " << ReadAll(dir_ / "reader.err");
  }
  EXPECT_EQ(Rows(), 0) << "the run wrote while another held the database";
  holder.Release();
  EXPECT_EQ(run.Wait(), 0) << ReadAll(dir_ / "run.err");
  // The run cannot have finished before the holder released, which happened at least 3 s after it
  // started.
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(Rows(), expected);
}

TEST_P(OverlappingRunsTest, ARunGivesUpPastTheLockTimeoutAndSaysWhy) {
  if (!GetParam().unique_key) GTEST_SKIP() << "the wait does not depend on the tables' key";
  // The lock is kept for the whole run, so only the two-second --lock-timeout can end it.
  Holder holder(db_, regional_);  // as if for 30 s: released only after the run has ended
  const auto started = Clock::now();
  const fs::path err = dir_ / "run.err";
  const int status = Command(FeedInto("nok", {"--lock-timeout", "2"}), err).Wait();
  const auto waited = Clock::now() - started;
  holder.Release();
  // WIFEXITED rules out a run killed by a signal; the code checked is 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << ReadAll(err);
  // A loose bound that still shows the run stopped on its timeout rather than waiting for the
  // release.
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_NE(ReadAll(err).find(
                "the database is in use by another run or writer; gave up after waiting 2 s"),
            std::string::npos)
      << ReadAll(err);
  EXPECT_EQ(Rows(), 0);
}

// Four instances: each database kind with the command's own tables and with keyless ones.
INSTANTIATE_TEST_SUITE_P(Databases, OverlappingRunsTest,
                         ::testing::Values(Shape{"sqlite", true}, Shape{"sqlite", false},
                                           Shape{"postgres", true}, Shape{"postgres", false}),
                         ShapeName);

}  // namespace
}  // namespace zelkor::testing
