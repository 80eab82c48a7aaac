// What CommandDatabase does once for every database, run over each driver: the host calls over
// a driver's Fetch, schema creation from the dialect's catalog, the overlap lock asked for
// until its timeout, each execute of a run all or nothing, and the merging of inserts. The server
// drivers need the servers scripts/test.sh starts; without them their cases are skipped.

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
#include "db/dialect.h"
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
  EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
  EXPECT_TRUE(db->EnsureSchema())
      << db->m_error();  // everything is there now: nothing is created again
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
  EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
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
  EXPECT_TRUE(first->EnsureSchema()) << first->m_error();
  ASSERT_TRUE(first->BeginRun()) << first->m_error();
  const std::unique_ptr<CommandDatabase> second = Open(1);
  const DbStatus waited = second->BeginRun();
  EXPECT_FALSE(waited);
  EXPECT_EQ(waited.outcome, DbOutcome::kBusy);
  EXPECT_EQ(waited.error, DatabaseInUseText(1));
  EXPECT_EQ(second->m_error(), DatabaseInUseText(1));
  ASSERT_TRUE(first->CommitRun()) << first->m_error();
  EXPECT_TRUE(second->BeginRun()) << second->m_error();
  EXPECT_TRUE(second->CommitRun()) << second->m_error();
}

// Each currency's newest stored day, sought in the index where the dialect has a seek (SQLite,
// the embedded file and through ODBC alike) or grouped from the rows: the grouping query's rows.
TEST_P(CommandDatabaseTest, NewestDaysAreTheGroupingQuerysRows) {
  const std::unique_ptr<CommandDatabase> db = Open();
  EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
  for (const char* row : {"'2024-01-02', 8.5, 'USD'", "'2024-01-04', 8.6, 'USD'",
                          "'2024-01-03', 11.2, 'EUR'", "'2023-12-29', 95.7, 'SEK'"}) {
    ASSERT_TRUE(db->execute(SqlStatement("insert into ")
                            << kValutaDag << " (vdato, kurs, kode, faktor) values (" << row
                            << ", 1)"))
        << db->m_error();
  }
  ASSERT_TRUE(db->RunNewestDays("newest")) << db->m_error();
  ASSERT_TRUE(db->RunSql(DatabaseGateway::NewestDaysQuery(), "grouped")) << db->m_error();
  EXPECT_EQ(db->Count("newest"), 3);
  EXPECT_EQ(db->getString("newest", ';', '|'), db->getString("grouped", ';', '|'));
}

// Each execute of a run is all or nothing, by the dialect's means (a savepoint, a statement the
// server undoes alone, a commit each execute): a refused one takes none of the run's other rows
// with it, and the commit keeps them all.
TEST_P(CommandDatabaseTest, ARefusedExecuteInARunLeavesTheRunsOtherRowsToTheCommit) {
  const std::unique_ptr<CommandDatabase> db = Open();
  EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
  const auto row = [](const char* day) {
    return SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                   {SqlArgument::QuotedDate(day, std::nullopt),
                                    SqlArgument::Amount(Currency::FromScaled(85000)),
                                    SqlArgument::Text("USD"), SqlArgument::Integer(1)});
  };
  ASSERT_TRUE(db->BeginRun()) << db->m_error();
  ASSERT_TRUE(db->execute(row("2024-01-02"))) << db->m_error();
  SqlBatch again;  // the second row is there already: the whole batch is refused
  again.Add(row("2024-01-03"));
  again.Add(row("2024-01-02"));
  EXPECT_FALSE(db->execute(again));
  EXPECT_FALSE(db->m_error().empty());
  EXPECT_FALSE(db->execute(row("2024-01-02")));  // one statement alone
  SqlBatch later;
  later.Add(row("2024-01-04"));
  later.Add(row("2024-01-05"));
  ASSERT_TRUE(db->execute(later)) << db->m_error();
  EXPECT_FALSE(db->RunLost());
  ASSERT_TRUE(db->CommitRun()) << db->m_error();

  const RecordSet kept =
      Open()->Select(SqlStatement("select vdato from ") << kValutaDag << " order by vdato");
  EXPECT_EQ(kept.rows.size(), 3u);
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

// The statement's SQL with a `?` in each argument's place.
std::string MarkedSql(const SqlStatement& statement) {
  std::string sql;
  for (size_t i = 0; i < statement.ArgumentCount(); ++i) sql.append(statement.Piece(i)) += '?';
  return sql.append(statement.Piece(statement.ArgumentCount()));
}

using Statements = std::vector<std::string>;

TEST(MergedStatementsTest, MergesRunsOfInsertsOfOneShapeInABatch) {
  const auto row = [](const char* day, const char* code) {
    return SqlStatement::InsertRow(
        kValutaDag, "vdato, kode",
        {SqlArgument::QuotedDate(day, std::nullopt), SqlArgument::Text(code)});
  };
  SqlBatch batch;
  batch.Add(row("2024-01-02", "A"));
  batch.Add(row("2024-01-03", "it's c..x"));
  batch.Add(SqlStatement("update ") << kValuta << " set kode = 'a;b..c' where id = 1");
  batch.Add(row("2024-01-04", "C"));
  batch.Add(SqlStatement::InsertRow(kValutaDag, "kode, vdato",
                                    {SqlArgument::Text("D"), SqlArgument::Text("2024-01-05")}));
  for (int i = 0; i < 501; ++i) batch.Add(row("2024-01-06", "E"));
  const std::vector<SqlStatement> merged =
      MergedStatements(batch, DialectOf(ServerKind::kMariaDb).max_markers);
  ASSERT_EQ(merged.size(), 6u);
  Statements statements;
  for (const SqlStatement& statement : merged) statements.push_back(MarkedSql(statement));
  EXPECT_EQ(statements[0], "insert into c..valuta_dag (vdato, kode) values (?,?),(?,?)");
  // The arguments stay in their rows' order, outside the SQL.
  ASSERT_EQ(merged[0].ArgumentCount(), 4u);
  EXPECT_EQ(merged[0].Argument(2).text(), "2024-01-03");
  EXPECT_EQ(merged[0].Argument(3).text(), "it's c..x");
  EXPECT_EQ(statements[1], "update c..valuta set kode = 'a;b..c' where id = 1");
  EXPECT_EQ(statements[2], "insert into c..valuta_dag (vdato, kode) values (?,?)");
  EXPECT_EQ(statements[3], "insert into c..valuta_dag (kode, vdato) values (?,?)");
  // At most 500 rows in one insert: SQL Server takes no more than 1000.
  EXPECT_EQ(merged[4].ArgumentCount(), 1000u);
  EXPECT_EQ(statements[4].rfind("insert into c..valuta_dag (vdato, kode) values (?,?),(?,?),", 0),
            0u);
  EXPECT_EQ(statements[5], "insert into c..valuta_dag (vdato, kode) values (?,?)");
}

TEST(MergedStatementsTest, MergedInsertsStayWithinEachServersMarkerLimit) {
  struct Case {
    ServerKind server;
    size_t columns;
    size_t rows;
  };
  const Case cases[] = {
      {ServerKind::kMariaDb, 4, 500},   {ServerKind::kPostgres, 4, 500},
      {ServerKind::kSqlServer, 4, 500}, {ServerKind::kSqlServer, 11, 190},
      {ServerKind::kOther, 5, 419},     {ServerKind::kSqlite, 4, 249},
      {ServerKind::kSqlite, 2000, 1},   {ServerKind::kMariaDb, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.server)) + " " + std::to_string(c.columns));
    std::vector<SqlArgument> values(c.columns, SqlArgument::Integer(1));
    const SqlBatch row(SqlStatement::InsertRow({.table = "t"}, "", std::move(values)));
    EXPECT_EQ(MaxMergedRows(row, DialectOf(c.server).max_markers), c.rows);
  }
  // The widest insert of a batch decides: 600 rows of 5 values on SQL Server are two inserts.
  SqlBatch batch;
  for (int i = 0; i < 600; ++i) {
    batch.Add(
        SqlStatement::InsertRow({.table = "t"}, "a, b, c, d, e",
                                {SqlArgument::Integer(i), SqlArgument::Text("x"),
                                 SqlArgument::Null(), SqlArgument::Amount(Currency::FromScaled(15)),
                                 SqlArgument::QuotedDate("x", std::nullopt)}));
  }
  const std::vector<SqlStatement> merged =
      MergedStatements(batch, DialectOf(ServerKind::kSqlServer).max_markers);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].ArgumentCount(), 5u * 419);
  EXPECT_LE(merged[0].ArgumentCount(), 2100u);
}

}  // namespace
}  // namespace zelkor
