#include "db/odbc_prepared.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/util/settings_regional.h"
#include "db/command_database.h"
#include "db/odbc_driver.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;

// More shapes than the cache holds, through SQLite's ODBC driver: each evicted shape is
// prepared again when it comes back, and every execute binds its own arguments.
TEST(OdbcPreparedStatementsTest, ShapesPastTheCacheArePreparedAgain) {
  const fs::path file =
      fs::temp_directory_path() / ("zelkor-odbc-prepared-" + std::to_string(::getpid()) + ".db");
  fs::remove(file);
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  {
    CommandDatabase db(
        std::make_unique<OdbcDriver>("DRIVER={SQLite3};Database=" + file.string(), "ymd"),
        regional);
    ASSERT_TRUE(db.execute("create table t (a integer, b text)")) << db.m_error();
    constexpr int kShapes = 80;
    const auto insert = [](int k) {
      // The comment makes each k a shape of its own.
      return SqlStatement::InsertRow(
          {.table = "t"}, "a /*" + std::to_string(k) + "*/, b",
          {SqlArgument::Integer(k), SqlArgument::Text(std::string(static_cast<size_t>(k), 'x'))});
    };
    const auto count = [](int k) {
      SqlStatement query("select count(*) as it from t where a = ");
      query << SqlArgument::Integer(k) << " and length(b) = " << SqlArgument::Integer(k)
            << " /*" + std::to_string(k) + "*/";
      return query;
    };
    for (int pass = 1; pass <= 2; ++pass) {
      for (int k = 0; k < kShapes; ++k) {
        SCOPED_TRACE(std::to_string(pass) + "/" + std::to_string(k));
        ASSERT_TRUE(db.execute(SqlBatch(insert(k)))) << db.m_error();
        EXPECT_EQ(db.getsql(count(k), "it", -1), HostValue(int64_t{pass}));
      }
    }
  }
  fs::remove(file);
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
