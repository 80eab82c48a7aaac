#include "db/odbc_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelkor {
namespace {

using Statements = std::vector<std::string>;

TEST(OdbcStatementsTest, SplitsAndMapsTextsForEachServer) {
  struct Case {
    const char* text;
    OdbcServer server;
    Statements expected;
  };
  const Case cases[] = {
      {"insert into c..valuta_dag (vdato, kode) values ('2024-01-02', 'A');"
       "insert into c..valuta_dag (vdato, kode) values ('2024-01-03', 'B')",
       OdbcServer::kMariaDb,
       {"insert into c.valuta_dag (vdato, kode) values ('2024-01-02', 'A')",
        "insert into c.valuta_dag (vdato, kode) values ('2024-01-03', 'B')"}},
      {"delete from m..Landkoder; update c..valuta set kode = 'a;b..c' where id = 1;",
       OdbcServer::kSqlite,
       {"delete from Landkoder", " update valuta set kode = 'a;b..c' where id = 1"}},
      {"select 1 -- a; comment\n; /* ; */ select 2",
       OdbcServer::kSqlServer,
       {"select 1 -- a; comment\n", " /* ; */ select 2"}},
      {" ; ;", OdbcServer::kPostgres, {}},
      // A backslash is no escape: MariaDB runs with NO_BACKSLASH_ESCAPES.
      {"update c..valuta set kode = 'x\\'; drop table y",
       OdbcServer::kMariaDb,
       {"update c.valuta set kode = 'x\\'", " drop table y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OdbcStatements(c.text, c.server), c.expected);
  }
}

TEST(OdbcStatementsTest, MergesRunsOfInsertsOfOneShapeInABatch) {
  const auto row = [](const char* day, const char* code) {
    return SqlStatement::InsertRow(
        "c..valuta_dag (vdato, kode)",
        {SqlArgument::QuotedDate(day, std::nullopt), SqlArgument::Text(code)});
  };
  SqlBatch batch;
  batch.Add(row("2024-01-02", "A"));
  batch.Add(row("2024-01-03", "it's c..x"));
  batch.Add(SqlStatement("update c..valuta set kode = 'a;b..c' where id = 1"));
  batch.Add(row("2024-01-04", "C"));
  batch.Add(SqlStatement::InsertRow("c..valuta_dag (kode, vdato)",
                                    {SqlArgument::Text("D"), SqlArgument::Text("2024-01-05")}));
  for (int i = 0; i < 501; ++i) batch.Add(row("2024-01-06", "E"));
  const Statements statements = OdbcStatements(batch, OdbcServer::kMariaDb);
  ASSERT_EQ(statements.size(), 6u);
  EXPECT_EQ(statements[0],
            "insert into c.valuta_dag (vdato, kode) values ('2024-01-02','A'),"
            "('2024-01-03','it''s c..x')");
  EXPECT_EQ(statements[1], "update c.valuta set kode = 'a;b..c' where id = 1");
  EXPECT_EQ(statements[2], "insert into c.valuta_dag (vdato, kode) values ('2024-01-04','C')");
  EXPECT_EQ(statements[3], "insert into c.valuta_dag (kode, vdato) values ('D','2024-01-05')");
  // At most 500 rows in one insert: SQL Server takes no more than 1000.
  EXPECT_EQ(
      statements[4].rfind("insert into c.valuta_dag (vdato, kode) values ('2024-01-06','E'),", 0),
      0u);
  EXPECT_EQ(std::count(statements[4].begin(), statements[4].end(), '('), 501);
  EXPECT_EQ(statements[5], "insert into c.valuta_dag (vdato, kode) values ('2024-01-06','E')");
}

TEST(OdbcStatementsTest, MariaDbCastsToDoubleOutsideQuotes) {
  EXPECT_EQ(MapOdbcNames("select cast(kurs as double precision), 'double precision'"
                         " from c..valuta_dag",
                         OdbcServer::kMariaDb),
            "select cast(kurs as double), 'double precision' from c.valuta_dag");
  EXPECT_EQ(MapOdbcNames("select cast(kurs as double precision) from c..valuta_dag",
                         OdbcServer::kPostgres),
            "select cast(kurs as double precision) from c.valuta_dag");
}

TEST(OdbcStatementsTest, ServerFromItsDbmsName) {
  EXPECT_EQ(ServerOfDbmsName("MariaDB"), OdbcServer::kMariaDb);
  EXPECT_EQ(ServerOfDbmsName("MySQL"), OdbcServer::kMariaDb);
  EXPECT_EQ(ServerOfDbmsName("PostgreSQL"), OdbcServer::kPostgres);
  EXPECT_EQ(ServerOfDbmsName("SQLite"), OdbcServer::kSqlite);
  EXPECT_EQ(ServerOfDbmsName("Microsoft SQL Server"), OdbcServer::kSqlServer);
  EXPECT_EQ(ServerOfDbmsName("Adaptive Server Enterprise"), OdbcServer::kSqlServer);
  EXPECT_EQ(ServerOfDbmsName("Oracle"), OdbcServer::kOther);
}

}  // namespace
}  // namespace zelkor
