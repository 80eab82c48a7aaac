// zelkor ecb end to end: a loopback server with the ECB's three files at realistic sizes (30
// currencies, three years of history), the built command at a chosen instant, real SQLite
// files: the inverse and its precision, the file each table's state asks for, a file without
// a day, and a currency that stopped.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "command_process.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

// Monday 14 December 2026 at noon in Frankfurt: Friday the 11th is the newest publication.
constexpr const char* kEcbNoon = "ZELKOR_TEST_NOW=2026-12-14T11:00:00Z";
constexpr CivilDate kEcbNewest{2026, 12, 11};
// Three years before the run's day: the first day a table keeps.
constexpr CivilDate kEcbKeptFrom{2023, 12, 14};
constexpr const char* kDailyPath = "/stats/eurofxref/eurofxref-daily.xml";
constexpr const char* kNinetyPath = "/stats/eurofxref/eurofxref-hist-90d.xml";
constexpr const char* kHistoryPath = "/stats/eurofxref/eurofxref-hist.xml";

class EcbCommandTest : public ::testing::Test {
 protected:
  EcbCommandTest() {
    history_ = EcbRates(DaysBefore(kEcbKeptFrom, 20), kEcbNewest);
    Serve(kHistoryPath, EcbXml(history_));
    Serve(kNinetyPath, EcbXml(EcbRates(DaysBefore(kEcbNewest, 90), kEcbNewest)));
    Serve(kDailyPath, EcbXml(EcbRates(kEcbNewest, kEcbNewest)));
  }

  void Serve(const char* path, std::string body) {
    bytes_[path] = body.size();
    HttpServer::Response response;
    response.headers = {{"Content-Type", "text/xml"}};
    response.body = std::move(body);
    server_.Route(path, response);
  }
  std::filesystem::path File(const std::string& name) const { return folder_.dir() / name; }
  CommandOutcome Ecb(const std::string& arguments, const std::string& now = kEcbNoon) {
    return folder_.Zelkor("ecb --no-progress --source " + server_.Url("") + " " + arguments, now);
  }
  // The bytes the server sent since the last call, and the files it was asked for.
  std::pair<size_t, std::string> Sent() {
    const auto requests = server_.requests();
    size_t bytes = 0;
    std::string files;
    for (size_t k = seen_requests_; k < requests.size(); ++k) {
      bytes += bytes_[requests[k].path];
      files +=
          (files.empty() ? "" : " ") + requests[k].path.substr(requests[k].path.rfind('/') + 1);
    }
    seen_requests_ = requests.size();
    return {bytes, files};
  }
  std::string Table(const std::string& name) {
    return Query(File(name),
                 "select vdato, kode, kurs, faktor from valuta_dag order by vdato, kode");
  }

  CommandFolder folder_;
  HttpServer server_;
  std::vector<EcbFixtureRate> history_;
  std::map<std::string, size_t> bytes_;
  size_t seen_requests_ = 0;
};

TEST_F(EcbCommandTest, FilesHaveTheEcbsSizes) {
  EXPECT_GT(bytes_[kDailyPath], 1200u);
  EXPECT_LT(bytes_[kDailyPath], 1800u);
  EXPECT_GT(bytes_[kNinetyPath], 60000u);
  EXPECT_LT(bytes_[kNinetyPath], 90000u);
  EXPECT_GT(bytes_[kHistoryPath], 800000u);
}

// Every rate of the last three years, stored as euro per `faktor` units within 1e-5 of the
// exact inverse, one factor per currency, no euro row; the register from the newest day.
TEST_F(EcbCommandTest, EmptyTableGetsTheInverseOfThreeYearsFromTheHistory) {
  const CommandOutcome run = Ecb("--db sqlite:rates.db");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Sent().second, "eurofxref-hist.xml");

  std::map<std::string, std::string> expected;  // "day|code" -> the ECB's rate
  for (const EcbFixtureRate& rate : history_) {
    if (DaysFromCivil(rate.day.year, rate.day.month, rate.day.day) >=
        DaysFromCivil(kEcbKeptFrom.year, kEcbKeptFrom.month, kEcbKeptFrom.day))
      expected[IsoDate(rate.day) + "|" + rate.code] = rate.rate;
  }
  size_t rows = 0;
  std::map<std::string, std::string> factors;
  for (const std::string& line : Lines(Table("rates.db"))) {
    ++rows;
    const size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
    const std::string key = line.substr(0, b);
    const std::string code = line.substr(a + 1, b - a - 1);
    const double kurs = std::stod(line.substr(b + 1, c - b - 1));
    const std::string factor = line.substr(c + 1);
    SCOPED_TRACE(line);
    const auto rate = expected.find(key);
    ASSERT_NE(rate, expected.end()) << "a row the file does not hold";
    EXPECT_LT(std::fabs(kurs / std::stod(factor) * std::stod(rate->second) - 1), 1e-5);
    EXPECT_EQ(factors.emplace(code, factor).first->second, factor) << "a second factor";
  }
  EXPECT_EQ(rows, expected.size());
  EXPECT_FALSE(factors.contains("EUR"));
  EXPECT_EQ(factors.size(), 30u);  // the lev's too, from before 2026
  EXPECT_EQ(factors["USD"], "100");
  EXPECT_EQ(factors["IDR"], "1000000");
  EXPECT_EQ(Query(File("rates.db"), "select count(*), max(gyldig_fra_dato) from valuta"),
            "29|2026-12-11\n");
  EXPECT_EQ(Query(File("rates.db"),
                  "select v.eurokurs = d.kurs, v.omregningsenhet = d.faktor from valuta v join "
                  "valuta_dag d on d.kode = v.kode and d.vdato = '2026-12-11' where v.kode = "
                  "'JPY'"),
            "1|1\n");
}

// The smallest file that holds what the table lacks, asked once; the table ends as the full
// import left it.
TEST_F(EcbCommandTest, EachStateOfTheTableAsksForTheSmallestFileThatBringsItUpToDate) {
  ASSERT_EQ(Ecb("--db sqlite:full.db").exit_code, 0);
  const std::string full = Table("full.db");
  Sent();
  const struct {
    const char* name;
    const char* kept_until;  // rows after this day are deleted first
    const char* options;
    const char* files;
    size_t most_bytes;
  } cases[] = {
      {"current", "2026-12-11", "", "eurofxref-daily.xml", 2000},
      {"the previous publication", "2026-12-10", "", "eurofxref-daily.xml", 2000},
      {"a month behind", "2026-11-13", "", "eurofxref-hist-90d.xml", 90000},
      {"half a year behind", "2026-06-01", "", "eurofxref-hist.xml", 2000000},
      {"--full", "2026-12-11", "--full", "eurofxref-hist.xml", 2000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(File("full.db"), File("case.db"),
                               std::filesystem::copy_options::overwrite_existing);
    ExecOnSqliteFile(File("case.db"),
                     std::string("delete from valuta_dag where vdato > '") + c.kept_until + "'");
    const CommandOutcome run = Ecb(std::string("--db sqlite:case.db ") + c.options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto [bytes, files] = Sent();
    EXPECT_EQ(files, c.files);
    EXPECT_LE(bytes, c.most_bytes);
    EXPECT_TRUE(Table("case.db") == full) << "the table differs from the full import's";
  }
  // Two databases, one current and one a month behind: one download of the 90-day file.
  ExecOnSqliteFile(File("case.db"), "delete from valuta_dag where vdato > '2026-11-13'");
  const CommandOutcome both = Ecb("--db sqlite:full.db --db sqlite:case.db");
  EXPECT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(Sent().second, "eurofxref-hist-90d.xml");
  EXPECT_TRUE(Table("case.db") == full) << "the table differs from the full import's";
}

// Between 16:00 and 17:00 in Frankfurt the daily file already holds Monday while Friday's is
// the newest due: a table that lacks Friday gets it from the 90-day file, not a gap.
TEST_F(EcbCommandTest, DailyFileAheadOfTheTableIsNotLeftWithAGap) {
  ASSERT_EQ(Ecb("--db sqlite:rates.db").exit_code, 0);
  ExecOnSqliteFile(File("rates.db"), "delete from valuta_dag where vdato > '2026-12-10'");
  const CivilDate monday{2026, 12, 14};
  Serve(kDailyPath, EcbXml(EcbRates(monday, monday)));
  Serve(kNinetyPath, EcbXml(EcbRates(DaysBefore(monday, 90), monday)));
  Sent();
  const CommandOutcome run = Ecb("--db sqlite:rates.db", "ZELKOR_TEST_NOW=2026-12-14T15:30:00Z");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Sent().second, "eurofxref-daily.xml eurofxref-hist-90d.xml");
  EXPECT_EQ(Query(File("rates.db"),
                  "select vdato, count(*) from valuta_dag where vdato > '2026-12-10' group by "
                  "vdato"),
            "2026-12-11|29\n2026-12-14|29\n");
}

TEST_F(EcbCommandTest, AFileWithoutAnyDayFailsAndWritesNothing) {
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gesmes:Envelope "
      "xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\" "
      "xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\">\n"
      "<gesmes:subject>Reference rates</gesmes:subject>\n";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"an empty container", envelope + "<Cube>\n</Cube>\n</gesmes:Envelope>\n"},
      {"a day without rates",
       envelope + "<Cube><Cube time='2026-12-11'/></Cube></gesmes:Envelope>"},
      {"no container", envelope + "</gesmes:Envelope>\n"},
      {"the Danish bank's own layout",
       "<exchangerates refcur=\"DKK\"><dailyrates id=\"2026-12-11\"><currency code=\"USD\" "
       "desc=\"US dollars\" rate=\"674.52\" /></dailyrates></exchangerates>"},
  };
  ASSERT_EQ(Ecb("--db sqlite:rates.db").exit_code, 0);
  ExecOnSqliteFile(File("rates.db"), "delete from valuta_dag where vdato > '2026-12-10'");
  const std::string before = Table("rates.db");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(kDailyPath, c.body);
    const CommandOutcome run = Ecb("--db sqlite:rates.db");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("holds no day of rates (an empty rate table"), std::string::npos)
        << run.err;
    EXPECT_TRUE(Table("rates.db") == before) << "the table changed";
  }
  // A local file alike, into a database without tables.
  std::ofstream(File("empty.xml")) << cases[0].body;
  const CommandOutcome local =
      folder_.Zelkor("ecb --no-progress --source empty.xml --db sqlite:new.db", kEcbNoon);
  EXPECT_EQ(local.exit_code, 1);
  EXPECT_NE(local.err.find("holds no day of rates"), std::string::npos) << local.err;
  const std::string stored = Query(File("new.db"), "select count(*) from valuta_dag");
  EXPECT_TRUE(stored.empty() || stored == "0\n") << stored;
}

// Bulgaria took the euro: the lev's rows and its register entry stay as they were after its
// last day, through runs that no longer see it.
TEST_F(EcbCommandTest, ACurrencyThatStoppedKeepsItsHistory) {
  const CivilDate last_lev{2025, 12, 31};
  Serve(kHistoryPath, EcbXml(EcbRates(DaysBefore(last_lev, 400), last_lev)));
  ASSERT_EQ(Ecb("--db sqlite:rates.db", "ZELKOR_TEST_NOW=2026-01-02T11:00:00Z").exit_code, 0);
  const char* lev_rows =
      "select count(*), max(vdato), min(faktor), max(faktor) from valuta_dag "
      "where kode = 'BGN'";
  const char* lev_register =
      "select eurokurs, omregningsenhet, gyldig_fra_dato from valuta where kode = 'BGN'";
  const std::string rows = Query(File("rates.db"), lev_rows);
  const std::string entry = Query(File("rates.db"), lev_register);
  EXPECT_NE(rows.find("|2025-12-31|100|100"), std::string::npos) << rows;
  EXPECT_EQ(entry, "51.13|100|2025-12-31\n");  // 100 / 1.9558

  Serve(kHistoryPath, EcbXml(history_));
  const CommandOutcome later = Ecb("--db sqlite:rates.db");
  ASSERT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(Query(File("rates.db"), lev_rows), rows);
  EXPECT_EQ(Query(File("rates.db"), lev_register), entry);
  EXPECT_EQ(Query(File("rates.db"), "select max(vdato) from valuta_dag"), "2026-12-11\n");
}

// An address that names one file (a mirror's, say) is read as it is, whatever the table holds.
TEST_F(EcbCommandTest, AnAddressOfOneFileIsReadAsItIs) {
  const CommandOutcome run = folder_.Zelkor(
      "ecb --no-progress --db sqlite:rates.db --source " + server_.Url(kNinetyPath), kEcbNoon);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Sent().second, "eurofxref-hist-90d.xml");
  EXPECT_EQ(Query(File("rates.db"), "select min(vdato), max(vdato) from valuta_dag"),
            IsoDate(TargetDays(DaysBefore(kEcbNewest, 90), kEcbNewest).front()) + "|2026-12-11\n");
}

TEST_F(EcbCommandTest, HelpTellsWhereEachFeedsFilesGo) {
  const CommandOutcome help = folder_.Zelkor("--help");
  EXPECT_NE(help.out.find("  ecb "), std::string::npos) << help.out;
  const CommandOutcome ecb = folder_.Zelkor("ecb --help");
  EXPECT_NE(ecb.out.find("--full"), std::string::npos);
  EXPECT_NE(ecb.out.find("https://www.ecb.europa.eu"), std::string::npos);
  const CommandOutcome dk = folder_.Zelkor("dk --help");
  EXPECT_NE(dk.out.find("zelkor ecb"), std::string::npos) << dk.out;
}

}  // namespace
}  // namespace zelkor::testing
