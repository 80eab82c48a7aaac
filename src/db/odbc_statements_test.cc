#include "db/odbc_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelkor {
namespace {

using Statements = std::vector<std::string>;

TEST(OdbcStatementsTest, SplitsAndMapsTextsForEachServer) {
  struct Case {
    const char* text;
    ServerKind server;
    Statements expected;
  };
  const Case cases[] = {
      {"insert into c..valuta_dag (vdato, kode) values ('2024-01-02', 'A');"
       "insert into c..valuta_dag (vdato, kode) values ('2024-01-03', 'B')",
       ServerKind::kMariaDb,
       {"insert into c.valuta_dag (vdato, kode) values ('2024-01-02', 'A')",
        "insert into c.valuta_dag (vdato, kode) values ('2024-01-03', 'B')"}},
      {"delete from m..Landkoder; update c..valuta set kode = 'a;b..c' where id = 1;",
       ServerKind::kSqlite,
       {"delete from Landkoder", " update valuta set kode = 'a;b..c' where id = 1"}},
      {"select 1 -- a; comment\n; /* ; */ select 2",
       ServerKind::kSqlServer,
       {"select 1 -- a; comment\n", " /* ; */ select 2"}},
      {" ; ;", ServerKind::kPostgres, {}},
      // A backslash is no escape: MariaDB runs with NO_BACKSLASH_ESCAPES.
      {"update c..valuta set kode = 'x\\'; drop table y",
       ServerKind::kMariaDb,
       {"update c.valuta set kode = 'x\\'", " drop table y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OdbcStatements(c.text, c.server), c.expected);
  }
}

// Markers stand outside the fixed SQL's quotes, which the names' mapping leaves alone.
TEST(OdbcStatementsTest, MarkedSqlKeepsFixedLiterals) {
  SqlStatement statement("update c..valuta set beskrivelse = 'c..x?' where kode like ");
  statement << SqlArgument::Text("a'b") << " and id = " << SqlArgument::Integer(3);
  EXPECT_EQ(OdbcMarkedSql(statement, ServerKind::kSqlite),
            "update valuta set beskrivelse = 'c..x?' where kode like ? and id = ?");
  EXPECT_EQ(OdbcMarkedSql(statement, ServerKind::kSqlServer),
            "update c..valuta set beskrivelse = 'c..x?' where kode like ? and id = ?");
}

TEST(OdbcStatementsTest, ServerFromItsDbmsName) {
  EXPECT_EQ(ServerOfDbmsName("MariaDB"), ServerKind::kMariaDb);
  EXPECT_EQ(ServerOfDbmsName("MySQL"), ServerKind::kMariaDb);
  EXPECT_EQ(ServerOfDbmsName("PostgreSQL"), ServerKind::kPostgres);
  EXPECT_EQ(ServerOfDbmsName("SQLite"), ServerKind::kSqlite);
  EXPECT_EQ(ServerOfDbmsName("Microsoft SQL Server"), ServerKind::kSqlServer);
  EXPECT_EQ(ServerOfDbmsName("Adaptive Server Enterprise"), ServerKind::kSqlServer);
  EXPECT_EQ(ServerOfDbmsName("Oracle"), ServerKind::kOther);
}

}  // namespace
}  // namespace zelkor
