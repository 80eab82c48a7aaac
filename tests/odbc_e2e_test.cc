// The command on databases it reaches through ODBC drivers: a MariaDB server (the one
// scripts/test.sh starts), the test PostgreSQL server through its ODBC driver, and an SQLite
// file through the SQLite3 driver. Each imports what the embedded database does, reads only
// where it should, serializes overlapping runs and never shows a password.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_context.h"
#include "command_process.h"
#include "core/util/convert.h"
#include "core/util/settings_regional.h"
#include "db/odbc_diagnostics.h"
#include "host_databases.h"
#include "own_names.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

class OdbcCommandTest : public ::testing::TestWithParam<std::string> {
 protected:
  OdbcCommandTest()
      : dir_(fs::temp_directory_path() /
             ("zelkor-odbc-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HttpServer::Response nok;
    nok.body = NorwegianAnswer({2024, 9, 18}, {2026, 9, 18});
    server_.Route("/api/data/EXR/B..NOK.SP", nok);
    HttpServer::Response dk;
    dk.body = DanishXml(20);
    server_.Route("/valuta.xml", dk);
  }
  ~OdbcCommandTest() override { fs::remove_all(dir_); }

  void SetUp() override {
    const std::string& kind = GetParam();
    if (kind == "mariadb") {
      const char* text = NonEmptyEnv("ZELKOR_TEST_ODBC_MARIADB");
      if (!text) GTEST_SKIP() << "ZELKOR_TEST_ODBC_MARIADB is not set";
      db_ = std::string("odbc:") + text;
      // The host's databases c and m are the server's: each test starts without them.
      Run({"drop database if exists c", "drop database if exists m"});
    } else if (kind == "postgres") {
      const char* text = NonEmptyEnv("ZELKOR_TEST_ODBC_POSTGRES");
      const char* url = NonEmptyEnv("ZELKOR_TEST_PG_URL");
      if (!text || !url) GTEST_SKIP() << "ZELKOR_TEST_ODBC_POSTGRES is not set";
      db_ = "odbc:" + OdbcPostgresText(scratch_.emplace(url).name());
    } else {
      db_ = "odbc:DRIVER={SQLite3};Database=" + (dir_ / "rates.db").string();
    }
  }

  void Run(const std::vector<std::string>& statements) { RunStatements(db_, statements); }
  // The count the query, in the host's names, answers as "it".
  int64_t Count(const std::string& db, const std::string& query) {
    auto gateway = cli::OpenDatabase(db, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    const HostValue n = gateway->getsql(InOwnNames(query, gateway->dialect().naming), "it", -1);
    if (const int64_t* whole = n.get_if<int64_t>()) return *whole;
    if (const Currency* amount = n.get_if<Currency>()) return amount->scaled() / Currency::kScale;
    ADD_FAILURE() << "no count from " << query;
    return -1;
  }
  int64_t Rows(const std::string& db) {
    return Count(db, "select count(*) as it from c..valuta_dag");
  }
  // The daily table one row a line, amounts in ten-thousandths and days as serials, so that
  // databases that keep them in other types compare.
  std::string Table(const std::string& db) {
    auto gateway = cli::OpenDatabase(db, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    const RecordSet set = gateway->Select(SqlStatement("select vdato, kode, kurs, faktor from ")
                                          << kValutaDag << " order by kode, vdato");
    std::string out;
    for (const std::vector<HostValue>& row : set.rows) {
      const Date* day = row[0].get_if<Date>();
      const std::string* text = row[0].get_if<std::string>();
      out += day ? IsoDate(day->Civil()) : text ? text->substr(0, 10) : "?";
      out += "|" + *row[1].get_if<std::string>();
      for (int column : {2, 3}) {
        const HostValue& v = row[column];
        int64_t scaled = -1;
        if (const Currency* c = v.get_if<Currency>()) scaled = c->scaled();
        if (const int64_t* w = v.get_if<int64_t>()) scaled = *w * Currency::kScale;
        if (const double* d = v.get_if<double>()) scaled = Currency::FromDouble(*d)->scaled();
        // SQLite's driver reads a column declared decimal(19,4) as text.
        if (const std::string* t = v.get_if<std::string>()) {
          const std::optional<Currency> amount = Currency::ParseDecimal(*t);
          scaled = amount ? amount->scaled() : -2;
        }
        out += "|" + std::to_string(scaled);
      }
      out += "\n";
    }
    return out;
  }

  // The lines of a text, sorted: the servers order texts by their own collations.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::vector<std::string> Feed(const std::string& feed, const std::vector<std::string>& dbs,
                                const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments =
        feed == "nok"
            ? std::vector<std::string>{"nok", "--no-progress", "--source", server_.Url("")}
            : std::vector<std::string>{"dk", "--no-progress", "--source",
                                       server_.Url("/valuta.xml")};
    for (const std::string& db : dbs) arguments.insert(arguments.end(), {"--db", db});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // Runs the command to its end: its exit code, its output in *out.
  int Exit(const std::vector<std::string>& arguments, std::string* out = nullptr) {
    return ExitCodeOf(arguments, dir_ / "out.txt", out);
  }
  static std::string WithoutAddress(std::string text, const std::string& db) {
    const std::string shown = cli::DisplayUrl(db);
    for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at))
      text.replace(at, shown.size(), "DB");
    return text;
  }
  std::string Reference() const { return "sqlite:" + (dir_ / "reference.db").string(); }

  const SettingsRegional regional_{*RegionalSettings::Profile("iso")};
  fs::path dir_;
  HttpServer server_;
  std::optional<PostgresScratchDatabase> scratch_;
  std::string db_;
};

TEST_P(OdbcCommandTest, ImportsWhatTheEmbeddedDatabaseDoesThenNothingNew) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  ASSERT_EQ(Exit(Feed("nok", {db_, Reference()}), &out), 0) << out;
  const int64_t rows = Rows(db_);
  EXPECT_GT(rows, 10000);
  EXPECT_EQ(Table(db_), Table(Reference()));
  ASSERT_EQ(Exit(Feed("nok", {db_}), &out), 0) << out;
  EXPECT_NE(out.find(" 0 rows written"), std::string::npos) << out;
  EXPECT_EQ(Rows(db_), rows);

  for (int run = 0; run < 2; ++run) ASSERT_EQ(Exit(Feed("dk", {db_, Reference()}), &out), 0) << out;
  EXPECT_EQ(Table(db_), Table(Reference()));
  EXPECT_EQ(Count(db_, "select count(*) as it from c..valuta"),
            Count(Reference(), "select count(*) as it from c..valuta"));
}

TEST_P(OdbcCommandTest, StatusChecksReportAndDryRunReadWhatTheEmbeddedDatabaseReads) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  // A dry run writes nothing, not even into empty tables.
  ASSERT_EQ(Exit(Feed("nok", {db_}, {"--dry-run"}), &out), 0) << out;
  EXPECT_EQ(Rows(db_), 0);
  ASSERT_EQ(Exit(Feed("nok", {db_, Reference()}), &out), 0) << out;
  for (const std::vector<std::string>& reader :
       {std::vector<std::string>{"status"}, std::vector<std::string>{"status", "--check"}}) {
    std::string here, there;
    std::vector<std::string> on_odbc = reader, on_sqlite = reader;
    on_odbc.insert(on_odbc.end(), {"--db", db_});
    on_sqlite.insert(on_sqlite.end(), {"--db", Reference()});
    const int code = Exit(on_odbc, &here);
    EXPECT_EQ(code, Exit(on_sqlite, &there)) << here << there;
    // The findings are the same; only the address that heads them differs.
    EXPECT_EQ(WithoutAddress(here, db_), WithoutAddress(there, Reference())) << reader.back();
  }
  EXPECT_EQ(Exit({"report", "--db", db_, "--html", (dir_ / "report.html").string()}, &out), 0)
      << out;
  EXPECT_TRUE(fs::exists(dir_ / "report.html"));
}

TEST_P(OdbcCommandTest, FourRunsAtOnceOnTablesWithoutAUniqueKeyStoreEachDayOnce) {
  if (GetParam() == "mariadb")
    Run({"create database c character set utf8mb4", "create database m character set utf8mb4"});
  if (GetParam() == "postgres") Run({"create schema c", "create schema m"});
  Run(kTablesWithoutKey);
  std::string out;
  ASSERT_EQ(Exit(Feed("nok", {Reference()}), &out), 0) << out;
  std::list<Command> runs;
  for (int k = 0; k < 4; ++k)
    runs.emplace_back(Feed("nok", {db_}), dir_ / ("run" + std::to_string(k)));
  int k = 0;
  for (const Command& run : runs)
    EXPECT_EQ(run.Wait(), 0) << ReadAll(dir_ / ("run" + std::to_string(k++)));
  EXPECT_EQ(Count(db_,
                  "select count(*) as it from (select vdato, kode from c..valuta_dag"
                  " group by vdato, kode having count(*) > 1) twice"),
            0);
  EXPECT_EQ(Table(db_), Table(Reference()));
}

TEST_P(OdbcCommandTest, HostileCodesAreStoredAsTheEmbeddedDatabaseStoresThem) {
  // Codes and names the feed may send: a quote, a statement separator, non-ASCII text.
  HttpServer::Response dk;
  dk.body = DanishXml(5, {.codes = {"USD", "EUR", "GBP", "SEK"}});
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"currency=\"USD\"", "currency=\"O'K\""},
        {"currency=\"EUR\"", "currency=\"A;B\""},
        {"currency=\"GBP\"", "currency=\"\xC3\x89\xE2\x82\xAC\""},
        {"currency=\"SEK\"", "currency=\"Z')--\""}}) {
    for (size_t at = dk.body.find(from); at != std::string::npos; at = dk.body.find(from, at))
      dk.body.replace(at, from.size(), to);
  }
  server_.Route("/hostile.xml", dk);
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  std::vector<std::string> arguments = {
      "dk", "--no-progress", "--source", server_.Url("/hostile.xml"), "--db",
      db_,  "--db",          Reference()};
  ASSERT_EQ(Exit(arguments, &out), 0) << out;
  EXPECT_EQ(Table(db_), Table(Reference()));
  EXPECT_NE(Table(db_).find("|O'K|"), std::string::npos) << Table(db_);
  const std::string codes = "select count(*) as it from c..valuta where kode in ('O''K', 'A;B')";
  EXPECT_EQ(Count(db_, codes), Count(Reference(), codes));
}

// A year and a half of the XML file in one run: sixteen thousand executes, more than a server
// keeps savepoints' locks for in one transaction (PostgreSQL's lock table holds some thousands).
TEST_P(OdbcCommandTest, ARunOfSixteenThousandRatesStoresThemAll) {
  HttpServer::Response dk;
  dk.body = DanishXml(540);
  server_.Route("/long.xml", dk);
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  ASSERT_EQ(Exit({"dk", "--no-progress", "--source", server_.Url("/long.xml"), "--db", db_, "--db",
                  Reference()},
                 &out),
            0)
      << out;
  EXPECT_GT(Rows(db_), 16000);
  EXPECT_EQ(Table(db_), Table(Reference()));
}

// Arguments go to the server as typed parameters: texts no quoting could break, amounts as
// exact decimals (no double holds these digits), dates as dates even where their text is in no
// order the server reads, null as null.
TEST_P(OdbcCommandTest, ArgumentsAreStoredAsTheirTypes) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  struct Row {
    const char* day_text;
    CivilDate day;
    int64_t rate;  // ten-thousandths
    const char* code;
  };
  const Row rows[] = {
      {"2026-12-10", {2026, 12, 10}, 99999999999999999, "O'K\\"},
      {"2026-12-11", {2026, 12, 11}, -1, "\\';--\"x"},
      {"2026-12-12", {2026, 12, 12}, 123456789, "\xC3\x86\xC3\xB8\xE2\x82\xAC\xF0\x9D\x84\x9E"},
      {"13.12.2026", {2026, 12, 13}, 1, "DMY"},
  };
  auto db = cli::OpenDatabase(db_, regional_, "ymd");
  auto reference = cli::OpenDatabase(Reference(), regional_, "ymd");
  ASSERT_EQ(Exit({"init", "-q", "--db", Reference()}, &out), 0) << out;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const std::optional<Date> day = Date::FromCivil(row.day.year, row.day.month, row.day.day);
    const SqlStatement insert =
        SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                {SqlArgument::QuotedDate(row.day_text, day),
                                 SqlArgument::Amount(Currency::FromScaled(row.rate)),
                                 SqlArgument::Text(row.code), SqlArgument::Integer(100)});
    ASSERT_TRUE(db->execute(SqlBatch(insert))) << db->m_error();
    // Found again by a query of the same arguments.
    SqlStatement count("select count(*) as it from ");
    count << kValutaDag << " where vdato = " << SqlArgument::QuotedDate(row.day_text, day)
          << " and kode = " << SqlArgument::Text(row.code);
    EXPECT_EQ(WholeNumberOf(db->getsql(count, "it", -1), regional_), 1);
    const std::string line =
        IsoDate(row.day) + "|" + row.code + "|" + std::to_string(row.rate) + "|1000000";
    // The embedded database reads a date's text, and refuses one in another order.
    // SQLite keeps a decimal as a real, through its driver as in its embedded database.
    if (row.day_text != IsoDate(row.day) || GetParam() != "sqlite") expected.push_back(line);
    if (row.day_text == IsoDate(row.day)) {
      ASSERT_TRUE(reference->execute(SqlBatch(insert))) << reference->m_error();
    }
  }
  if (GetParam() == "sqlite") {
    for (const std::string& line : Lines(Table(Reference()))) expected.push_back(line);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Lines(Table(db_)), expected);

  // Null as null, into a number and a date column.
  ASSERT_TRUE(db->execute(
      SqlBatch(SqlStatement::InsertRow(kValuta, "id, kode, eurokurs, sist_oppdatert",
                                       {SqlArgument::Integer(7), SqlArgument::Text("NUL"),
                                        SqlArgument::Null(), SqlArgument::Null()}))))
      << db->m_error();
  const RecordSet set = db->Select(SqlStatement("select eurokurs, sist_oppdatert from ")
                                   << kValuta << " where id = 7");
  ASSERT_EQ(set.rows.size(), 1u);
  EXPECT_TRUE(set.rows[0][0].is_null());
  EXPECT_TRUE(set.rows[0][1].is_null());
}

// In a run, a refused statement takes nothing of what the run wrote before it, and the run goes
// on: each driver's way (a savepoint, or the server's own undoing of the one statement).
TEST_P(OdbcCommandTest, ARefusedStatementInARunKeepsTheRowsBeforeIt) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  const auto insert = [](int day, const char* code) {
    const Date date = *Date::FromCivil(2026, 12, day);
    return SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                   {SqlArgument::QuotedDate(IsoDate(date.Civil()), date),
                                    SqlArgument::Amount(Currency::FromScaled(15000)),
                                    SqlArgument::Text(code), SqlArgument::Integer(1)});
  };
  auto db = cli::OpenDatabase(db_, regional_, "ymd");
  ASSERT_TRUE(db->BeginRun()) << db->m_error();
  ASSERT_TRUE(db->execute(SqlBatch(insert(1, "USD")))) << db->m_error();
  SqlBatch two;
  two.Add(insert(2, "USD"));
  two.Add(insert(2, "EUR"));
  ASSERT_TRUE(db->execute(two)) << db->m_error();
  // The same day and code again: the table's unique key refuses it, alone and in a batch.
  EXPECT_FALSE(db->execute(SqlBatch(insert(1, "USD"))));
  EXPECT_NE(db->m_error(), "");
  SqlBatch refused;
  refused.Add(insert(3, "USD"));
  refused.Add(insert(2, "EUR"));
  EXPECT_FALSE(db->execute(refused));
  EXPECT_FALSE(db->RunLost());
  ASSERT_TRUE(db->execute(SqlBatch(insert(4, "USD")))) << db->m_error();
  EXPECT_TRUE(db->CommitRun()) << db->m_error();
  db.reset();
  EXPECT_EQ(Rows(db_), 4);
  EXPECT_EQ(Count(db_,
                  "select count(*) as it from c..valuta_dag where kurs = 1.5 and faktor = 1"
                  " and vdato in ('2026-12-01', '2026-12-02', '2026-12-04')"),
            4);
}

// A connection the server ends in a run, between two executes of one prepared statement: the
// run is lost and says so, and nothing of it is kept.
// The run ends with its connection. On PostgreSQL each execute was committed: the rows before
// stay; elsewhere the run's one transaction goes, and with it every row of the run.
TEST_P(OdbcCommandTest, AConnectionEndedInARunEndsTheRun) {
  if (GetParam() == "sqlite") GTEST_SKIP() << "an SQLite file has no connection to end";
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  const auto insert = [](const char* code) {
    const Date day = *Date::FromCivil(2026, 12, 1);
    return SqlBatch(SqlStatement::InsertRow(
        kValutaDag, "vdato, kurs, kode, faktor",
        {SqlArgument::QuotedDate("2026-12-01", day), SqlArgument::Amount(Currency::FromScaled(1)),
         SqlArgument::Text(code), SqlArgument::Integer(1)}));
  };
  const bool maria = GetParam() == "mariadb";
  auto db = cli::OpenDatabase(db_, regional_, "ymd");
  const int64_t session = WholeNumberOf(
      db->getsql(maria ? "select connection_id() as it" : "select pg_backend_pid() as it", "it", 0),
      regional_);
  ASSERT_TRUE(db->BeginRun()) << db->m_error();
  ASSERT_TRUE(db->execute(insert("USD"))) << db->m_error();
  Run({(maria ? "kill connection " : "select pg_terminate_backend(") + std::to_string(session) +
       (maria ? "" : ")")});
  EXPECT_FALSE(db->execute(insert("EUR")));
  EXPECT_EQ(db->RunLost(), maria);
  EXPECT_FALSE(db->execute(insert("SEK")));
  EXPECT_FALSE(db->CommitRun());
  db.reset();
  EXPECT_EQ(Rows(db_), maria ? 0 : 1);
}

TEST_P(OdbcCommandTest, AKilledRunIsCompletedByTheNextOne) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  ASSERT_EQ(Exit(Feed("nok", {Reference()}), &out), 0) << out;
  {
    Command run(Feed("nok", {db_}), dir_ / "killed.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    run.Signal(SIGKILL);
    run.Wait();
  }
  ASSERT_EQ(Exit(Feed("nok", {db_}), &out), 0) << out;
  EXPECT_EQ(Table(db_), Table(Reference()));
}

// A file is a file through ODBC too: read without write access, a missing one is not made, and a
// dry run says it creates nothing, as on the embedded SQLite.
TEST_P(OdbcCommandTest, ReadersOfAMissingSqliteFileLeaveNoFile) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "a server's database is no file";
  const fs::path file = dir_ / "rates.db";
  ASSERT_FALSE(fs::exists(file));
  std::string out;
  EXPECT_EQ(Exit(Feed("nok", {db_}, {"--dry-run"}), &out), 3) << out;
  EXPECT_NE(out.find("a dry run creates nothing"), std::string::npos) << out;
  EXPECT_NE(Exit({"status", "--db", db_}, &out), 0) << out;
  EXPECT_FALSE(fs::exists(file));
}

TEST_P(OdbcCommandTest, ARunGivesUpPastTheLockTimeoutAndSaysWhy) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  auto holder = cli::OpenDatabase(db_, regional_, "ymd");
  ASSERT_TRUE(holder->BeginRun()) << holder->m_error();
  EXPECT_EQ(Exit(Feed("nok", {db_}, {"--lock-timeout", "2"}), &out), 1) << out;
  EXPECT_NE(out.find("the database is in use by another run or writer; gave up after waiting 2 s"),
            std::string::npos)
      << out;
  EXPECT_TRUE(holder->CommitRun()) << holder->m_error();
  EXPECT_EQ(Rows(db_), 0);
  ASSERT_EQ(Exit(Feed("nok", {db_}, {"--lock-timeout", "2"}), &out), 0) << out;
}

// What the command writes for a person or a program names the database, never its password;
// drivers that need none are given one they ignore.
TEST_P(OdbcCommandTest, NoOutputOrPageShowsThePassword) {
  std::string password = OdbcPassword(db_.substr(5));
  if (password.empty()) {
    db_ += ";PWD={Zq9;s}}ecret}";
    password = "Zq9;s}ecret";
  }
  const std::string html = (dir_ / "report.html").string();
  const std::vector<std::string> commands[] = {
      {"init", "-v", "--db", db_},
      Feed("nok", {db_}, {"-v", "--json"}),
      {"status", "-v", "--json", "--db", db_},
      {"status", "--check", "--json", "--db", db_},
      {"report", "--db", db_, "--html", html},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::string out;
    EXPECT_LE(Exit(command, &out), 1) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    EXPECT_EQ(out.find("ecret"), std::string::npos) << out;
  }
  const std::string page = ReadAll(html);
  EXPECT_NE(page.find("<html"), std::string::npos);
  EXPECT_EQ(page.find(password), std::string::npos);
}

// Named after the driver, which the test labels (mariadb, postgres) read.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcCommandTest,
                         ::testing::Values("mariadb", "postgres", "sqlite"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// The server stops answering (SIGSTOP), at the login and in the middle of a run: the run ends
// within the command's timeouts with one line, and once the server is back a rerun completes
// the table. MariaDB's test server is the test's own to stop; PostgreSQL gets a server of the
// test's own, since stopping the common one would fail the tests sharing it. MariaDB's server
// is reached by the driver's name and by a data source's, which alone does not tell the driver.
class OdbcStoppedServerTest : public OdbcCommandTest {
 protected:
  void SetUp() override {
    if (GetParam() != "postgres") return OdbcCommandTest::SetUp();
    if (!NonEmptyEnv("ZELKOR_TEST_ODBC_POSTGRES"))
      GTEST_SKIP() << "ZELKOR_TEST_ODBC_POSTGRES is not set";
    ASSERT_FALSE(private_.emplace().url().empty());
    const std::string& url = private_->url();
    const size_t port = url.rfind(':') + 1;
    db_ = "odbc:DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" +
          url.substr(port, url.find('/', port) - port) + ";DATABASE=zelkor_test;UID=zelkor";
  }

  ~OdbcStoppedServerTest() override { ::unsetenv("ODBCINI"); }
  // The server as a user data source of the test's own odbc.ini, for this process and the
  // commands it starts: "odbc:DSN=...", the user and password in the text as a host gives them.
  std::string DataSource() {
    const std::string text = db_.substr(std::string("odbc:").size());
    const fs::path ini = dir_ / "odbc.ini";
    std::ofstream file(ini);
    file << "[zelkor stopped]\nDriver=" << OdbcValue(text, "driver").value_or("")
         << "\nServer=" << OdbcValue(text, "server").value_or("")      // MariaDB's key
         << "\nServername=" << OdbcValue(text, "server").value_or("")  // psqlODBC's
         << "\nPort=" << OdbcValue(text, "port").value_or("") << "\n";
    if (const auto database = OdbcValue(text, "database")) file << "Database=" << *database << "\n";
    file.close();
    ::setenv("ODBCINI", ini.c_str(), 1);
    return "odbc:DSN=zelkor stopped;UID=" + OdbcValue(text, "uid").value_or("") + ";PWD={" +
           OdbcPassword(text) + "}";
  }
  // The process that answers the login: MariaDB's server, PostgreSQL's postmaster (the parent
  // of every backend).
  pid_t ServerPid() {
    auto db = cli::OpenDatabase(db_, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    if (GetParam() == "postgres") {
      const HostValue pid = db->getsql("select pg_backend_pid() as it", "it", int64_t{0});
      const int64_t* backend = pid.get_if<int64_t>();
      if (!backend) return 0;
      // /proc/PID/stat: "pid (name) state ppid ...", and the name holds no ')' here.
      const std::string stat = ReadAll("/proc/" + std::to_string(*backend) + "/stat");
      const size_t name_end = stat.rfind(')');
      return name_end == std::string::npos ? 0 : std::atoi(stat.c_str() + name_end + 4);
    }
    const HostValue file = db->getsql("select @@pid_file as it", "it", "");
    const std::string* path = file.get_if<std::string>();
    return path ? std::atoi(ReadAll(*path).c_str()) : 0;
  }
  // The exit code of a run that must end within 15 s (-1: it did not), its output in *out.
  int EndsSoon(const Command& run, const fs::path& file, std::string* out) {
    const std::optional<int> status = run.WaitFor(std::chrono::seconds(15));
    *out = ReadAll(file);
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -2;
  }

  std::optional<PrivateServer> private_;
};

TEST_P(OdbcStoppedServerTest, ARunEndsWithinItsTimeoutsAndARerunCompletesTheTable) {
  std::string out;
  ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
  ASSERT_EQ(Exit(Feed("nok", {Reference()}), &out), 0) << out;
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  const std::vector<std::string> timeouts = {"--connect-timeout", "2", "--statement-timeout", "2",
                                             "--lock-timeout",    "1"};
  const std::string data_source = DataSource();
  for (const std::string& db : {db_, data_source}) {
    SCOPED_TRACE("a server that never answers the login, through " + cli::DisplayUrl(db));
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    const Command run(Feed("nok", {db}, timeouts), dir_ / "login.txt");
    const int code = EndsSoon(run, dir_ / "login.txt", &out);
    ::kill(server, SIGCONT);
    EXPECT_EQ(code, 3) << "(-1: still waiting after 15 s) " << out;
    EXPECT_NE(out.find("the server cannot be reached"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // psqlODBC waits for a stopped backend until it answers again: libpq has no read timeout, the
  // query timeout is the server's own statement_timeout, and the stopped process's kernel
  // still acknowledges TCP, so keepalives and tcp_user_timeout never fire.
  if (GetParam() == "mariadb") {
    SCOPED_TRACE("a server that stops in the middle of a run");
    // The run waits for the table, which another session holds, until the server stops.
    auto holder = cli::OpenDatabase(db_, regional_, "ymd");
    ASSERT_TRUE(holder->execute("lock tables c.valuta_dag write")) << holder->m_error();
    auto watcher = cli::OpenDatabase(db_, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    const char* waiting =
        "select count(*) as it from information_schema.processlist where state like 'Waiting "
        "for table%'";
    const Command run(Feed("nok", {db_}, timeouts), dir_ / "stopped.txt");
    bool waited = false;
    for (int k = 0; k < 500 && !waited; ++k) {
      waited = watcher->getsql(waiting, "it", 0) != HostValue(int64_t{0});
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waited) << "the run never waited for the table";
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    const int code = EndsSoon(run, dir_ / "stopped.txt", &out);
    ::kill(server, SIGCONT);
    EXPECT_TRUE(code == 1 || code == 3) << "(-1: still waiting after 15 s) " << out;
    EXPECT_NE(out.find("Lost connection"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(holder->execute("unlock tables")) << holder->m_error();
  }
  // The data source's run imports what the driver's name does.
  ASSERT_EQ(Exit(Feed("nok", {data_source}, timeouts), &out), 0) << out;
  EXPECT_EQ(Table(db_), Table(Reference()));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcStoppedServerTest, ::testing::Values("mariadb", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A connection that fails says which way, in one line, and never shows the password.
TEST(OdbcFailureTest, EachFailedConnectionSaysWhyWithoutThePassword) {
  const char* text = NonEmptyEnv("ZELKOR_TEST_ODBC_MARIADB");
  if (!text) GTEST_SKIP() << "ZELKOR_TEST_ODBC_MARIADB is not set";
  const std::string good = text;
  const std::string port =
      good.substr(good.find("PORT="), good.find(';', good.find("PORT=")) - good.find("PORT="));
  const std::string secret = "Zq9{s}}ecret";  // braced: "Zq9{s}ecret" to the driver
  struct Case {
    std::string connection;
    const char* says;
  };
  const Case cases[] = {
      {"DRIVER={No Such Driver};SERVER=127.0.0.1;PWD={" + secret + "}",
       "the ODBC driver or data source is not installed"},
      {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;" + port + ";UID=zelkor;PWD={" + secret + "}",
       "the server refused the user name or password: [28000]"},
      {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;UID=zelkor;pwd={" + secret + "}",
       "the server cannot be reached"},
  };
  const fs::path file =
      fs::temp_directory_path() / ("zelkor-odbc-fail-" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"status", "--db", "odbc:" + c.connection},
          std::vector<std::string>{"status", "--check", "--json", "--db", "odbc:" + c.connection},
          std::vector<std::string>{"init", "-v", "--db", "odbc:" + c.connection}}) {
      const int status = Command(arguments, file).Wait();
      const std::string out = ReadAll(file);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << out;
      if (arguments.size() == 3) {
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
      }
      EXPECT_EQ(out.find("ecret"), std::string::npos) << out;
    }
  }
  fs::remove(file);
}

// Every local user may read a process's arguments while it runs: the command keeps its own copy
// and masks each password in them, whatever form the address takes.
TEST(CommandLinePasswordTest, ARunningCommandShowsNoPasswordInItsArguments) {
  HttpServer server;
  HttpServer::Response never;
  never.fault = HttpServer::Fault::kNeverAnswer;
  server.Route("/api/data/EXR/B..NOK.SP", never);
  const fs::path dir =
      fs::temp_directory_path() / ("zelkor-odbc-title-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string closed = std::to_string(HttpServer::ClosedPort());
  // The first database opens, so that the run waits for the answer with all of them given.
  const std::vector<std::pair<std::string, std::string>> databases = {
      {"odbc:DRIVER={SQLite3};Database=" + (dir / "rates.db").string() + ";PWD={se;cr}}et1}",
       "odbc:DRIVER={SQLite3};Database=" + (dir / "rates.db").string() + ";PWD=xxxxxxxxxxxx"},
      {"--db=odbc:DSN=x;pwd=secret2;UID=u", "--db=odbc:DSN=x;pwd=xxxxxxx;UID=u"},
      {"postgresql://zelkor:secret3@127.0.0.1:" + closed + "/x",
       "postgresql://zelkor:xxxxxxx@127.0.0.1:" + closed + "/x"},
      {"host=127.0.0.1 port=" + closed + " password='secret 4'",
       "host=127.0.0.1 port=" + closed + " password=xxxxxxxxxx"},
  };
  std::vector<std::string> arguments = {"nok", "--no-progress", "--timeout",
                                        "30",  "--source",      server.Url("")};
  for (const auto& [given, shown] : databases) {
    if (!given.starts_with("--db=")) arguments.push_back("--db");
    arguments.push_back(given);
  }
  const Command run(arguments, dir / "out.txt");
  for (int k = 0; k < 500 && server.RequestCount("/api/data/EXR/B..NOK.SP") == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string title = ReadAll("/proc/" + std::to_string(run.pid()) + "/cmdline");
  run.Signal(SIGKILL);
  run.Wait();
  fs::remove_all(dir);
  ASSERT_EQ(server.RequestCount("/api/data/EXR/B..NOK.SP"), 1u) << "the run never asked";
  EXPECT_EQ(title.find("ecret"), std::string::npos) << title;
  for (const auto& [given, shown] : databases)
    EXPECT_NE(title.find(std::string(1, '\0') + shown + '\0'), std::string::npos) << shown;
}

}  // namespace
}  // namespace zelkor::testing
