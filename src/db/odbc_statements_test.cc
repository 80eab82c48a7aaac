#include "db/odbc_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelkor {
namespace {

using Statements = std::vector<std::string>;

TEST(OdbcStatementsTest, MergesRunsOfInsertsOfOneShapeInABatch) {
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
  const std::vector<SqlStatement> merged = OdbcMergedStatements(batch, ServerKind::kMariaDb);
  ASSERT_EQ(merged.size(), 6u);
  Statements statements;
  for (const SqlStatement& statement : merged)
    statements.push_back(OdbcMarkedSql(statement, ServerKind::kMariaDb));
  EXPECT_EQ(statements[0], "insert into c.valuta_dag (vdato, kode) values (?,?),(?,?)");
  // The arguments stay in their rows' order, outside the SQL.
  ASSERT_EQ(merged[0].ArgumentCount(), 4u);
  EXPECT_EQ(merged[0].Argument(2).text(), "2024-01-03");
  EXPECT_EQ(merged[0].Argument(3).text(), "it's c..x");
  EXPECT_EQ(statements[1], "update c.valuta set kode = 'a;b..c' where id = 1");
  EXPECT_EQ(statements[2], "insert into c.valuta_dag (vdato, kode) values (?,?)");
  EXPECT_EQ(statements[3], "insert into c.valuta_dag (kode, vdato) values (?,?)");
  // At most 500 rows in one insert: SQL Server takes no more than 1000.
  EXPECT_EQ(merged[4].ArgumentCount(), 1000u);
  EXPECT_EQ(statements[4].rfind("insert into c.valuta_dag (vdato, kode) values (?,?),(?,?),", 0),
            0u);
  EXPECT_EQ(statements[5], "insert into c.valuta_dag (vdato, kode) values (?,?)");
}

TEST(OdbcStatementsTest, MergedInsertsStayWithinEachServersMarkerLimit) {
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
    EXPECT_EQ(OdbcMaxMergedRows(c.server, c.columns), c.rows);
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
  const std::vector<SqlStatement> merged = OdbcMergedStatements(batch, ServerKind::kSqlServer);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].ArgumentCount(), 5u * 419);
  EXPECT_LE(merged[0].ArgumentCount(), 2100u);
}

// Markers stand in the arguments' places only; the fixed SQL stays as it is written, tables
// aside.
TEST(OdbcStatementsTest, MarkedSqlKeepsFixedLiterals) {
  SqlStatement statement("update ");
  statement << kValuta << " set beskrivelse = 'c..x?' where kode like " << SqlArgument::Text("a'b")
            << " and id = " << SqlArgument::Integer(3);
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
