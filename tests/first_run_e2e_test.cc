// The command's first run on every database it reaches: init, nok, dk, se and ecb on a database
// the host's tables (on a server, without its databases or schemas c and m at all), on the
// tables as an old host created them (the same columns, no unique key), and with only the daily
// table missing. Each ends 0 and stores what the embedded database stores from nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "core/base/failure.h"
#include "core/util/settings_regional.h"
#include "host_databases.h"
#include "pg_test_server.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "support/riksbank_api.h"

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

// How a column's values are compared across databases that keep them in other types: dates as
// year-month-day, amounts in ten-thousandths, texts as they are.
enum class Kind { kText, kAmount, kDate };

struct Column {
  const char* name;
  Kind kind;
};

struct TableShape {
  SqlTable table;
  std::vector<Column> columns;
};

const TableShape kHostTables[] = {
    {kValutaDag,
     {{"vdato", Kind::kDate},
      {"kode", Kind::kText},
      {"kurs", Kind::kAmount},
      {"faktor", Kind::kAmount}}},
    // Not its id: the register numbers new currencies in the order the database reads the
    // newest day's rows back, which is each database's own.
    {kValuta,
     {{"kode", Kind::kText},
      {"eurokurs", Kind::kAmount},
      {"eurokjopskurs", Kind::kAmount},
      {"eurokalkkurs", Kind::kAmount},
      {"omregningsenhet", Kind::kAmount},
      {"sist_oppdatert", Kind::kDate},
      {"gyldig_fra_dato", Kind::kDate},
      {"gyldig_til_dato", Kind::kDate},
      {"LandKode", Kind::kText},
      {"Beskrivelse", Kind::kText}}},
    {kLandkoder, {{"valutakode", Kind::kText}, {"landkode", Kind::kText}, {"valuta", Kind::kText}}},
};

std::string Canonical(const HostValue& value, Kind kind) {
  if (value.is_null()) return "null";
  const std::string* text = value.get_if<std::string>();
  if (kind == Kind::kDate) {
    if (const Date* day = value.get_if<Date>()) return IsoDate(day->Civil());
    return text ? text->substr(0, 10) : "?";
  }
  if (kind == Kind::kText) return text ? *text : "?";
  std::optional<Currency> amount;
  if (const Currency* c = value.get_if<Currency>()) amount = *c;
  if (const int64_t* whole = value.get_if<int64_t>()) amount = Currency::FromScaled(*whole * 10000);
  if (const double* d = value.get_if<double>()) amount = Currency::FromDouble(*d);
  // SQLite's driver reads a column declared decimal(19,4) as text.
  if (text) amount = Currency::ParseDecimal(*text);
  return amount ? std::to_string(amount->scaled()) : "?";
}

// The lines of sorted texts that only one holds, "-" for expected's, "+" for actual's: the
// tables' difference, rather than both tables whole.
std::string Difference(const std::string& expected, const std::string& actual) {
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      out.push_back(text.substr(at, end - at));
    return out;
  };
  const std::vector<std::string> want = lines(expected), got = lines(actual);
  std::vector<std::string> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::string out;
  for (const std::string& line : missing) out += "-" + line + "\n";
  for (const std::string& line : extra) out += "+" + line + "\n";
  return out;
}

// The host's tables as they start a case, written in the host's names.
enum class Start { kNothing, kTablesWithoutKey, kDailyTableMissing };

const char* StartName(Start start) {
  switch (start) {
    case Start::kNothing:
      return "no tables";
    case Start::kTablesWithoutKey:
      return "the host's tables without a key";
    case Start::kDailyTableMissing:
      return "only c..valuta_dag missing";
  }
  return "?";
}

// The parameter names the database; the labels read "postgres" and "mariadb" from it.
class FirstRunTest : public ::testing::TestWithParam<std::string> {
 protected:
  FirstRunTest()
      : dir_(fs::temp_directory_path() / ("zelkor-first-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    HttpServer::Response nok;
    nok.body = NorwegianAnswer({2026, 10, 1}, {2026, 12, 11});
    server_.Route("/api/data/EXR/B..NOK.SP", nok);
    HttpServer::Response dk;
    dk.body = DanishXml(20);
    server_.Route("/valuta.xml", dk);
    // Ten weeks of the Riksbank's series, without its limit.
    riksbank_.emplace(server_, RiksbankApiOptions{.first_day = {2026, 10, 1},
                                                  .last_day = {2026, 12, 11},
                                                  .free_requests = 1000});
    HttpServer::Response ecb;  // an empty table asks for the history
    ecb.body = EcbXml(EcbRates({2026, 10, 1}, {2026, 12, 11}));
    server_.Route("/stats/eurofxref/eurofxref-hist.xml", ecb);
  }
  ~FirstRunTest() override { fs::remove_all(dir_); }

  void SetUp() override {
    const std::string& kind = GetParam();
    if (kind == "sqlite") {
      db_ = "sqlite:" + (dir_ / "rates.db").string();
    } else if (kind == "sqlite_odbc") {
      db_ = "odbc:DRIVER={SQLite3};Database=" + (dir_ / "rates.db").string();
    } else if (kind == "mariadb") {
      const char* text = NonEmptyEnv("ZELKOR_TEST_ODBC_MARIADB");
      if (!text) GTEST_SKIP() << "ZELKOR_TEST_ODBC_MARIADB is not set";
      db_ = std::string("odbc:") + text;
    } else if (kind == "postgres") {
      const char* url = NonEmptyEnv("ZELKOR_TEST_PG_URL");
      if (!url) GTEST_SKIP() << "ZELKOR_TEST_PG_URL is not set";
      admin_url_ = url;
    } else if (kind == "postgres_odbc") {
      const char* text = NonEmptyEnv("ZELKOR_TEST_ODBC_POSTGRES");
      const char* url = NonEmptyEnv("ZELKOR_TEST_PG_URL");
      if (!text || !url) GTEST_SKIP() << "ZELKOR_TEST_ODBC_POSTGRES is not set";
      admin_url_ = url;
    }
  }

  // Makes the database as the case starts: on PostgreSQL a new database each time, on MariaDB
  // its databases c and m dropped, an SQLite file removed; then the tables the start has.
  void Prepare(Start start) {
    const std::string& kind = GetParam();
    if (kind == "sqlite" || kind == "sqlite_odbc") {
      fs::remove(dir_ / "rates.db");
    } else if (kind == "mariadb") {
      Run({"drop database if exists c", "drop database if exists m"});
    } else {
      scratch_.reset();
      const std::string& name = scratch_.emplace(admin_url_).name();
      if (kind == "postgres") {
        db_ = admin_url_.substr(0, admin_url_.rfind('/') + 1) + name;
      } else {
        db_ = "odbc:" + OdbcPostgresText(name);
      }
    }
    std::string out;
    switch (start) {
      case Start::kNothing:
        break;
      case Start::kTablesWithoutKey:
        if (kind == "mariadb")
          Run({"create database c character set utf8mb4",
               "create database m character set utf8mb4"});
        if (kind.starts_with("postgres")) Run({"create schema c", "create schema m"});
        Run(kTablesWithoutKey);
        break;
      case Start::kDailyTableMissing:
        ASSERT_EQ(Exit({"init", "-q", "--db", db_}, &out), 0) << out;
        Run({"drop table c..valuta_dag"});
        break;
    }
  }

  void Run(const std::vector<std::string>& statements) { RunStatements(db_, statements); }

  // The host's three tables, each row a line of canonical values, the lines sorted: the servers
  // order texts by their own collations. A table that cannot be read is a line saying why, so
  // that the next cases still run.
  std::string Tables(const std::string& db) try {
    auto gateway = cli::OpenDatabase(db, regional_, "ymd", {}, DatabaseAccess::kReadOnly);
    std::string out;
    for (const TableShape& shape : kHostTables) {
      std::string columns;
      for (const Column& column : shape.columns)
        columns += (columns.empty() ? "" : ", ") + std::string(column.name);
      const RecordSet set =
          gateway->Select(SqlStatement("select " + columns + " from ") << shape.table);
      std::vector<std::string> lines;
      for (const std::vector<HostValue>& row : set.rows) {
        std::string line = TableName(shape.table);
        for (size_t k = 0; k < shape.columns.size(); ++k)
          line += "|" + Canonical(row[k], shape.columns[k].kind);
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      for (const std::string& line : lines) out += line + "\n";
    }
    return out;
  } catch (const Failure& failure) {
    return "unreadable: " + failure.description() + "\n";
  }

  std::vector<std::string> Arguments(const std::string& command, const std::string& db) const {
    if (command == "init") return {"init", "-q", "--db", db};
    const std::string source = command == "dk" ? server_.Url("/valuta.xml") : server_.Url("");
    return {command, "--no-progress", "--source", source, "--db", db};
  }

  int Exit(const std::vector<std::string>& arguments, std::string* out) const {
    return ExitCodeOf(arguments, dir_ / "out.txt", out);
  }

  // The tables the embedded database holds after the command from nothing.
  const std::string& Reference(const std::string& command) {
    std::string& tables = references_[command];
    if (tables.empty()) {
      const std::string reference = "sqlite:" + (dir_ / (command + "-reference.db")).string();
      std::string out;
      EXPECT_EQ(Exit(Arguments(command, reference), &out), 0) << out;
      tables = Tables(reference);
    }
    return tables;
  }

  const SettingsRegional regional_{*RegionalSettings::Profile("iso")};
  fs::path dir_;
  HttpServer server_;
  std::optional<RiksbankApi> riksbank_;
  std::string admin_url_;
  std::optional<PostgresScratchDatabase> scratch_;
  std::string db_;
  std::map<std::string, std::string> references_;
};

TEST_P(FirstRunTest, EachCommandFromEachStartStoresWhatTheEmbeddedDatabaseStores) {
  struct Case {
    Start start;
    const char* command;
  };
  const Case cases[] = {
      {Start::kNothing, "init"},
      {Start::kNothing, "nok"},
      {Start::kNothing, "dk"},
      {Start::kNothing, "se"},
      {Start::kNothing, "ecb"},
      {Start::kTablesWithoutKey, "init"},
      {Start::kTablesWithoutKey, "nok"},
      {Start::kTablesWithoutKey, "dk"},
      {Start::kTablesWithoutKey, "ecb"},
      {Start::kDailyTableMissing, "init"},
      {Start::kDailyTableMissing, "nok"},
      {Start::kDailyTableMissing, "dk"},
      {Start::kDailyTableMissing, "ecb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + StartName(c.start));
    Prepare(c.start);
    if (HasFatalFailure()) return;
    std::string out;
    EXPECT_EQ(Exit(Arguments(c.command, db_), &out), 0) << out;
    const std::string difference = Difference(Reference(c.command), Tables(db_));
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, FirstRunTest,
                         ::testing::Values("sqlite", "postgres", "mariadb", "postgres_odbc",
                                           "sqlite_odbc"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace zelkor::testing
