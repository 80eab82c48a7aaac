// What CommandDatabase does once for every database, run over each driver: the host calls over
// a driver's Fetch, schema creation from the dialect's catalog, and the overlap lock asked for
// until its timeout. The server drivers need the servers scripts/test.sh starts; without them
// their cases are skipped.

#include "db/command_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"
#include "db/open_database.h"
#include "own_names.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "pg_test_server.h"
#endif

namespace zelkor {
namespace {

namespace fs = std::filesystem;

class CommandDatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string& driver = GetParam();
#ifdef ZELKOR_WITH_POSTGRES
    const char* pg_url = std::getenv("ZELKOR_TEST_PG_URL");
#else
    const char* pg_url = nullptr;  // no PostgreSQL in this build
#endif
    if (driver == "sqlite" || driver == "sqlite_odbc") {
      file_ = fs::temp_directory_path() /
              ("zelkor-command-db-" + std::to_string(::getpid()) + "-" + driver + ".db");
      fs::remove(file_);
      address_ = driver == "sqlite" ? "sqlite:" + file_.string()
                                    : "odbc:DRIVER={SQLite3};Database=" + file_.string();
    } else if (driver == "postgres") {
      if (!pg_url) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
      address_ = Scratch(pg_url).conninfo();
    } else if (driver == "postgres_odbc") {
      const char* text = std::getenv("ZELKOR_TEST_ODBC_POSTGRES");
      if (!text || !pg_url) GTEST_SKIP() << "ZELKOR_TEST_ODBC_POSTGRES is not set";
      std::string connection = text;
      const std::string database = "DATABASE=zelkor_test";
      connection.replace(connection.find(database), database.size(),
                         "DATABASE=" + Scratch(pg_url).name());
      address_ = "odbc:" + connection;
    } else {
      const char* text = std::getenv("ZELKOR_TEST_ODBC_MARIADB");
      if (!text) GTEST_SKIP() << "ZELKOR_TEST_ODBC_MARIADB is not set";
      address_ = std::string("odbc:") + text;
      // The host's databases c and m are the server's: each case starts without them.
      const std::unique_ptr<CommandDatabase> db = Open();
      for (const char* drop : {"drop database if exists c", "drop database if exists m"})
        ASSERT_TRUE(db->execute(drop)) << db->m_error();
    }
  }
  void TearDown() override {
    if (!file_.empty()) fs::remove(file_);
  }

  std::unique_ptr<CommandDatabase> Open(long lock_timeout_s = 60) {
    return OpenDatabase(address_, regional_, "ymd", {.lock_timeout_s = lock_timeout_s});
  }

  const SettingsRegional regional_{*RegionalSettings::Profile("iso")};
  fs::path file_;
#ifdef ZELKOR_WITH_POSTGRES
  const testing::PostgresScratchDatabase& Scratch(const char* url) { return scratch_.emplace(url); }
  std::optional<testing::PostgresScratchDatabase> scratch_;
#else
  struct NoScratch {
    std::string conninfo() const { return ""; }
    std::string name() const { return ""; }
  };
  NoScratch Scratch(const char*) { return {}; }
#endif
  std::string address_;
};

TEST_P(CommandDatabaseTest, HostCallsAnswerAlikeAndARefusedQueryIsFalseOrAFailure) {
  const std::unique_ptr<CommandDatabase> db = Open();
  db->EnsureSchema();
  db->EnsureSchema();  // everything is there now: nothing is created again
  // Texts run as they are, in the database's own names; statements name their tables so.
  const auto own = [&](std::string_view sql) {
    return testing::InOwnNames(sql, db->dialect().naming);
  };
  ASSERT_TRUE(db->execute(SqlStatement("insert into ")
                          << kValutaDag
                          << " (vdato, kurs, kode, faktor) values ('2024-01-02', 8.5, 'USD', 1)"))
      << db->m_error();
  SqlStatement bound("select count(*) as it from ");
  bound << kValutaDag << " where kode = " << SqlArgument::Text("USD");
  const HostValue by_text =
      db->getsql(own("select count(*) as it from c..valuta_dag where kode = 'USD'"), "it", -1);
  EXPECT_EQ(db->getsql(bound, "it", -1), by_text);
  const int64_t* count = by_text.get_if<int64_t>();
  const Currency* amount = by_text.get_if<Currency>();
  EXPECT_TRUE((count && *count == 1) ||
              (amount && *amount == Currency::FromScaled(Currency::kScale)));
  ASSERT_TRUE(db->RunSql(bound, "n"));
  EXPECT_EQ(db->Count("n"), 1);
  EXPECT_EQ(db->dateQualifier(), "'");

  // A refused query opens nothing and tells why; getsql and Select throw with the same text.
  constexpr SqlTable kNoSuchTable{"c", "no_such_table"};
  const std::string no_such_table = TableName(kNoSuchTable, db->dialect().naming);
  EXPECT_FALSE(db->RunSql("select nothing from " + no_such_table, "gone"));
  const std::string error = db->m_error();
  EXPECT_FALSE(error.empty());
  EXPECT_THROW(db->Count("gone"), Failure);
  try {
    db->getsql(SqlStatement("select nothing from ") << kNoSuchTable, "it", 0);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), db->m_error());
  }
  EXPECT_THROW(db->Select("select nothing from " + no_such_table), Failure);
  // The database is still of use after a refusal.
  EXPECT_EQ(db->Select(own("select kode from c..valuta_dag")).rows.size(), 1u);
}

// A text goes to the database as it is. One of two statements whose second is refused leaves
// nothing of it in a run, whether the driver runs both (libpq, psqlODBC, the embedded SQLite)
// or refuses the text whole (MariaDB's and SQLite's ODBC drivers); the run keeps the rows
// before it.
TEST_P(CommandDatabaseTest, ARefusedTextOfTwoStatementsKeepsNothingOfItInARun) {
  const std::unique_ptr<CommandDatabase> db = Open();
  db->EnsureSchema();
  const auto own = [&](std::string_view sql) {
    return testing::InOwnNames(sql, db->dialect().naming);
  };
  ASSERT_TRUE(db->BeginRun()) << db->m_error();
  ASSERT_TRUE(
      db->execute(own("insert into c..valuta_dag (vdato, kurs, kode, faktor)"
                      " values ('2024-01-02', 8.5, 'USD', 1)")))
      << db->m_error();
  EXPECT_FALSE(
      db->execute(own("insert into c..valuta_dag (vdato, kurs, kode, faktor) values"
                      " ('2024-01-03', 8.5, 'USD', 1); insert into c..no_such_table"
                      " values (1)")));
  EXPECT_FALSE(db->RunLost());
  ASSERT_TRUE(db->CommitRun()) << db->m_error();
  EXPECT_EQ(db->Select(own("select vdato from c..valuta_dag")).rows.size(), 1u);
}

TEST_P(CommandDatabaseTest, ASecondRunWaitsForTheLockUntilItsTimeoutThenGetsItAfterTheCommit) {
  const std::unique_ptr<CommandDatabase> first = Open();
  first->EnsureSchema();
  ASSERT_TRUE(first->BeginRun()) << first->m_error();
  const std::unique_ptr<CommandDatabase> second = Open(1);
  EXPECT_FALSE(second->BeginRun());
  EXPECT_EQ(second->m_error(), DatabaseInUseText(1));
  ASSERT_TRUE(first->CommitRun()) << first->m_error();
  EXPECT_TRUE(second->BeginRun()) << second->m_error();
  EXPECT_TRUE(second->CommitRun()) << second->m_error();
}

// Each server's session reads the host's date order from its dialect: libpq and ODBC reaching
// PostgreSQL refuse the order it cannot read alike, before any write.
TEST_P(CommandDatabaseTest, AServerRefusesADateOrderItCannotRead) {
  const std::string& driver = GetParam();
  if (driver.starts_with("sqlite")) GTEST_SKIP() << "SQLite keeps dates as year-month-day text";
  const char* order = driver == "mariadb" ? "dmy" : "ydm";
  try {
    OpenDatabase(address_, regional_, order, {});
    ADD_FAILURE() << "opened with the date order " << order;
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kInvalidArg);
    EXPECT_NE(failure.description().find(driver == "mariadb" ? "year-month-day" : "ydm"),
              std::string::npos)
        << failure.description();
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CommandDatabaseTest,
                         ::testing::Values("sqlite", "postgres", "sqlite_odbc", "postgres_odbc",
                                           "mariadb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace zelkor
