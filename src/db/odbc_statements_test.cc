/*
 * Checks that marked SQL puts markers in the arguments' places only and names tables per server,
 * and that DBMS names map to their ServerKind.
 */
#include "db/odbc_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelkor {
namespace {

using Statements = std::vector<std::string>;

// Markers stand in the arguments' places only; the fixed SQL stays as it is written, tables
// aside.
TEST(OdbcStatementsTest, MarkedSqlKeepsFixedLiterals) {
  // The fixed literal holds '?' and '..', so a marker or table naming applied inside it would show
  // in the result.
  SqlStatement statement("update ");
  statement << kValuta << " set beskrivelse = 'c..x?' where kode like " << SqlArgument::Text("a'b")
            << " and id = " << SqlArgument::Integer(3);
  EXPECT_EQ(OdbcMarkedSql(statement, ServerKind::kSqlite),
            "update valuta set beskrivelse = 'c..x?' where kode like ? and id = ?");
  EXPECT_EQ(OdbcMarkedSql(statement, ServerKind::kSqlServer),
            "update c..valuta set beskrivelse = 'c..x?' where kode like ? and id = ?");
}

// Both MariaDB and MySQL map to kMariaDb, two server names map to kSqlServer, and a name not
// listed gives kOther.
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
