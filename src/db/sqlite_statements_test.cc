// Statements on the SQLite gateway, prepared once a shape with their arguments bound: they must
// store, answer and fail as their texts do.

#include "db/sqlite_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"
#include "db/sqlite_driver.h"
#include "sqlite_answer.h"

namespace zelkor {
namespace {

// Puts one argument after fixed SQL. Callers add more SQL and arguments with <<, so each
// argument's position in the text decides its place among the parameters.
SqlStatement Query(std::string_view head, SqlArgument a) {
  SqlStatement statement(head);
  statement << std::move(a);
  return statement;
}

// The Danish import's question whether a day's rate is stored.
SqlStatement DayAndCode(std::string_view day, std::string_view code) {
  // The table is given as kValutaDag and the day carries no parsed date. The connection prepares
  // this shape as "select count(*) as it from valuta_dag where vdato = ?1 and kode = ?2", which
  // the prepared-once test looks for.
  SqlStatement statement("select count(*) as it from ");
  statement << kValutaDag << " where vdato = " << SqlArgument::QuotedDate(day, std::nullopt)
            << " and kode = " << SqlArgument::Text(code);
  return statement;
}

// Gets, through sqlite3_next_stmt, the SQL text of every statement the connection still holds
// unfinalized. The tests count these texts to see how many shapes the gateway keeps prepared.
std::vector<std::string> PreparedSql(sqlite3* db) {
  std::vector<std::string> sql;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    sql.emplace_back(sqlite3_sql(s));
  return sql;
}

class SqliteStatementsTest : public ::testing::Test {
 protected:
  // Opens an in-memory database with Norwegian regional settings and lets SqliteDatabase hand back
  // its raw connection through handle_. EnsureSchema creates valuta_dag, valuta and Landkoder,
  // which the tests fill.
  SqliteStatementsTest()
      : regional_(*RegionalSettings::Profile("nb-NO")),
        db_(SqliteDatabase(":memory:", regional_, DatabaseAccess::kReadWrite, 5000, &handle_)) {
    EXPECT_TRUE(db_.EnsureSchema()) << db_.m_error();
  }

  // regional_ and handle_ are declared before db_, so they are initialized before db_'s
  // initializer reads regional_ and writes handle_. Moving db_ above them would hand it
  // unconstructed members.
  SettingsRegional regional_;
  sqlite3* handle_ = nullptr;  // db_'s own connection
  CommandDatabase db_;
};

// Each argument goes into each table twice: once through the gateway's prepared batch, and once in
// a second database through the batch's own text. typeof and quote of every row must then match
// exactly.
TEST_F(SqliteStatementsTest, BoundArgumentsStoreWhatTheirLiteralsStoreToTheBit) {
  // Columns without a type keep whatever type the value arrives with, so any difference
  // between a bound value and SQLite's reading of the literal would show there; the others
  // show the columns' affinities at work on both.
  const std::vector<SqlArgument> arguments = {
      SqlArgument::Amount(Currency::FromScaled(89876)),
      SqlArgument::Amount(Currency::FromScaled(-89876)),
      SqlArgument::Amount(Currency::FromScaled(1)),
      SqlArgument::Amount(Currency::FromScaled(3000)),
      SqlArgument::Amount(Currency()),
      SqlArgument::Amount(*Currency::FromWhole(100)),
      SqlArgument::Amount(*Currency::FromWhole(-100)),
      SqlArgument::Amount(Currency::FromScaled(12345678912345678)),
      SqlArgument::Amount(Currency::FromScaled(std::numeric_limits<int64_t>::max())),
      SqlArgument::Amount(Currency::FromScaled(std::numeric_limits<int64_t>::min())),
      // Four decimals that round to a whole double.
      SqlArgument::Amount(Currency::FromScaled(9223372036854769999)),
      SqlArgument::Integer(0),
      SqlArgument::Integer(-7),
      SqlArgument::Integer(std::numeric_limits<int64_t>::max()),
      SqlArgument::Integer(std::numeric_limits<int64_t>::min()),
      SqlArgument::Text("a'b"),
      SqlArgument::Text(""),
      SqlArgument::Text("1e5"),
      SqlArgument::Text("0x10"),
      SqlArgument::Text(" 12 "),
      SqlArgument::Text("12"),
      SqlArgument::Text("-0"),
      SqlArgument::Text("+7.50"),
      SqlArgument::Text("\xc3\xa6\xc3\xb8"),
      SqlArgument::Text(std::string_view("a\0b", 3)),
      SqlArgument::Text("x..y ?1 -- /*"),
      SqlArgument::QuotedDate("2020-09-17", Date::FromCivil(2020, 9, 17)),
      SqlArgument::QuotedDate("17.09.2020", Date::FromCivil(2020, 9, 17)),
      SqlArgument::QuotedDate("d'x", std::nullopt),
      SqlArgument::QualifiedDate("2020/09/17", Date::FromCivil(2020, 9, 17), "'"),
      SqlArgument::Null(),
  };
  // The tables differ only in the column's declared type: none, numeric, text, real and integer.
  // This lets each affinity convert the bound value and the literal in its own way.
  const char* const tables[] = {"t", "n", "x", "r", "i"};
  SqlBatch batch;
  for (const char* table : tables) {
    for (const SqlArgument& argument : arguments)
      batch.Add(SqlStatement::InsertRow({.table = table}, "v", {argument}));
  }
  // SQLite reads the literals of this second database from the batch's text itself, so it is the
  // measure the bound values must meet.
  CommandDatabase reference = SqliteDatabase(":memory:", regional_);
  for (CommandDatabase* db : {&db_, &reference}) {
    ASSERT_TRUE(
        db->execute("create table t (v); create table n (v numeric); create table x (v text);"
                    "create table r (v real); create table i (v integer)"));
  }
  ASSERT_TRUE(db_.execute(batch)) << db_.m_error();
  ASSERT_TRUE(reference.execute(batch.Text())) << reference.m_error();
  for (const char* table : tables) {
    const std::string dump =
        std::string("select typeof(v) || ' ' || quote(v) as it from ") + table + " order by rowid";
    ASSERT_TRUE(db_.RunSql(dump, "a"));
    ASSERT_TRUE(reference.RunSql(dump, "b"));
    // 31 arguments, so every table must hold 31 rows, none lost or doubled by the batch.
    EXPECT_EQ(db_.Count("a"), static_cast<int32_t>(arguments.size()));
    EXPECT_EQ(db_.getString("a", '|', '\n'), reference.getString("b", '|', '\n')) << table;
  }
}

// A batch whose third row breaks a unique key must keep none of its rows. The message it reports
// must be SQLite's own.
TEST_F(SqliteStatementsTest, ABatchIsAllOrNothingAndFailsWithSqlitesOwnTexts) {
  const auto row = [](const char* day, const char* code) {
    return SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                   {SqlArgument::QuotedDate(day, std::nullopt),
                                    SqlArgument::Amount(Currency::FromScaled(15000)),
                                    SqlArgument::Text(code), SqlArgument::Integer(1)});
  };
  // Stores USD for 2020-09-17. In the batch below, SEK and DKK come first, then USD for the same
  // day clashes.
  ASSERT_TRUE(db_.execute(row("2020-09-17", "USD")));
  SqlBatch clash;
  for (const char* code : {"SEK", "DKK", "USD", "EUR"}) clash.Add(row("2020-09-17", code));
  EXPECT_FALSE(db_.execute(clash));
  EXPECT_EQ(db_.m_error(), "UNIQUE constraint failed: valuta_dag.vdato, valuta_dag.kode");
  // Still one row, so the SEK and DKK rows inserted before the clash were rolled back with it.
  EXPECT_EQ(db_.getsql("select count(*) as n from valuta_dag", "n", -1), HostValue(1));

  struct Case {
    SqlStatement statement;
    const char* error;  // SQLite's text for the statement's text
  };
  // Two of these fail while preparing (no table, wrong number of values). The CHECK fails when the
  // row is stepped, and the last is cut-off SQL.
  const Case cases[] = {
      {Query("insert into nosuch values (", SqlArgument::Integer(1)) << ")",
       "no such table: nosuch"},
      {Query("insert into valuta_dag values (", SqlArgument::Integer(1)) << ")",
       "table valuta_dag has 4 columns but 1 values were supplied"},
      {row("2020-09-17x", "SEK"),
       "CHECK constraint failed: date(vdato, '+0 days') IS substr(vdato, 1, 10)"},
      {Query("select ", SqlArgument::Text("x")) << " from", "incomplete input"},
  };
  for (const Case& c : cases) {
    // The second round runs after a first try, so any statement kept from it must fail with the
    // same text.
    for (int round = 0; round < 2; ++round) {
      EXPECT_FALSE(db_.execute(c.statement)) << c.statement.Text();
      EXPECT_EQ(db_.m_error(), c.error);
      EXPECT_FALSE(db_.execute(c.statement.Text(TableNaming::kTableOnly)));
      EXPECT_EQ(db_.m_error(), c.error);
    }
  }
  // Fixed SQL of two statements runs them both, as its text does.
  ASSERT_TRUE(db_.execute(
      Query("create table z (a); insert into z values (", SqlArgument::Text("'")) << ")"))
      << db_.m_error();
  // The fixed SQL holds two statements, so the text was run instead. The bound quote arrives as a
  // single apostrophe.
  EXPECT_EQ(db_.getsql("select a from z", "a", ""), HostValue("'"));
  // None of the failures above left a row behind in valuta_dag.
  EXPECT_EQ(db_.getsql("select count(*) as n from valuta_dag", "n", -1), HostValue(1));
}

// Runs each question through the gateway and as text on the raw connection, twice over. Answers,
// errors and messages must agree.
TEST_F(SqliteStatementsTest, QueriesAskedAgainWithOtherValuesAnswerAsTheirTextsDo) {
  // The feeds' and the register's questions, asked for day after day and code after code;
  // every answer, failure and message must be SQLite's for the text.
  ASSERT_TRUE(
      db_.execute("insert into valuta_dag values ('2026-12-10', 4.5, 'AUD', 1);"
                  "insert into valuta_dag values ('2026-12-10', 3.8, 'BGN', 1);"
                  "insert into valuta_dag values ('2026-12-11', 4.6, 'AUD', 1);"
                  "insert into valuta_dag values ('2026-12-11 12:00', 3.9, 'BGN', 1);"
                  "insert into valuta (id, kode, eurokurs) values (12, 'USD', 895.47);"
                  "insert into valuta (id, kode, eurokurs) values (13, 'usd', NULL);"
                  "insert into Landkoder values ('', 'c..valuta', 'Ø');"));
  std::vector<SqlStatement> queries;
  // "2026-12-11 12:00" matches only the BGN row stored with its time, and "2026-12-12" matches
  // nothing.
  for (const char* day : {"2026-12-10", "2026-12-11", "2026-12-11 12:00", "2026-12-12"}) {
    // Three codes and two codes make two shapes of the in-list for every day.
    for (const std::vector<const char*>& codes :
         {std::vector<const char*>{"AUD", "BGN", "CHF"}, std::vector<const char*>{"AUD", "BGN"}}) {
      SqlStatement query("select count(distinct kode) as it from ");
      query << kValutaDag << " where vdato = " << SqlArgument::QuotedDate(day, std::nullopt)
            << " and kode in (";
      std::string_view separator;
      for (const char* code : codes) {
        query << separator << SqlArgument::Text(code);
        separator = ",";
      }
      queries.push_back(query << ")");
    }
    // "aud" and "" check that = compares case and text exactly. An empty code is a text, not null.
    for (const char* code : {"AUD", "BGN", "aud", ""}) queries.push_back(DayAndCode(day, code));
  }
  // LIKE in SQLite ignores ASCII case by default, so this finds both the USD and the usd row.
  queries.push_back(Query("select id from valuta where kode like ", SqlArgument::Text("usd")));
  queries.push_back(Query("select id, eurokurs from valuta where kode = ", SqlArgument::Text("USD"))
                    << " or kode = " << SqlArgument::Text("usd") << " order by id desc");
  queries.push_back(Query("select * from Landkoder where valutakode = ", SqlArgument::Text(""))
                    << " and landkode = " << SqlArgument::Text("c..valuta"));
  queries.push_back(Query("select valuta from landkoder where valuta = ", SqlArgument::Text("Ø"))
                    << " and valutakode is not null");
  queries.push_back(Query("select kode from valuta_dag where kode = ", SqlArgument::Text("aud"))
                    << " collate nocase order by vdato");
  queries.push_back(Query("Select kode,faktor,kurs,vdato from valuta_dag where vdato = ",
                          SqlArgument::QuotedDate("2026-12-10", std::nullopt)));
  // Failures at preparing and at stepping.
  queries.push_back(Query("select nosuch from valuta where kode = ", SqlArgument::Text("USD")));
  queries.push_back(Query("select kode from valuta_dag where kode = ", SqlArgument::Text("AUD"))
                    << " limit " << SqlArgument::Text("all"));
  // The first round prepares each shape. The second finds it prepared and binds new values to it.
  for (int round = 0; round < 2; ++round) {  // the second round from the prepared statements
    for (const SqlStatement& query : queries)
      EXPECT_EQ(AskGateway(db_, query), AskSqlite(handle_, query.Text(TableNaming::kTableOnly)))
          << query.Text();
  }
  // Not only SQLite against itself: the bound values select what they say.
  EXPECT_EQ(db_.getsql(queries[0], "it", 0), HostValue(int64_t{2}));
  // queries[2] is DayAndCode for 2026-12-10 and AUD. Each day adds two in-list queries, then four
  // DayAndCode ones.
  EXPECT_EQ(db_.getsql(queries[2], "it", 0), HostValue(int64_t{1}));
  EXPECT_EQ(db_.getsql(queries[5], "it", 0), HostValue(int64_t{0}));  // '' is no null
  // Four days of six queries make 24, so this is index 24 of 32, the LIKE query. Its first row is
  // USD's id 12.
  EXPECT_EQ(db_.getsql(queries[queries.size() - 8], "id", 0), HostValue(int64_t{12}));
}

// An index on valutakode || 'z' can serve this query only because the literal 'z' stays in the
// fixed SQL rather than being bound.
TEST_F(SqliteStatementsTest, AnIndexOnAnExpressionMatchesTheFixedSqlAsWritten) {
  // Only the arguments are bound: an index on an expression with a literal still serves a
  // statement whose fixed SQL writes that expression out, and rows come in the index's order.
  ASSERT_TRUE(
      db_.execute("insert into Landkoder values ('b', 'B', ''), ('a', 'A', ''), ('c', 'C', '')"));
  const SqlStatement query =
      Query("select landkode from Landkoder where valutakode || 'z' > ", SqlArgument::Text("a"));
  EXPECT_EQ(AskGateway(db_, query), AskSqlite(handle_, query.Text(TableNaming::kTableOnly)));
  ASSERT_TRUE(db_.execute("create index landkoder_z on Landkoder (valutakode || 'z')"));
  const SqliteAnswer answer = AskSqlite(handle_, query.Text(TableNaming::kTableOnly));
  // Every valutakode with 'z' appended ('bz', 'az', 'cz') is greater than 'a', so all three rows
  // come back.
  ASSERT_EQ(answer.rows.rows.size(), 3u);
  // Scanning by rowid would give B first. The index orders 'az' first, so A leads only when the
  // index is used.
  EXPECT_EQ(answer.rows.rows[0][0], HostValue("A"));  // the index's order
  for (int round = 0; round < 2; ++round) EXPECT_EQ(AskGateway(db_, query), answer);
  ASSERT_TRUE(db_.execute("drop index landkoder_z"));
  // After the index is dropped, the kept statement must follow the schema change and answer as the
  // text does again.
  EXPECT_EQ(AskGateway(db_, query), AskSqlite(handle_, query.Text(TableNaming::kTableOnly)));
}

TEST_F(SqliteStatementsTest, EachShapeIsPreparedOnceAndNoMoreThanABoundedNumberAreKept) {
  // Statements the fixture already left prepared are counted, so only the growth caused here is
  // measured.
  const size_t before = PreparedSql(handle_).size();
  // USD, SEK and USD again share one shape, so one statement must be added, not three.
  for (const char* code : {"USD", "SEK", "USD"}) {
    EXPECT_EQ(db_.getsql(DayAndCode("2020-09-17", code), "it", -1), HostValue(int64_t{0}));
  }
  const auto after = PreparedSql(handle_);
  EXPECT_EQ(after.size(), before + 1);
  EXPECT_NE(std::find(after.begin(), after.end(),
                      "select count(*) as it from valuta_dag where vdato = ?1 and kode = ?2"),
            after.end());
  // A whole amount and one with decimals, bound as an integer and as a text, share a shape.
  for (int64_t scaled : {10000, 15000, 20000, 25000}) {
    // At four decimals, 10000 and 20000 are whole amounts bound as integers; 15000 and 25000 are
    // bound from text. They must still add just one statement.
    ASSERT_TRUE(db_.execute(
        Query("update valuta set eurokurs=", SqlArgument::Amount(Currency::FromScaled(scaled)))));
  }
  EXPECT_EQ(PreparedSql(handle_).size(), before + 2);
  // i is written into the fixed SQL, making 300 distinct shapes. valuta_dag is empty here, so each
  // count is 0 and n comes out as i.
  for (int i = 0; i < 300; ++i) {
    const SqlStatement query =
        Query("select count(*) + " + std::to_string(i) + " as n from valuta_dag where kode = ",
              SqlArgument::Text("USD"));
    EXPECT_EQ(db_.getsql(query, "n", -1), HostValue(int64_t{i}));
  }
  // The gateway keeps at most kMaxPrepared, 64, shapes, however many it has seen.
  EXPECT_LE(PreparedSql(handle_).size(), before + 64);
}

// Needs a file database, since a second connection and a checkpoint must see this connection's
// snapshot.
TEST(SqliteStatementsFile, APreparedStatementHoldsNoReadTransactionAfterItsAnswer) {
  // A statement left stepping keeps its snapshot: once another connection has written, this
  // one's next BEGIN IMMEDIATE fails, and no checkpoint can pass it.
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  // The process id in the directory name keeps parallel runs from sharing one file.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zelkor_sqlite_reset_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "rates.db").string();
  sqlite3* handle = nullptr;
  CommandDatabase db = SqliteDatabase(path, regional, DatabaseAccess::kReadWrite, 5000, &handle);
  EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
  CommandDatabase other = SqliteDatabase(path, regional);
  // An empty column list fills all four columns in order. Each n gives a new code, so rows for the
  // same day never clash.
  const auto insert = [](int n) {
    return SqlBatch(SqlStatement::InsertRow(
        kValutaDag, "",
        {SqlArgument::QuotedDate("2020-09-17", std::nullopt), SqlArgument::Integer(1),
         SqlArgument::Text("C" + std::to_string(n)), SqlArgument::Integer(1)}));
  };
  // Three rows, so the ordered query below stops after the first of them.
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(db.execute(insert(n)));
  const SqlArgument day = SqlArgument::QuotedDate("2020-09-17", std::nullopt);
  const SqlStatement queries[] = {
      // Stopped at the first of three rows.
      Query("select kode from valuta_dag where vdato = ", day) << " order by kode",
      // Failed while stepping.
      Query("select kode from valuta_dag where vdato = ", day)
          << " limit " << SqlArgument::Text("all"),
  };
  // C0 to C2 are taken. Every round below inserts three more rows, which this counter numbers.
  int n = 3;
  for (const SqlStatement& query : queries) {
    for (int round = 0; round < 2; ++round) {
      // The query that fails while stepping throws. What counts here is only the state it leaves
      // behind.
      try {
        db.getsql(query, "kode", "");
      } catch (const Failure&) {
      }
      // Every statement of the connection must be reset, whether it stopped early or failed.
      for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s;
           s = sqlite3_next_stmt(handle, s)) {
        EXPECT_FALSE(sqlite3_stmt_busy(s)) << query.Text() << "\n" << sqlite3_sql(s);
      }
      ASSERT_TRUE(other.execute(insert(n++))) << other.m_error();
      // Writing after the other connection's write fails if this connection still reads an older
      // snapshot.
      ASSERT_TRUE(db.execute(insert(n++))) << query.Text() << ": " << db.m_error();
      ASSERT_TRUE(db.BeginRun()) << query.Text() << ": " << db.m_error();
      ASSERT_TRUE(db.execute(insert(n++))) << query.Text() << ": " << db.m_error();
      ASSERT_TRUE(db.CommitRun());
      // A truncating checkpoint reports busy 0 only when no reader of either connection holds it
      // back.
      EXPECT_EQ(other.getsql("pragma wal_checkpoint(truncate)", "busy", -1), HostValue(int64_t{0}));
    }
  }
  // 3 first rows, plus 2 queries times 2 rounds times 3 inserts, makes 15, the final n.
  EXPECT_EQ(db.getsql("select count(*) as n from valuta_dag where vdato = '2020-09-17'", "n", 0),
            HostValue(int64_t{n}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelkor
