/*
 * Tests CommandDatabase over the SQLite driver from the outside. The fixture tests each open a
 * fresh in-memory database with the nb-NO profile and the command's schema. They check that
 * execute is all-or-nothing, that its results match statements run one by one, that SQLite's error
 * texts pass through, that a run is one transaction, and how getsql, RunSql, getfield and
 * getString read results. The standalone tests use the iso profile, files in a per-process
 * temporary directory, and the raw sqlite3 handle from SqliteDatabase to compare with what SQLite
 * reports itself.
 */
#include "db/sqlite_driver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"

namespace zelkor {
namespace {

// Each test gets its own in-memory database, so no rows carry over between tests; the schema
// exists before the test body runs.
class SqliteGatewayTest : public ::testing::Test {
 protected:
  SqliteGatewayTest()
      : regional_(*RegionalSettings::Profile("nb-NO")), db_(SqliteDatabase(":memory:", regional_)) {
    EXPECT_TRUE(db_.EnsureSchema()) << db_.m_error();
  }

  // count(*) yields an integer, so the result is read as int64_t.
  int64_t RowCount(const char* table) {
    const HostValue n = db_.getsql(std::string("select count(*) as n from ") + table, "n", -1);
    return *n.get_if<int64_t>();
  }

  // Members are built in declaration order and db_ is built from regional_, so regional_ must stay
  // declared first.
  SettingsRegional regional_;
  CommandDatabase db_;
};

TEST_F(SqliteGatewayTest, ExecuteIsAllOrNothing) {
  // The stored row (2020-09-16, USD) is the one the third statement of the next batch collides
  // with.
  ASSERT_TRUE(db_.execute(
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-16',8.9,'USD',1)"));
  // The third statement clashes with the stored row: none of the batch may stay.
  const bool ok = db_.execute(
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-17',8.9876,'USD',1);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-17',95.73,'SEK',100);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-16',9.1,'USD',1);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-18',9.2,'USD',1)");
  // The clash is on (vdato, kode), the pair named in the error text below; the two rows written
  // before it must be undone too, so the count stays at 1.
  EXPECT_FALSE(ok);
  EXPECT_NE(db_.m_error().find("UNIQUE"), std::string::npos) << db_.m_error();
  EXPECT_EQ(RowCount("valuta_dag"), 1);

  // A clash inside one run of rows.
  std::string batch;
  // Writes 150 rows dated 2021-01-01 with codes C0 to C149, except that i = 120 writes C3 again,
  // so the clash comes deep inside a long run of inserts of one shape, after 120 rows went in.
  for (int i = 0; i < 150; ++i) {
    batch += "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2021-01-01'," +
             std::to_string(i) + ",'C" + std::to_string(i == 120 ? 3 : i) + "',1);";
  }
  EXPECT_FALSE(db_.execute(batch));
  // The complete message, table and columns included, comes through from the failing run of rows.
  EXPECT_NE(db_.m_error().find("UNIQUE constraint failed: valuta_dag.vdato, valuta_dag.kode"),
            std::string::npos)
      << db_.m_error();
  EXPECT_EQ(RowCount("valuta_dag"), 1);

  // The gateway is usable again: no transaction was left open, and the error text stays.
  EXPECT_TRUE(db_.execute(
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2020-09-17',8.9876,'USD',1);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values "
      "('2020-09-17',95.73,'SEK',100);"));
  // Three rows: the one from the start plus the two just written.
  EXPECT_EQ(RowCount("valuta_dag"), 3);
  // A success does not clear the text of the earlier failure.
  EXPECT_NE(db_.m_error().find("UNIQUE"), std::string::npos);
}

TEST_F(SqliteGatewayTest, ExecuteStoresWhatTheStatementsOneByOneStore) {
  // A text of many statements of every kind must store exactly what running each statement
  // on its own stores, in the same order.
  std::string batch;
  // A distinct date text for each row: the created table takes dates only.
  const auto day = [](int k) {
    char text[32];
    // day(k) spreads k over minutes and seconds: k = 130 gives "2020-09-18 00:02:10", and the
    // largest k, 2 × 619 + 1 = 1239, gives 00:20:39, so every date is distinct.
    std::snprintf(text, sizeof text, "2020-09-18 00:%02d:%02d", k / 60, k % 60);
    return std::string(text);
  };
  // i % 7 picks one of seven statement shapes in turn, so the shapes interleave across all 620
  // statements.
  for (int i = 0; i < 620; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        batch += "insert into valuta_dag (vdato, kurs, kode, faktor) values ('" + day(2 * i) +
                 "'," + n + ".0125,'USD',1);";
        break;
      case 1:  // other spacing, case and literal forms
        // The literal holds ';', parentheses and a doubled quote, so any splitting of the text at
        // ';' must skip quoted text.
        batch += "\nINSERT INTO valuta_dag(vdato,kurs,kode,faktor)VALUES( '" + day(2 * i) +
                 "' , -1.5e-3 , 'it''s; (x)' , +100 ) ;";
        break;
      case 2:  // a sub-query must see the rows written before it
        // Each id is computed from the rows already in valuta, so the ids only come out 1, 2, 3
        // and so on if every statement sees the ones before it.
        batch +=
            "insert into valuta (id, kode) values ((select coalesce(max(id), 0) + 1 from "
            "valuta), 'K" +
            n + "');";
        break;
      case 3:  // two rows in one statement, then another table
        // Two rows in one values list; days 2*i and 2*i + 1 keep both dates apart from every other
        // row's.
        batch += "insert into valuta_dag (vdato, kurs, kode, faktor) values ('" + day(2 * i) +
                 "', 1e2, 'X', 0), ('" + day(2 * i + 1) + "', 7, 'Y', 0.5);";
        batch += "insert into Landkoder values ('V" + n + "', null, 'line\nbreak');";
        break;
      case 4:  // or-ignore: a duplicate is passed over
        // i - 4 is the case-0 statement of the same group of seven, with the same day and 'USD',
        // so this row always duplicates it and must be passed over rather than fail the batch.
        batch +=
            "insert or ignore into valuta_dag values ('" + day(2 * (i - 4)) + "', 1, 'USD', 1);";
        break;
      case 5:  // a comment, then an insert with a returning clause
        // The returning clause makes the insert produce a result row, which execute must read past
        // rather than count as a failure.
        batch += "-- note\ninsert into Landkoder (valutakode) values ('R" + n +
                 "') returning valutakode;";
        break;
      default:
        batch += "insert into valuta_dag (kode, vdato, kurs, faktor) values ('Z', '" + day(2 * i) +
                 "', 3, 1)";
        // Since i % 7 == 6, the parity of i alternates from group to group, so every other group
        // adds an empty statement ";;".
        batch += i % 2 ? ";" : ";;";
    }
  }
  ASSERT_TRUE(db_.execute(batch)) << db_.m_error();

  // A second in-memory database opened the same way; its raw handle lets the same batch go
  // straight to sqlite3_exec, bypassing execute.
  sqlite3* reference_handle = nullptr;
  CommandDatabase reference =
      SqliteDatabase(":memory:", regional_, DatabaseAccess::kReadWrite, 5000, &reference_handle);
  EXPECT_TRUE(reference.EnsureSchema()) << reference.m_error();
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(reference_handle, batch.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << error;

  // quote() and typeof() expose the exact stored text and type, so a real stored as text, or
  // stored as an integer, would show up as a difference.
  for (const char* dump :
       {"select quote(vdato), quote(kurs), typeof(kurs), quote(kode), quote(faktor), "
        "typeof(faktor) from valuta_dag order by rowid",
        "select id, quote(kode) from valuta order by rowid",
        "select quote(valutakode), quote(landkode), quote(valuta) from Landkoder order by "
        "rowid"}) {
    ASSERT_TRUE(db_.RunSql(dump, "a"));
    ASSERT_TRUE(reference.RunSql(dump, "b"));
    // Each dump has more than 80 rows; valuta, the smallest, gets 89, one for each i below 620
    // with i % 7 == 2.
    EXPECT_GT(db_.Count("a"), 80);
    EXPECT_EQ(db_.getString("a", '|', '\n'), reference.getString("b", '|', '\n')) << dump;
  }
}

TEST_F(SqliteGatewayTest, InsertsFailWithSqlitesOwnTexts) {
  // This row (2020-09-17, USD) is the one the first case duplicates.
  ASSERT_TRUE(db_.execute("insert into valuta_dag values ('2020-09-17', 1, 'USD', 1)"));
  struct Case {
    const char* statements;
    const char* error;
  };
  const Case cases[] = {
      {"insert into valuta_dag values ('2020-09-17', 2, 'USD', 1)",
       "UNIQUE constraint failed: valuta_dag.vdato, valuta_dag.kode"},
      {"insert into nosuch values (1)", "no such table: nosuch"},
      {"insert into valuta_dag values (1, 2)",
       "table valuta_dag has 4 columns but 2 values "
       "were supplied"},
      {"insert into valuta_dag (vdato, kode, faktor) values ('x', 'Y', 1)",
       "NOT NULL constraint failed: valuta_dag.kurs"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(db_.execute(c.statements)) << c.statements;
    // m_error must equal SQLite's message exactly, with nothing added.
    EXPECT_EQ(db_.m_error(), c.error);
  }
  // None of the four refused inserts left a row.
  EXPECT_EQ(RowCount("valuta_dag"), 1);
}

TEST_F(SqliteGatewayTest, ARunIsOneTransactionAndEachExecuteStaysAllOrNothing) {
  // Uses a file rather than :memory: because the reader below must be a second connection to the
  // same database; the process id keeps concurrent test processes apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("zelkor-run-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "rates.db").string();
  const auto row = [](const char* day, const char* code) {
    return std::string("insert into valuta_dag (vdato, kurs, kode, faktor) values ('") + day +
           "', 1.5, '" + code + "', 1)";
  };
  const char* count = "select count(*) as n from valuta_dag";
  {
    CommandDatabase db = SqliteDatabase(path, regional_);
    EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
    CommandDatabase reader = SqliteDatabase(path, regional_);
    ASSERT_TRUE(db.BeginRun()) << db.m_error();
    ASSERT_TRUE(db.execute(row("2020-09-17", "USD") + ";" + row("2020-09-17", "SEK")));
    // Refused inside the run: its own rows go, the rows before it stay.
    EXPECT_FALSE(db.execute(row("2020-09-18", "USD") + ";" + row("2020-09-17", "USD")));
    EXPECT_NE(db.m_error().find("UNIQUE"), std::string::npos);
    ASSERT_TRUE(db.execute(row("2020-09-18", "EUR")));
    // Three rows: USD and SEK of 2020-09-17 plus EUR of 2020-09-18.
    EXPECT_EQ(db.getsql(count, "n", -1), HostValue(int64_t{3}));      // the run sees its rows
    // Until the run commits, the other connection still counts no rows.
    EXPECT_EQ(reader.getsql(count, "n", -1), HostValue(int64_t{0}));  // nobody else yet
    ASSERT_TRUE(db.CommitRun()) << db.m_error();
    EXPECT_EQ(reader.getsql(count, "n", -1), HostValue(int64_t{3}));

    // A run left open is committed when the gateway goes: a cancel or a failure keeps its rows.
    ASSERT_TRUE(db.BeginRun()) << db.m_error();
    // This row is still inside an open run when db is destroyed at the end of the block.
    ASSERT_TRUE(db.execute(row("2020-09-21", "USD")));
  }
  CommandDatabase again = SqliteDatabase(path, regional_);
  // Four rows: the three committed earlier plus the row of the run left open.
  EXPECT_EQ(again.getsql(count, "n", -1), HostValue(int64_t{4}));
  // Outside a run each execute commits at once.
  ASSERT_TRUE(again.execute(row("2020-09-22", "USD")));
  // A freshly opened connection already reads 5, so the row reached the file as soon as execute
  // returned.
  EXPECT_EQ(SqliteDatabase(path, regional_).getsql(count, "n", -1), HostValue(int64_t{5}));
  std::filesystem::remove_all(dir);
}

TEST_F(SqliteGatewayTest, ExecuteReportsSyntaxErrorsAndKeepsLiteralsIntact) {
  // The syntax error is in the second statement; the first insert is undone with it, so the table
  // stays empty.
  EXPECT_FALSE(db_.execute("insert into valuta_dag values ('2020-09-17',1,'A',1); bogus"));
  EXPECT_NE(db_.m_error().find("syntax error"), std::string::npos) << db_.m_error();
  EXPECT_EQ(RowCount("valuta_dag"), 0);
  EXPECT_FALSE(db_.execute("insert into nosuch values (1)"));
  EXPECT_NE(db_.m_error().find("no such table: nosuch"), std::string::npos) << db_.m_error();

  // A literal that looks like a host name is stored as written.
  ASSERT_TRUE(db_.execute("insert into Landkoder values ('it''s c..valuta', 'x..y', ';')"));
  // Field names are matched without regard to case, so "VALUTAKODE" finds valutakode.
  EXPECT_EQ(db_.getsql("select valutakode from landkoder", "VALUTAKODE", ""),
            HostValue("it's c..valuta"));
  EXPECT_EQ(db_.getsql("select landkode from landkoder", "landkode", ""), HostValue("x..y"));
  // An empty text, and one holding only separators, both count as success.
  EXPECT_TRUE(db_.execute(""));
  EXPECT_TRUE(db_.execute(" ; ;"));
}

TEST_F(SqliteGatewayTest, GetsqlGivesFirstRowOrDefault) {
  ASSERT_TRUE(
      db_.execute("insert into valuta (id, kode, eurokurs) values (12, 'USD', 895.47);"
                  "insert into valuta (id, kode, eurokurs) values (13, 'SEK', NULL);"));
  struct Case {
    const char* query;
    const char* field;
    HostValue def;
    HostValue expected;
  };
  // Expected results: no row and an SQL null both give the default; like matches 'usd' to 'USD';
  // "IT" finds the alias it; with several rows the first one counts.
  const Case cases[] = {
      {"select id from valuta where kode like 'usd'", "id", 0, int64_t{12}},
      {"select id from valuta where kode like 'NOK'", "id", 0, 0},  // no row
      {"select max(id) as it from valuta", "IT", 0, int64_t{13}},
      {"select max(vdato) as it from valuta_dag", "it", "", ""},  // null
      {"select eurokurs from valuta where id=12", "eurokurs", "", 895.47},
      {"select eurokurs from valuta where id=13", "eurokurs", "x", "x"},
      {"select kode from valuta order by id", "kode", "", "USD"},
  };
  for (const auto& c : cases) EXPECT_EQ(db_.getsql(c.query, c.field, c.def), c.expected) << c.query;

  // A query SQLite refuses throws Failure, and m_error holds the same description.
  try {
    db_.getsql("select nonsense from valuta", "nonsense", 0);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.description().find("no such column"), std::string::npos);
    EXPECT_EQ(db_.m_error(), failure.description());
  }
  // A field name that is not in the result also throws, even though the query itself ran.
  EXPECT_THROW(db_.getsql("select id from valuta", "kode", 0), Failure);
}

TEST_F(SqliteGatewayTest, RecordSetsByName) {
  ASSERT_TRUE(
      db_.execute("insert into Landkoder values ('USD','US','Amerikanske dollar');"
                  "insert into Landkoder values ('EUR','DE','Euro');"
                  "insert into Landkoder values ('EUR','FR','Euro (FR)');"));
  // like 'eur' matches both EUR rows, so _x holds two rows; _y matches none but is still a set,
  // with a count of 0.
  ASSERT_TRUE(
      db_.RunSql("Select landkode, valuta from Landkoder where valutakode like 'eur'", "_x"));
  ASSERT_TRUE(db_.RunSql("Select landkode from Landkoder where valutakode like 'NOK'", "_y"));
  EXPECT_EQ(db_.Count("_x"), 2);
  EXPECT_EQ(db_.Count("_y"), 0);
  // getfield reads the first row, and the field name is matched regardless of case.
  EXPECT_EQ(db_.getfield("LandKode", "_x", ""), HostValue("DE"));  // the first row
  EXPECT_EQ(db_.getfield("valuta", "_x", ""), HostValue("Euro"));
  // When the set has no row, getfield gives the default.
  EXPECT_EQ(db_.getfield("landkode", "_y", "none"), HostValue("none"));

  // A new query under a name replaces the old one; closing drops only that name.
  ASSERT_TRUE(db_.RunSql("Select valuta from Landkoder where valutakode = 'USD'", "_x"));
  EXPECT_EQ(db_.Count("_x"), 1);
  // Running the new query under "_x" replaced the two-row set; CloseRS then drops _x only, and _y
  // still answers.
  db_.CloseRS("_x");
  EXPECT_THROW(db_.Count("_x"), Failure);
  EXPECT_EQ(db_.Count("_y"), 0);

  // A query that cannot be opened gives false and the reason.
  EXPECT_FALSE(db_.RunSql("Select nosuch from Landkoder", "_z"));
  EXPECT_NE(db_.m_error().find("no such column: nosuch"), std::string::npos);
  // A failed RunSql leaves no set under its name.
  EXPECT_THROW(db_.Count("_z"), Failure);
}

TEST_F(SqliteGatewayTest, GetStringUsesSeparatorsAndRegionalNumbers) {
  ASSERT_TRUE(
      db_.execute("insert into valuta_dag values ('2020-09-17', 8.9876, 'USD', 1);"
                  "insert into valuta_dag values ('2020-09-17', 95.73, 'SEK', 100);"
                  "insert into valuta_dag values ('2020-09-17', 1174.5, 'CHF', 100.0);"
                  "insert into valuta_dag values ('2020-09-17', 0.00004, 'VND', 100);"));
  ASSERT_TRUE(
      db_.RunSql("Select kode,faktor,kurs,vdato from valuta_dag order by kode", "_Getstuff"));
  // kurs prints with the nb-NO decimal comma, faktor 100.0 prints as 100 like the integers,
  // 0.00004 prints as 0, and every row, the last included, ends with the row separator.
  EXPECT_EQ(db_.getString("_Getstuff", '\t', '\r'),
            "CHF\t100\t1174,5\t2020-09-17\r"
            "SEK\t100\t95,73\t2020-09-17\r"
            "USD\t1\t8,9876\t2020-09-17\r"
            "VND\t100\t0\t2020-09-17\r");

  // Every number text reads back as the stored amount with the regional conversion.
  ASSERT_TRUE(db_.RunSql("Select kurs from valuta_dag where kode='USD'", "_k"));
  // With ';' and '|' as separators, the one row prints as "8,9876|"; the trailing '|' is cut off
  // before the text is converted.
  const std::string text = db_.getString("_k", ';', '|');
  // The printed text converts back to exactly the stored amount, compared as the scaled value
  // 89876.
  EXPECT_EQ(regional_.TextToCurrency(text.substr(0, text.size() - 1)), Currency::FromScaled(89876));

  ASSERT_TRUE(db_.RunSql("Select kode, null from valuta_dag where kode='nothing'", "_e"));
  // No rows give an empty string, without even a row separator.
  EXPECT_EQ(db_.getString("_e", ';', '|'), "");
  ASSERT_TRUE(db_.RunSql("Select 'a', null, -3", "_n"));
  // A null column prints as an empty field between the separators.
  EXPECT_EQ(db_.getString("_n", ';', '|'), "a;;-3|");
}

// The newest day of each code is sought in the command's index; a host's own table, without
// that index or with another index of its name, gets the grouping query. Every way gives the
// rows of the grouping query (less a null code's).
TEST(SqliteGatewayNewestDays, EveryShapeOfTableGivesTheGroupingQuerysRows) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  // The empty shape leaves all table creation to EnsureSchema. The other three create valuta_dag
  // first without constraints: once bare, and twice with an index named valuta_dag_kode_vdato on
  // other columns.
  const char* const shapes[] = {
      "",  // the command's own tables and index
      "create table valuta_dag (vdato, kurs, kode, faktor)",
      "create table valuta_dag (vdato, kurs, kode, faktor);"
      "create index valuta_dag_kode_vdato on valuta_dag (faktor, kode)",
      "create table valuta_dag (vdato, kurs, kode, faktor);"
      "create index valuta_dag_kode_vdato on valuta_dag (kode)",
  };
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    CommandDatabase db = SqliteDatabase(":memory:", regional);
    if (*shape) {
      ASSERT_TRUE(db.execute(shape)) << db.m_error();
    }
    EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
    ASSERT_TRUE(
        db.execute("insert into valuta_dag values ('2020-09-17', 8.9, 'USD', 1);"
                   "insert into valuta_dag values ('2020-09-21', 9.1, 'USD', 1);"
                   "insert into valuta_dag values ('2020-09-18', 9.0, 'USD', 1);"
                   "insert into valuta_dag values ('2020-09-17', 1.1, 'usd', 1);"
                   "insert into valuta_dag values ('2019-01-02', 95.7, 'SEK', 100);"
                   "insert into valuta_dag values ('2020-09-16', 10.6, 'EUR', 1);"
                   "insert into valuta_dag values ('2020-09-15', 10.5, 'EUR', 1)"))
        << db.m_error();
    // Rows with a null date or a null code go only into the tables the test created itself.
    if (*shape) {
      ASSERT_TRUE(
          db.execute("insert into valuta_dag values (null, 1, 'XDR', 1);"
                     "insert into valuta_dag values ('2020-09-22', 1, null, 1)"));
    }
    // The grouping is case-sensitive: 'USD' and 'usd' are separate rows, and 'usd' sorts after the
    // upper-case codes. USD's newest day is 2020-09-21, although 2020-09-18 was inserted after it.
    // XDR, whose only date is null, gets an empty day.
    const std::string expected = std::string("EUR;2020-09-16|SEK;2019-01-02|USD;2020-09-21|") +
                                 (*shape ? "XDR;|" : "") + "usd;2020-09-17|";
    auto without_null_code = [](std::string rows) {
      // A null-code row sorts first as ";2020-09-22|"; everything up to its '|' is dropped, so the
      // comparison holds whether or not a way returns that row.
      if (rows.starts_with(";")) rows.erase(0, rows.find('|') + 1);  // sorted first
      return rows;
    };
    ASSERT_TRUE(db.RunNewestDays("_n")) << db.m_error();
    EXPECT_EQ(without_null_code(db.getString("_n", ';', '|')), expected);
    // The plain grouping query is checked against the same expected text.
    ASSERT_TRUE(db.RunSql(DatabaseGateway::NewestDaysQuery(), "_g"));
    EXPECT_EQ(without_null_code(db.getString("_g", ';', '|')), expected);
  }
}

// The register looks a currency's countries up with `like` once a currency and run: in the
// tables the command makes, that is a search of the index, not a scan of every country, and it
// finds what a scan finds, whatever the case of the code.
TEST(SqliteGatewayCountries, TheRegistersLookupSearchesTheIndexAndFindsWhatAScanFinds) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  sqlite3* handle = nullptr;
  CommandDatabase db =
      SqliteDatabase(":memory:", regional, DatabaseAccess::kReadWrite, 5000, &handle);
  ASSERT_TRUE(db.EnsureSchema()) << db.m_error();
  // 'NOK' and 'nok' must both match a lookup in either case; 'NOKX' must not match 'NOK', since
  // like without wildcards compares whole values; 'ØRE' is outside ASCII.
  ASSERT_TRUE(
      db.execute("insert into Landkoder values ('NOK', 'NO', 'Norske kroner');"
                 "insert into Landkoder values ('nok', 'SJ', 'norske kroner');"
                 "insert into Landkoder values ('EUR', 'FI', 'Euro');"
                 "insert into Landkoder values ('NOKX', 'XX', 'longer');"
                 "insert into Landkoder values ('ØRE', 'XY', 'not ASCII');"))
      << db.m_error();
  // Column `column` of each row of sql with ?1 bound to code, each followed by '|'.
  auto rows = [&](const std::string& sql, const char* code, int column = 0) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, code, -1, SQLITE_TRANSIENT);
    std::string out;
    while (sqlite3_step(statement) == SQLITE_ROW)
      out +=
          reinterpret_cast<const char*>(sqlite3_column_text(statement, column)) + std::string("|");
    sqlite3_finalize(statement);
    return out;
  };
  const std::string lookup = "select landkode from Landkoder where valutakode like ?1";
  // The same condition that no index can serve: a scan of every row.
  const std::string scan = "select landkode from Landkoder where +valutakode like ?1";
  // SQLite's like folds only ASCII case, so the lookup and the scan must also agree for 'øre'
  // against 'ØRE'; 'USD' matches nothing either way.
  for (const char* code : {"NOK", "nok", "Eur", "ØRE", "øre", "USD"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(rows(lookup + " order by 1", code), rows(scan + " order by 1", code));
  }
  // "nok" finds both NOK rows, giving NO and SJ in landkode order.
  EXPECT_EQ(rows(lookup + " order by 1", "nok"), "NO|SJ|");
  // Column 3 of explain query plan's output is the detail text, which names any index used.
  const std::string plan = rows("explain query plan " + lookup, "NOK", 3);
  EXPECT_NE(plan.find("USING INDEX Landkoder_valutakode"), std::string::npos) << plan;
}

TEST(SqliteGatewayFile, OpenFailsWithThePathAndSchemaPersists) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  const auto dir =
      std::filesystem::temp_directory_path() / ("zelkor_sqlite_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A file under directories that do not exist cannot be created; the Failure text must carry the
  // path.
  const std::string missing_dir = (dir / "no" / "such" / "rates.db").string();
  try {
    CommandDatabase db = SqliteDatabase(missing_dir, regional);
    FAIL() << "opened";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.description().find(missing_dir), std::string::npos);
  }

  const std::string not_a_db = (dir / "garbage.db").string();
  // 4096 bytes of 'x' are no SQLite file, so the first statement at opening fails and the
  // constructor throws.
  std::ofstream(not_a_db) << std::string(4096, 'x');
  EXPECT_THROW(SqliteDriver{not_a_db}, Failure);

  const std::string path = (dir / "rates.db").string();
  {
    CommandDatabase db = SqliteDatabase(path, regional);
    EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
    // Running EnsureSchema again on tables that already exist still succeeds.
    EXPECT_TRUE(db.EnsureSchema()) << db.m_error();  // a second run finds the tables there
    ASSERT_TRUE(db.execute("insert into valuta_dag values ('2020-09-17', 8.9876, 'USD', 1)"));
    // The WAL journal mode, set at opening, is reported for the file.
    EXPECT_EQ(db.getsql("pragma journal_mode", "journal_mode", ""), HostValue("wal"));
  }
  // A new connection opened after the first one closed reads the stored rate back.
  CommandDatabase again = SqliteDatabase(path, regional);
  EXPECT_EQ(again.getsql("select kurs from valuta_dag", "kurs", 0), HostValue(8.9876));
  std::filesystem::remove_all(dir);
}

TEST(SqliteGatewayFile, ReadOnlyRefusesWritesAndLeavesTheFileAsItWas) {
  const SettingsRegional regional(*RegionalSettings::Profile("iso"));
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zelkor_sqlite_ro_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "rates.db").string();
  {
    CommandDatabase db = SqliteDatabase(path, regional);
    EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
    ASSERT_TRUE(db.execute("insert into valuta_dag values ('2020-09-17', 8.9876, 'USD', 1)"));
  }
  const auto bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The file's bytes after the writer closed, kept to compare with the file after the read-only
  // session.
  const std::string before = bytes();
  {
    CommandDatabase db = SqliteDatabase(path, regional, DatabaseAccess::kReadOnly);
    const RecordSet rows = db.Select("select vdato, kurs, kode from valuta_dag");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][1], HostValue(8.9876));
    EXPECT_FALSE(db.execute("insert into valuta_dag values ('2020-09-18', 9, 'USD', 1)"));
    // SQLite's refusal text mentions readonly.
    EXPECT_NE(db.m_error().find("readonly"), std::string::npos) << db.m_error();
  }
  // The read-only session left every byte of the file unchanged.
  EXPECT_EQ(bytes(), before);
  const std::string missing = (dir / "missing.db").string();
  // A read-only opening never creates the file, so a missing path throws and leaves nothing
  // behind.
  EXPECT_THROW(SqliteDriver(missing, DatabaseAccess::kReadOnly), Failure);
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelkor
