// Statements on the PostgreSQL driver, prepared once a shape in each session with their
// arguments bound as texts of unspecified type: they must store, answer and fail as their texts
// do. Built only with the PostgreSQL driver; skipped without ZELKOR_TEST_PG_URL.
#ifdef ZELKOR_WITH_POSTGRES
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/register/sql_date.h"
#include "core/util/settings_regional.h"
#include "db/command_database.h"
#include "db/postgres_driver.h"
#include "pg_test_server.h"
#include "recording_gateway.h"

namespace zelkor {
namespace {

// Null when the variable is unset, and SetUp then skips the test before any server is touched.
const char* PgServerUrl() { return std::getenv("ZELKOR_TEST_PG_URL"); }

// The caller picks the factor argument, so the same shape can carry an integer or an amount in
// that column.
SqlStatement DayRow(std::string_view day, Currency rate, std::string_view code,
                    SqlArgument factor) {
  return SqlStatement::InsertRow(
      kValutaDag, "vdato, kurs, kode, faktor",
      {SqlArgument::QuotedDate(day, std::nullopt), SqlArgument::Amount(rate),
       SqlArgument::Text(code), std::move(factor)});
}

// One bound argument placed right after the head, with no table piece in between.
SqlStatement PgQuery(std::string_view head, SqlArgument a) {
  SqlStatement statement(head);
  statement << std::move(a);
  return statement;
}

// head, the table and what follows it up to the argument, as the feeds and the register ask.
SqlStatement PgQuery(std::string_view head, SqlTable table, std::string_view rest, SqlArgument a) {
  SqlStatement statement(head);
  statement << table << rest << std::move(a);
  return statement;
}

// The server's message for a text quotes the text where it failed ("LINE 2: ..."); for a
// statement there is no text to quote.
std::string WithoutExcerpt(std::string message) {
  for (size_t at = message.find(" | LINE "); at != std::string::npos;
       at = message.find(" | LINE ", at)) {
    const size_t next = message.find(" | ", at + 3);
    message.erase(at, next == std::string::npos ? std::string::npos : next - at);
  }
  return message;
}

class PostgresStatementsTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh scratch database and a default database opened with the dmy
  // order.
  void SetUp() override {
    if (!PgServerUrl()) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
    database_.emplace(PgServerUrl());
    db_ = Open("dmy");
  }

  // Each call makes a new driver and session on the same scratch database with the given date
  // order. The database is returned even when EnsureSchema failed, and only the expectation
  // records it.
  std::unique_ptr<CommandDatabase> Open(std::string_view order) {
    auto db = std::make_unique<CommandDatabase>(
        std::make_unique<PostgresDriver>(database_->conninfo(), order), regional_);
    EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
    return db;
  }

  // Both tables are dumped in a fixed order, so two dumps are equal only when every stored value
  // is equal, as its regional text.
  std::string Dump(CommandDatabase& db) {
    std::string out;
    for (const char* query :
         {"select vdato, kurs, kode, faktor from c.valuta_dag order by kode, vdato",
          "select id, kode, eurokurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato, landkode,"
          " beskrivelse from c.valuta order by id"}) {
      EXPECT_TRUE(db.RunSql(query, "_dump")) << db.m_error();
      out += db.getString("_dump", '|', '\n') + "\n";
    }
    return out;
  }

  int64_t Rows() {
    // count(*) comes back as an int64_t, and the -1 default is never used, since count gives a row
    // and is never null.
    return *db_->getsql("select count(*) as n from c.valuta_dag", "n", -1).get_if<int64_t>();
  }

  SettingsRegional regional_{*RegionalSettings::Profile("nb-NO")};
  std::optional<testing::PostgresScratchDatabase> database_;
  std::unique_ptr<CommandDatabase> db_;
};

TEST_F(PostgresStatementsTest, BatchesStoreWhatTheirTextsStore) {
  // Runs of inserts of one shape go as inserts of many rows, with other statements between.
  const Currency rates[] = {Currency::FromScaled(89876), Currency::FromScaled(-15),
                            *Currency::FromWhole(100),
                            Currency::FromScaled(std::numeric_limits<int64_t>::max()),
                            Currency::FromScaled(std::numeric_limits<int64_t>::min())};
  // The codes hold a quote, a backslash, UTF-8 bytes, and characters that look like placeholders
  // and a comment. Bound, all of them must stay plain data.
  const char* const codes[] = {"USD", "it's", "a\\b", "\xc3\xa6\xc3\xb8", "x..y ?1 $1 --"};
  SqlBatch batch;
  // i=30 gives day 1+30%28=3 and month 1+30%9=4, that is "3/04/2020". The index suffix makes every
  // code different.
  for (int i = 0; i < 620; ++i) {
    const std::string day = std::to_string(1 + i % 28) + "/0" + std::to_string(1 + i % 9) + "/2020";
    const std::string code = std::string(codes[i % 5]) + std::to_string(i);
    // Every third row gets an amount factor, the scaled i. The others get the integer 1 for odd i
    // and 100 for even i; for example, i=4 gives 100.
    batch.Add(DayRow(day, rates[i % 5], code,
                     i % 3 ? SqlArgument::Integer(i % 2 ? 1 : 100)
                           : SqlArgument::Amount(Currency::FromScaled(i))));
    // This holds for i = 0, 97, …, 582: seven valuta rows with ids 1 to 7, each followed by an
    // update. They break the runs of day-row inserts.
    if (i % 97 == 0) {
      const int id = i / 97 + 1;
      // The mixed-case column names and a seven-byte description ending in a NUL byte must store
      // alike, bound or as text.
      batch.Add(SqlStatement::InsertRow(
          kValuta,
          "id, kode, eurokurs, omregningsenhet, sist_oppdatert, gyldig_fra_dato,"
          "LandKode,Beskrivelse",
          {SqlArgument::Integer(id), SqlArgument::Text(code), SqlArgument::Amount(rates[i % 5]),
           SqlArgument::Amount(*Currency::FromWhole(100)),
           SqlArgument::QualifiedDate("13/12/2026", std::nullopt, "'"),
           SqlArgument::QuotedDate(day, std::nullopt), SqlArgument::Null(),
           SqlArgument::Text(std::string_view("l'euro\0", 7))}));
      SqlStatement update("update ");
      update << kValuta << " set eurokurs=";
      update << SqlArgument::Amount(rates[(i + 1) % 5])
             << ",beskrivelse=" << SqlArgument::Text(codes[(i + 2) % 5])
             << " where id=" << SqlArgument::Integer(id);
      batch.Add(update);
    }
  }
  // The bound run comes first, and its dump is the reference for the text run and for the run one
  // statement at a time.
  ASSERT_TRUE(db_->execute(batch)) << db_->m_error();
  const std::string bound = Dump(*db_);
  testing::TruncateAll(*db_);
  ASSERT_TRUE(db_->execute(batch.Text(TableNaming::kSchema))) << db_->m_error();
  EXPECT_EQ(Dump(*db_), bound);
  testing::TruncateAll(*db_);
  for (const SqlStatement& statement : batch) ASSERT_TRUE(db_->execute(statement));
  EXPECT_EQ(Dump(*db_), bound);
  // Only the day rows are counted: 620, one for each i.
  EXPECT_EQ(Rows(), 620);
}

// Each order gets its own database. A qualified literal built for that order must be stored as the
// same date, and must match it in a where clause.
TEST_F(PostgresStatementsTest, DatesOfEachOrderAreReadAsTheirLiterals) {
  const Date dates[] = {*Date::FromCivil(2021, 3, 5), *Date::FromCivil(1999, 12, 31)};
  // "ydm" is left out, because the session refuses it before it connects.
  for (const char* order : {"dmy", "mdy", "ymd"}) {
    SCOPED_TRACE(order);
    auto db = Open(order);
    testing::TestUserContext context(*db, "", order);
    for (const Date date : dates) {
      const SqlArgument literal = SqlArgument::QualifiedDate(
          SqlDate(HostValue(date), &context, regional_), date, db->dateQualifier());
      ASSERT_TRUE(db->execute(
          SqlStatement::InsertRow(kValuta, "id, kode, gyldig_fra_dato",
                                  {SqlArgument::Integer(1), SqlArgument::Text("X"), literal})))
          << db->m_error();
      EXPECT_EQ(db->getsql("select gyldig_fra_dato from c.valuta", "gyldig_fra_dato", 0),
                HostValue(date));
      EXPECT_EQ(db->getsql(PgQuery("select count(*) as n from ", kValuta,
                                   " where gyldig_fra_dato = ", literal),
                           "n", 0),
                HostValue(int64_t{1}));
      // Each date reuses id 1, so the table is emptied before the next insert.
      testing::TruncateAll(*db);
    }
  }
}

// The text run gives the reference error, with its excerpt removed. The bound batch must then fail
// with exactly that error, twice, and leave no rows.
TEST_F(PostgresStatementsTest, ARefusedStatementUndoesItsBatchWithTheErrorOfItsText) {
  const SqlStatement usd =
      DayRow("18/09/2020", Currency::FromScaled(8954700), "USD", SqlArgument::Integer(100));
  const SqlStatement eur =
      DayRow("18/09/2020", Currency::FromScaled(105000), "EUR", SqlArgument::Integer(1));
  SqlStatement zero_id("update ");
  zero_id << kValuta << " set eurokurs=";
  zero_id << SqlArgument::Amount(Currency::FromScaled(1))
          << " where id=" << SqlArgument::Integer(0);
  struct Case {
    const char* name;
    std::vector<SqlStatement> statements;
  };
  // The cases cover a duplicate eur row inside a run of inserts, a second usd after an update, an
  // impossible date, and a text put where a number goes.
  const Case cases[] = {
      {"a clash in a run of rows", {usd, eur, eur, zero_id}},
      {"a clash after a statement of another kind", {usd, zero_id, eur, usd}},
      {"a date the server cannot read",
       {usd, DayRow("31/02/2020", Currency::FromScaled(1), "DKK", SqlArgument::Integer(1))}},
      {"a text where a number goes",
       {eur, PgQuery("update ", kValuta, " set eurokurs=", SqlArgument::Text("x"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlBatch batch;
    for (const SqlStatement& statement : c.statements) batch.Add(statement);
    EXPECT_FALSE(db_->execute(batch.Text(TableNaming::kSchema)));
    const std::string text_error = WithoutExcerpt(db_->m_error());
    EXPECT_EQ(Rows(), 0);
    for (int round = 0; round < 2; ++round) {  // the second with the shapes prepared
      EXPECT_FALSE(db_->execute(batch));
      EXPECT_EQ(db_->m_error(), text_error);
      EXPECT_EQ(Rows(), 0);
    }
    // Nothing was left open, and the shapes prepared by the refused batch serve the next.
    ASSERT_TRUE(db_->execute(SqlBatch(usd))) << db_->m_error();
    EXPECT_EQ(Rows(), 1);
    testing::TruncateAll(*db_);
  }
}

TEST_F(PostgresStatementsTest, QueriesAnswerAsTheirTexts) {
  // The data includes a quoted apostrophe, upper and lower case "usd", a null rate, an empty code
  // and a code with dots. Bound and text forms must treat them the same.
  ASSERT_TRUE(db_->execute(
      "insert into c.valuta_dag values ('10/12/2026', 4.5, 'AUD', 1), ('10/12/2026', 3.8, 'BGN',"
      " 1), ('11/12/2026', 4.6, 'AUD', 1), ('11/12/2026', 3.9, 'it''s', 1);"
      "insert into c.valuta (id, kode, eurokurs) values (12, 'USD', 895.47), (13, 'usd', null);"
      "insert into m.Landkoder values ('USD', 'US', 'dollar'), ('', 'c..valuta', 'Ø')"));
  std::vector<SqlStatement> queries;
  for (const char* day : {"10/12/2026", "11/12/2026", "12/12/2026"}) {
    const SqlArgument date = SqlArgument::QuotedDate(day, std::nullopt);
    // Equality compares with case, so "aud" finds no row while "AUD" finds one on each of the
    // first two days.
    for (const char* code : {"AUD", "it's", "aud", ""}) {
      queries.push_back(PgQuery("select count(*) as it from ", kValutaDag, " where vdato = ", date)
                        << " and kode = " << SqlArgument::Text(code));
    }
    queries.push_back(
        PgQuery("select count(distinct kode) as it from ", kValutaDag, " where vdato = ", date)
        << " and kode in (" << SqlArgument::Text("AUD") << "," << SqlArgument::Text("BGN") << ","
        << SqlArgument::Text("it's") << ")");
    queries.push_back(
        PgQuery("Select kode,faktor,kurs,vdato from ", kValutaDag, " where vdato = ", date)
        << " order by kode");
  }
  // The % and _ inside these codes must act as LIKE wildcards whether bound or literal.
  for (const char* code : {"USD", "usd", "U%", "_SD", "", "c..valuta"}) {
    queries.push_back(
        PgQuery("select id from ", kValuta, " where kode like ", SqlArgument::Text(code))
        << " order by id");
    queries.push_back(PgQuery("Select landkode, valuta from ", kLandkoder,
                              " where valutakode like ", SqlArgument::Text(code)));
  }
  queries.push_back(SqlStatement("select max(id) as it from ") << kValuta);
  // The second round runs the same shapes again, after they were prepared in the first.
  for (int round = 0; round < 2; ++round) {
    for (const SqlStatement& query : queries) {
      SCOPED_TRACE(query.Text());
      ASSERT_TRUE(db_->RunSql(query, "bound")) << db_->m_error();
      ASSERT_TRUE(db_->RunSql(query.Text(TableNaming::kSchema), "text")) << db_->m_error();
      EXPECT_EQ(db_->getString("bound", '|', '\n'), db_->getString("text", '|', '\n'));
      EXPECT_EQ(db_->Count("bound"), db_->Count("text"));
    }
  }
  // queries[0] is AUD on 10/12/2026, one row. queries[4] is that day's distinct count of AUD, BGN
  // and it's, which is 2, since it's only has a row on 11/12.
  EXPECT_EQ(db_->getsql(queries[0], "it", 0), HostValue(int64_t{1}));
  EXPECT_EQ(db_->getsql(queries[4], "it", 0), HostValue(int64_t{2}));
  // A refused query is refused as its text is.
  const SqlStatement bad =
      PgQuery("select nosuch from ", kValuta, " where kode = ", SqlArgument::Text("X"));
  EXPECT_FALSE(db_->RunSql(bad, "_bad"));
  EXPECT_NE(db_->m_error().find("nosuch"), std::string::npos) << db_->m_error();
  // getsql throws Failure on the same refusal where RunSql only returns false.
  EXPECT_THROW(db_->getsql(bad, "nosuch", 0), Failure);
}

TEST_F(PostgresStatementsTest, ANewSessionPreparesItsStatementsAgain) {
  const SqlStatement count =
      PgQuery("select count(*) as n from ", kValutaDag, " where kode = ", SqlArgument::Text("USD"));
  ASSERT_EQ(db_->getsql(count, "n", -1), HostValue(int64_t{0}));
  // More shapes than a session keeps: it lets them go and prepares them again.
  for (int i = 0; i < 150; ++i) {
    const SqlStatement query =
        PgQuery("select count(*) + " + std::to_string(i) + " as n from c.valuta_dag where kode = ",
                SqlArgument::Text("USD"));
    // Each shape adds its own i to a count of 0, so a wrong statement reused under another shape's
    // name would show as a wrong number.
    ASSERT_EQ(db_->getsql(query, "n", -1), HostValue(int64_t{i})) << db_->m_error();
  }
  ASSERT_EQ(db_->getsql(count, "n", -1), HostValue(int64_t{0}));

  // The session's server process is ended from an admin connection, so the next call finds its
  // connection gone.
  const HostValue pid = db_->getsql("select pg_backend_pid() as pid", "pid", 0);
  testing::RunAdmin(database_->admin_conninfo(),
                    "select pg_terminate_backend(" + std::to_string(*pid.get_if<int64_t>()) + ")");
  const SqlStatement row =
      DayRow("18/09/2020", Currency::FromScaled(1), "USD", SqlArgument::Integer(1));
  // The first call after the loss fails and reports it. The one after it connects again and
  // succeeds.
  EXPECT_FALSE(db_->execute(SqlBatch(row)));
  EXPECT_NE(db_->m_error().find("lost the connection"), std::string::npos) << db_->m_error();
  // The new session has none of the old one's statements.
  ASSERT_TRUE(db_->execute(SqlBatch(row))) << db_->m_error();
  // The count shape, prepared only in the old session, must work in the new one and see the row
  // just stored.
  EXPECT_EQ(db_->getsql(count, "n", -1), HostValue(int64_t{1}));
}

}  // namespace
}  // namespace zelkor
#endif  // ZELKOR_WITH_POSTGRES
