// Built only with the PostgreSQL driver (ZELKOR_WITH_POSTGRES).
#ifdef ZELKOR_WITH_POSTGRES
#include "db/postgres_driver.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include "pg_test_server.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/base/failure.h"
#include "core/register/sql_date.h"
#include "core/util/settings_regional.h"
#include "db/command_database.h"

// These tests need a PostgreSQL server: scripts/test.sh starts one and sets ZELKOR_TEST_PG_URL.
// Without it they are skipped, except the ones that need no server.

namespace zelkor {
namespace {

const char* ServerUrl() { return std::getenv("ZELKOR_TEST_PG_URL"); }

SettingsRegional Profile(std::string_view name) {
  return SettingsRegional(*RegionalSettings::Profile(name));
}

Date DateOn(int year, int month, int day) { return *Date::FromCivil(year, month, day); }

std::string DayRow(std::string_view date, std::string_view rate, std::string_view code,
                   std::string_view factor = "1") {
  return "insert into c.valuta_dag (vdato, kurs, kode, faktor) values ('" + std::string(date) +
         "'," + std::string(rate) + ",'" + std::string(code) + "'," + std::string(factor) + ")";
}

std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// The host's context as far as the date literals ask it.
class DateOrderContext final : public UserContext {
 public:
  DateOrderContext(DatabaseGateway& db, std::string order) : db_(db), order_(std::move(order)) {}
  DatabaseGateway& db() override { return db_; }
  HostValue GetLayout(std::string_view) override { return HostValue(std::string()); }
  HostValue Textdateformat() override { return HostValue(order_); }

 private:
  DatabaseGateway& db_;
  std::string order_;
};

class PostgresGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerUrl()) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
    database_.emplace(ServerUrl());
    db_ = Open("dmy", regional_);
  }

  std::unique_ptr<CommandDatabase> Open(std::string_view order, const Regional& regional) {
    auto db = std::make_unique<CommandDatabase>(
        std::make_unique<PostgresDriver>(database_->conninfo(), order), regional);
    EXPECT_TRUE(db->EnsureSchema()) << db->m_error();
    return db;
  }

  int64_t Rows(std::string_view from_where) {
    const HostValue n =
        db_->getsql("select count(*) as n from " + std::string(from_where), "n", -1);
    return *n.get_if<int64_t>();
  }

  SettingsRegional regional_ = Profile("nb-NO");
  std::optional<testing::PostgresScratchDatabase> database_;
  std::unique_ptr<CommandDatabase> db_;
};

TEST_F(PostgresGatewayTest, ExecuteIsAllOrNothing) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    int64_t rows;
    const char* error_part;  // in m_error when refused
  };
  const std::string usd = DayRow("2020-09-18", "895.47", "USD", "100");
  const std::string eur = DayRow("2020-09-18", "10.5", "EUR");
  const std::string sek = DayRow("2020-09-18", "8.9475", "SEK", "100");
  const Case cases[] = {
      {"every statement runs", usd + ";" + eur + ";" + sek, true, 3, ""},
      {"a trailing ;", usd + ";", true, 1, ""},
      {"unique clash in the middle", usd + ";" + eur + ";" + usd + ";" + sek, false, 0,
       "valuta_dag_vdato_kode_key"},
      {"syntax error last", usd + ";" + eur + ";insert into c.valuta_dag values (", false, 0,
       "syntax error"},
      {"null rate", eur + ";" + DayRow("2020-09-18", "null", "NOK"), false, 0, "null value"},
      {"a begin of its own", "begin;" + usd + ";" + eur + ";" + usd, false, 0, "duplicate key"},
      {"a date the server cannot read", usd + ";" + DayRow("31/02/2020", "1", "DKK"), false, 0,
       "out of range"},
      {"a closing line comment", usd + ";" + eur + " -- the end", true, 2, ""},
      {"rows of other lengths and columns",
       usd + ";insert into c.valuta_dag (kode, vdato, kurs, faktor) values ('GBP', "
             "'2020-09-18', 11.5, 1);insert into c.valuta_dag values ('2020-09-18', 1, 'X')",
       false, 0, "null value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db_->execute(c.text), c.accepted) << db_->m_error();
    EXPECT_EQ(Rows("c.valuta_dag"), c.rows);
    if (!c.accepted) {
      EXPECT_NE(db_->m_error().find(c.error_part), std::string::npos) << db_->m_error();
    }
    // The refused text left no transaction open: the next one is written.
    EXPECT_TRUE(db_->execute(DayRow("2020-09-19", "1", "ZZZ"))) << db_->m_error();
    EXPECT_EQ(Rows("c.valuta_dag where kode = 'ZZZ'"), 1);
    testing::TruncateAll(*db_);
  }
}

TEST_F(PostgresGatewayTest, BatchedInsertsStoreWhatSingleInsertsStore) {
  // A text of many inserts: what it stores and the error of a refused row must be those of the
  // statements one by one.
  std::vector<std::string> statements;
  for (int i = 0; i < 260; ++i) {
    const std::string day = "2020-09-" + std::to_string(10 + i % 15);
    const std::string code = "C" + std::to_string(i);
    switch (i % 4) {
      case 0:
        statements.push_back(DayRow(day, "8.9876", code));
        break;
      case 1:
        statements.push_back(DayRow(day, "-1.5e-3", "it''s " + code, "+100"));
        break;
      case 2:
        statements.push_back("INSERT INTO c.valuta_dag(kode,vdato,kurs,faktor)VALUES('" + code +
                             "','" + day + "',007,1)");
        break;
      default:
        statements.push_back(DayRow(day, "99999999999999.99995", code, "0.00005"));
    }
  }
  const char* dump = "select vdato, kurs, kode, faktor from c.valuta_dag order by kode, vdato";
  std::string batch;
  for (const std::string& statement : statements) batch += statement + ";";
  ASSERT_TRUE(db_->execute(batch)) << db_->m_error();
  ASSERT_TRUE(db_->RunSql(dump, "batched"));
  const std::string batched = db_->getString("batched", '|', '\n');
  testing::TruncateAll(*db_);
  for (const std::string& statement : statements) ASSERT_TRUE(db_->execute(statement));
  ASSERT_TRUE(db_->RunSql(dump, "single"));
  EXPECT_EQ(db_->getString("single", '|', '\n'), batched);

  // A clash deep in a batch names the row's key, as the single statement does.
  EXPECT_FALSE(db_->execute(statements[200]));
  const std::string single_error = db_->m_error();
  testing::TruncateAll(*db_);
  EXPECT_FALSE(db_->execute(batch + statements[200]));
  EXPECT_EQ(db_->m_error(), single_error);
  EXPECT_EQ(Rows("c.valuta_dag"), 0);
}

TEST_F(PostgresGatewayTest, RecordSetsAreHeldByName) {
  ASSERT_TRUE(
      db_->execute("insert into m.Landkoder values ('EUR','FR','Euro'),('EUR','DE','Euro'),"
                   "('USD','US','Amerikanske dollar'),('XAU',null,'Gull')"));
  const std::string query = "Select landkode, valuta from m.Landkoder where valutakode like '";
  ASSERT_TRUE(db_->RunSql(query + "EUR' order by landkode", "_x"));
  ASSERT_TRUE(db_->RunSql(query + "USD'", "_y"));
  ASSERT_TRUE(db_->RunSql(query + "NOK'", "_none"));
  ASSERT_TRUE(db_->RunSql(query + "XAU'", "_null"));

  EXPECT_EQ(db_->Count("_x"), 2);
  EXPECT_EQ(db_->Count("_y"), 1);
  EXPECT_EQ(db_->Count("_none"), 0);
  EXPECT_EQ(db_->getfield("LandKode", "_x", ""), HostValue("DE"));  // first row, any case
  EXPECT_EQ(db_->getfield("valuta", "_y", ""), HostValue("Amerikanske dollar"));
  EXPECT_EQ(db_->getfield("landkode", "_none", "def"), HostValue("def"));
  EXPECT_EQ(db_->getfield("landkode", "_null", "def"), HostValue("def"));
  EXPECT_THROW(db_->getfield("kode", "_y", ""), Failure);

  // Opening a name again replaces its rows; closing one leaves the others.
  ASSERT_TRUE(db_->RunSql(query + "XAU'", "_y"));
  EXPECT_EQ(db_->getfield("valuta", "_y", ""), HostValue("Gull"));
  db_->CloseRS("_x");
  EXPECT_THROW(db_->Count("_x"), Failure);
  EXPECT_EQ(db_->Count("_y"), 1);

  EXPECT_FALSE(db_->RunSql("select nosuchcolumn from m.Landkoder", "_bad"));
  EXPECT_NE(db_->m_error().find("nosuchcolumn"), std::string::npos) << db_->m_error();
  // libpq writes the statement and a caret on lines of their own: the host's texts are lines.
  EXPECT_EQ(db_->m_error().find_first_of("\r\n"), std::string::npos) << db_->m_error();
  EXPECT_NE(db_->m_error().find("LINE 1: select nosuchcolumn"), std::string::npos);
  EXPECT_THROW(db_->Count("_bad"), Failure);
}

TEST_F(PostgresGatewayTest, GetsqlGivesTypedValuesOrTheDefault) {
  EXPECT_EQ(db_->getsql("select max(id) as it from c.valuta", "it", 0), HostValue(0));
  ASSERT_TRUE(db_->execute(
      "insert into c.valuta (id, kode, eurokurs, omregningsenhet, gyldig_fra_dato, landkode) "
      "values (12, 'USD', 895.47, 100, '18/09/2020', null)"));
  struct Case {
    const char* query;
    const char* field;
    HostValue expected;
  };
  const Case cases[] = {
      {"select max(id) as it from c.valuta", "IT", HostValue(int64_t{12})},
      {"select eurokurs from c.valuta", "eurokurs", HostValue(*Currency::ParseDecimal("895.47"))},
      {"select omregningsenhet from c.valuta", "omregningsenhet",
       HostValue(*Currency::FromWhole(100))},
      {"select gyldig_fra_dato from c.valuta", "gyldig_fra_dato", HostValue(DateOn(2020, 9, 18))},
      {"select kode from c.valuta", "kode", HostValue("USD")},
      {"select landkode from c.valuta", "landkode", HostValue("default")},
      {"select kode from c.valuta where id = 13", "kode", HostValue("default")},
      {"select timestamp '2020-09-18 14:30:15' as t", "t",
       HostValue(DateOn(2020, 9, 18).WithTime(14, 30, 15))},
      {"select 1e30::numeric as big", "big", HostValue(1e30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(db_->getsql(c.query, c.field, "default"), c.expected);
  }
  try {
    db_->getsql("select id from c.nosuchtable", "id", 0);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kDatabase);
    EXPECT_NE(failure.description().find("nosuchtable"), std::string::npos);
  }
  EXPECT_THROW(db_->getsql("select id from c.valuta", "kode", 0), Failure);
}

// The import reads the newest day back as text and converts it with the regional settings.
TEST_F(PostgresGatewayTest, GetStringReadsBackWithTheRegionalConversion) {
  ASSERT_TRUE(db_->execute(DayRow("2020-09-18", "895.47", "USD", "100") + ";" +
                           DayRow("2020-09-18", "10.5", "EUR") + ";" +
                           DayRow("2020-09-17", "8.9475", "SEK", "100")));
  const std::string query =
      "select vdato, kode, kurs, faktor, null as nothing from c.valuta_dag order by kode";
  for (const char* profile : {"nb-NO", "da-DK", "en-US", "iso"}) {
    SCOPED_TRACE(profile);
    const SettingsRegional regional = Profile(profile);
    auto db = Open("dmy", regional);
    ASSERT_TRUE(db->RunSql(query, "_Getstuff"));
    const std::string text = db->getString("_Getstuff", '\t', '\r');
    if (std::string_view(profile) == "nb-NO") {
      EXPECT_EQ(text,
                "18.09.2020\tEUR\t10,5\t1\t\r17.09.2020\tSEK\t8,9475\t100\t\r"
                "18.09.2020\tUSD\t895,47\t100\t\r");
    }
    std::vector<std::string> rows = SplitFields(text, '\r');
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back(), "");
    const Date dates[] = {DateOn(2020, 9, 18), DateOn(2020, 9, 17), DateOn(2020, 9, 18)};
    const char* rates[] = {"10.5", "8.9475", "895.47"};
    for (size_t r = 0; r < 3; ++r) {
      const std::vector<std::string> fields = SplitFields(rows[r], '\t');
      ASSERT_EQ(fields.size(), 5u) << rows[r];
      EXPECT_EQ(regional.TextToDate(fields[0]), dates[r]) << fields[0];
      EXPECT_EQ(regional.TextToCurrency(fields[2]), Currency::ParseDecimal(rates[r])) << fields[2];
      EXPECT_EQ(fields[4], "");
    }
  }
}

// The register statements carry dates as literals in the host's order, written by SqlDate.
TEST_F(PostgresGatewayTest, DateLiteralsOfEachOrderRoundTrip) {
  const Date dates[] = {DateOn(2021, 3, 5), DateOn(2020, 9, 18), DateOn(1999, 12, 31)};
  for (const char* order : {"dmy", "mdy", "ymd", "YMD", "d/m/y"}) {
    for (const char* profile : {"nb-NO", "iso", "en-US", "da-DK"}) {
      SCOPED_TRACE(std::string(order) + " " + profile);
      const SettingsRegional regional = Profile(profile);
      auto db = Open(order, regional);
      DateOrderContext context(*db, order);
      for (const Date date : dates) {
        const std::string literal = db->dateQualifier() +
                                    SqlDate(HostValue(date), &context, regional) +
                                    db->dateQualifier();
        SCOPED_TRACE(literal);
        ASSERT_TRUE(db->execute(
            "insert into c.valuta (id, kode, gyldig_fra_dato) values (1, 'X', " + literal + ")"))
            << db->m_error();
        EXPECT_EQ(db->getsql("select gyldig_fra_dato from c.valuta", "gyldig_fra_dato", 0),
                  HostValue(date));
        EXPECT_EQ(
            db->getsql("select count(*) as n from c.valuta where gyldig_fra_dato = " + literal, "n",
                       0),
            HostValue(int64_t{1}));
        testing::TruncateAll(*db);
      }
    }
  }
}

TEST_F(PostgresGatewayTest, RegisterStatementsOfTheFeedsRun) {
  // The statements as the register update writes them, with its mix of letter cases.
  ASSERT_TRUE(db_->execute(
      "insert into c.valuta (id, kode, eurokurs, eurokjopskurs, eurokalkkurs, omregningsenhet, "
      "sist_oppdatert, gyldig_fra_dato,LandKode,Beskrivelse) values (13,'USD',895.47,895.47,"
      "895.47,100,'21/09/2020','18/09/2020','US','Amerikanske dollar')"))
      << db_->m_error();
  ASSERT_TRUE(db_->execute(
      "update c.valuta set eurokurs=8.9475, eurokjopskurs=8.9475, eurokalkkurs=8.9475, "
      "omregningsenhet=100, gyldig_fra_dato = '22/09/2020', Sist_oppdatert = '23/09/2020',"
      "landkode='UM',beskrivelse='Dollar – «USA»' where id=13"))
      << db_->m_error();
  EXPECT_EQ(
      db_->getsql("select eurokalkkurs from c.valuta where kode like 'USD'", "eurokalkkurs", 0),
      HostValue(*Currency::ParseDecimal("8.9475")));
  EXPECT_EQ(db_->getsql("select sist_oppdatert from c.valuta", "Sist_oppdatert", 0),
            HostValue(DateOn(2020, 9, 23)));
  EXPECT_EQ(db_->getsql("select Beskrivelse from c.valuta", "beskrivelse", ""),
            HostValue("Dollar – «USA»"));

  // Creating the tables again keeps what they hold.
  EXPECT_TRUE(db_->EnsureSchema()) << db_->m_error();
  EXPECT_EQ(Rows("c.valuta"), 1);
}

TEST_F(PostgresGatewayTest, ReadOnlySessionReadsTypedRowsAndRefusesWrites) {
  ASSERT_TRUE(db_->execute(DayRow("18/09/2020", "895.47", "USD", "100"))) << db_->m_error();
  CommandDatabase reader(
      std::make_unique<PostgresDriver>(database_->conninfo(), "dmy",
                                       DatabaseSettings{.access = DatabaseAccess::kReadOnly}),
      regional_);
  const RecordSet rows = reader.Select("select vdato, kurs, kode from c.valuta_dag");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], HostValue(DateOn(2020, 9, 18)));
  EXPECT_EQ(rows.rows[0][1], HostValue(*Currency::ParseDecimal("895.47")));
  EXPECT_FALSE(reader.execute(DayRow("19/09/2020", "1", "EUR")));
  EXPECT_NE(reader.m_error().find("read-only transaction"), std::string::npos) << reader.m_error();
  EXPECT_EQ(Rows("c.valuta_dag"), 1);
}

TEST(PostgresGatewayOrder, YdmIsRefusedBeforeConnecting) {
  const SettingsRegional regional = Profile("nb-NO");
  try {
    CommandDatabase db(std::make_unique<PostgresDriver>("host=127.0.0.1 port=1", "YDM"), regional);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kInvalidArg);
    EXPECT_NE(failure.description().find("ydm"), std::string::npos);
  }
}

TEST(PostgresGatewayRedaction, PasswordsAreLeftOut) {
  struct Case {
    const char* conninfo;
    const char* redacted;
  };
  const Case cases[] = {
      {"postgresql://zelkor:s3cret@127.0.0.1:5432/db", "postgresql://zelkor@127.0.0.1:5432/db"},
      {"postgres://u:p%40ss@h/db?sslmode=disable&password=x&application_name=z",
       "postgres://u@h/db?sslmode=disable&application_name=z"},
      {"postgresql://h/db?password=x&user=u", "postgresql://h/db?user=u"},
      {"postgresql://u@h/db?pass%77ord=x", "postgresql://u@h/db"},
      {"postgresql://u:pw?x@h/db", "postgresql://u@h/db"},
      {"postgresql://h:5432,h2:5433/db", "postgresql://h:5432,h2:5433/db"},
      {"postgresql://", "postgresql://"},
      {"host=h password=s3cret dbname=d", "host=h dbname=d"},
      {"host=h password = 'se cr\\'et' dbname=d", "host=h dbname=d"},
      {"password=a\\ b host=h", "host=h"},
      {"host=h password='unterminated dbname=d", "host=h ..."},
      {"host=h passwordonly", "host=h ..."},
      // Texts libpq refuses are shown in the reason; what the user meant as a password is not.
      {"host=h Password=s3cret dbname=d", "host=h dbname=d"},
      {"postgresql://u@h/db?PASSWORD=s3cret&sslmode=disable",
       "postgresql://u@h/db?sslmode=disable"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedactedConnectionText(c.conninfo), c.redacted) << c.conninfo;
  }
}

TEST(PostgresGatewayRedaction, ConnectFailureShowsNoPassword) {
  const SettingsRegional regional = Profile("nb-NO");
  struct Case {
    const char* conninfo;
    int32_t code;
    const char* shown;
  };
  // Nothing listens on port 1 of the loopback address.
  const Case cases[] = {
      {"postgresql://zelkor:s3cretpw@127.0.0.1:1/zelkor_test", codes::kDatabase,
       "postgresql://zelkor@127.0.0.1:1/zelkor_test"},
      {"host=127.0.0.1 port=1 user=zelkor password=s3cretpw dbname=x", codes::kDatabase,
       "host=127.0.0.1 port=1 user=zelkor dbname=x"},
      {"postgresql://zelkor:s3cretpw@127.0.0.1:1/x?password=s3cretpw", codes::kDatabase,
       "postgresql://zelkor@127.0.0.1:1/x"},
      // libpq's reason for refusing this one quotes the password part.
      {"postgresql://zelkor:s3cretpw%zz@127.0.0.1:1/x", codes::kInvalidArg,
       "postgresql://zelkor@127.0.0.1:1/x"},
      {"host=127.0.0.1 port=1 password='s3cretpw", codes::kInvalidArg, "host=127.0.0.1 port=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    try {
      CommandDatabase db(std::make_unique<PostgresDriver>(c.conninfo, "dmy"), regional);
      ADD_FAILURE() << "connected";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), c.code);
      EXPECT_EQ(failure.description().find("s3cret"), std::string::npos) << failure.description();
      EXPECT_NE(failure.description().find(c.shown), std::string::npos) << failure.description();
    }
  }
}

TEST(PostgresGatewayServer, StoppedMidRunGivesAClearErrorAndWorksAfterRestart) {
  if (!ServerUrl()) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
  testing::PrivateServer server;
  ASSERT_FALSE(server.url().empty());
  const SettingsRegional regional = Profile("nb-NO");
  CommandDatabase db(std::make_unique<PostgresDriver>(server.url(), "dmy"), regional);
  EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
  ASSERT_TRUE(db.execute(DayRow("18/09/2020", "895.47", "USD", "100")));
  ASSERT_TRUE(db.RunSql("select kode from c.valuta_dag", "_x"));

  ASSERT_TRUE(server.Run("halt"));
  const std::string shown = RedactedConnectionText(server.url());
  EXPECT_FALSE(db.execute(DayRow("18/09/2020", "10.5", "EUR")));
  EXPECT_NE(db.m_error().find("lost the connection"), std::string::npos) << db.m_error();
  EXPECT_NE(db.m_error().find(shown), std::string::npos) << db.m_error();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      db.getsql("select count(*) as n from c.valuta_dag", "n", 0);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code(), codes::kDatabase);
      EXPECT_NE(failure.description().find("lost the connection"), std::string::npos)
          << failure.description();
    }
    EXPECT_THROW(db.RunSql("select kode from c.valuta_dag", "_y"), Failure);
  }
  EXPECT_EQ(db.Count("_x"), 1);  // what was read before stays readable

  ASSERT_TRUE(server.Run("resume"));
  EXPECT_TRUE(db.execute(DayRow("18/09/2020", "10.5", "EUR"))) << db.m_error();
  EXPECT_EQ(db.getsql("select count(*) as n from c.valuta_dag", "n", 0), HostValue(int64_t{2}));
  // The new session reads the host's date order again.
  EXPECT_EQ(db.getsql("select vdato from c.valuta_dag where kode = 'EUR'", "vdato", 0),
            HostValue(DateOn(2020, 9, 18)));
}

}  // namespace
}  // namespace zelkor
#endif  // ZELKOR_WITH_POSTGRES
