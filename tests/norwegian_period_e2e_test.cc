// The command's Norwegian request asks only for what the databases lack: against a loopback
// server that speaks the bank's API (the lines from startPeriod to endPeriod, 404 when there are
// none), each run's range is checked, and a table brought up to date that way equals a full
// import.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "command_process.h"
#include "core/feeds/norwegian/request_period.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "support/norwegian_api.h"
#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

// The day the command takes for today: the local date.
CivilDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

class NorwegianPeriodTest : public ::testing::Test {
 protected:
  NorwegianPeriodTest()
      : today_(Today()),
        last_day_(NorwegianBusinessDays(DaysBefore(today_, 10), today_).back()),
        first_day_(DaysBefore(ThreeYearStart(today_), 10)) {
    options_.codes = {"USD", "EUR", "SEK", "JPY"};
  }

  // The bank with the days from first_day_ to last.
  void ServeUpTo(CivilDate last) {
    ServeNorwegianApi(server_, NorwegianAnswer(first_day_, last, options_));
  }
  std::filesystem::path File(const std::string& name) const { return folder_.dir() / name; }
  std::string Db(const std::string& name) const { return "sqlite:" + File(name).string(); }
  CommandOutcome Nok(const std::string& arguments) {
    return folder_.Zelkor("nok --no-progress --source " + server_.Url("") + " " + arguments);
  }
  // The query of the last request the bank was asked.
  std::string LastPeriod() {
    const auto requests = server_.requests();
    if (requests.empty()) return "<no request>";
    const std::string query = requests.back().query;
    return QueryValue(query, "startPeriod") + ".." + QueryValue(query, "endPeriod");
  }
  std::string Period(CivilDate start) const { return IsoDate(start) + ".." + IsoDate(today_); }
  std::string Table(const std::string& name, const std::string& where = "1 = 1") {
    return Query(File(name), "select vdato, kurs, kode, faktor from valuta_dag where " + where +
                                 " order by kode, vdato");
  }
  std::string Register(const std::string& name) {
    return Query(
        File(name),
        "select kode, eurokurs, omregningsenhet, gyldig_fra_dato from valuta order by kode");
  }

  CivilDate today_;
  CivilDate last_day_;   // the bank's newest day
  CivilDate first_day_;  // some days before the three years
  NorwegianAnswerOptions options_;
  CommandFolder folder_;
  HttpServer server_;
};

TEST_F(NorwegianPeriodTest, EmptyTableAsksForThreeYearsThenEachRunFromItsNewestDay) {
  ServeUpTo(last_day_);
  const CommandOutcome first = Nok("--db " + Db("a.db"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(LastPeriod(), Period(ThreeYearStart(today_)));

  const CommandOutcome again = Nok("--db " + Db("a.db"));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(LastPeriod(), Period(last_day_));
  EXPECT_NE(again.err.find(", 0 rows written,"), std::string::npos) << again.err;

  const CommandOutcome full = Nok("--full --db " + Db("a.db"));
  ASSERT_EQ(full.exit_code, 0) << full.err;
  EXPECT_EQ(LastPeriod(), Period(ThreeYearStart(today_)));
  EXPECT_NE(full.err.find(", 0 rows written,"), std::string::npos) << full.err;
}

// A database a week behind, with SEK a further week behind: the run asks from SEK's newest day
// and leaves the table as a full import does.
TEST_F(NorwegianPeriodTest, WeekBehindAsksFromItsNewestDaysAndEqualsAFullImport) {
  const CivilDate week_ago = NorwegianBusinessDays(first_day_, DaysBefore(last_day_, 7)).back();
  ServeUpTo(week_ago);
  ASSERT_EQ(Nok("--db " + Db("behind.db")).exit_code, 0);
  const CivilDate sek_newest = NorwegianBusinessDays(first_day_, DaysBefore(week_ago, 7)).back();
  ExecOnSqliteFile(File("behind.db"), "delete from valuta_dag where kode = 'SEK' and vdato > '" +
                                          IsoDate(sek_newest) + "'");

  ServeUpTo(last_day_);
  const size_t before = server_.requests().size();
  const CommandOutcome caught_up = Nok("--db " + Db("behind.db"));
  ASSERT_EQ(caught_up.exit_code, 0) << caught_up.err;
  EXPECT_EQ(server_.requests().size(), before + 1);
  EXPECT_EQ(LastPeriod(), Period(sek_newest));
  ASSERT_EQ(Nok("--db " + Db("full.db")).exit_code, 0);
  EXPECT_EQ(Table("behind.db"), Table("full.db"));
  EXPECT_EQ(Register("behind.db"), Register("full.db"));
}

// A currency more than 30 days behind does not hold the start back, and a series new to the
// table has no days stored at all: a narrowed answer that names either cannot bring it up to
// date without a gap, so the run asks again for the three years.
TEST_F(NorwegianPeriodTest, AnswerNamingACurrencyItCannotBringUpToDateAsksForThreeYears) {
  ServeUpTo(last_day_);
  ASSERT_EQ(Nok("--db " + Db("full.db")).exit_code, 0);
  const CivilDate jpy_newest = NorwegianBusinessDays(first_day_, DaysBefore(last_day_, 40)).back();
  const std::pair<const char*, std::string> cases[] = {
      {"JPY 40 days behind",
       "delete from valuta_dag where kode = 'JPY' and vdato > '" + IsoDate(jpy_newest) + "'"},
      {"JPY new to the table", "delete from valuta_dag where kode = 'JPY'"},
  };
  for (const auto& [name, deletion] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(File("full.db"), File("behind.db"),
                               std::filesystem::copy_options::overwrite_existing);
    ExecOnSqliteFile(File("behind.db"), deletion);
    const size_t before = server_.requests().size();
    const CommandOutcome run = Nok("--db " + Db("behind.db"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(QueryValue(requests[before].query, "startPeriod"), IsoDate(last_day_));
    EXPECT_EQ(LastPeriod(), Period(ThreeYearStart(today_)));
    EXPECT_EQ(Table("behind.db"), Table("full.db"));
  }
}

TEST_F(NorwegianPeriodTest, SeveralDatabasesShareOneDownloadFromTheEarliestStartAnyNeeds) {
  const CivilDate week_ago = NorwegianBusinessDays(first_day_, DaysBefore(last_day_, 7)).back();
  ServeUpTo(week_ago);
  ASSERT_EQ(Nok("--db " + Db("behind.db")).exit_code, 0);
  ServeUpTo(last_day_);
  ASSERT_EQ(Nok("--db " + Db("current.db")).exit_code, 0);

  const size_t before = server_.requests().size();
  const CommandOutcome both =
      Nok("--db " + Db("current.db") + " --db " + Db("behind.db") + " --json");
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(server_.requests().size(), before + 1);
  EXPECT_EQ(LastPeriod(), Period(week_ago));
  EXPECT_EQ(Table("behind.db"), Table("current.db"));
  const nlohmann::json json = nlohmann::json::parse(both.out);
  EXPECT_EQ(json["period"]["start"], IsoDate(week_ago));
  EXPECT_EQ(json["period"]["end"], IsoDate(today_));
  EXPECT_EQ(json["period"]["narrowed"], true);

  // A new database among them needs the three years, and so does the one download.
  ASSERT_EQ(Nok("--db " + Db("current.db") + " --db " + Db("new.db")).exit_code, 0);
  EXPECT_EQ(LastPeriod(), Period(ThreeYearStart(today_)));
  EXPECT_EQ(Table("new.db"), Table("current.db"));
}

// The bank answers 404 for a range without data: from the newest stored days on that is nothing
// new; for the three years it is a failed download.
TEST_F(NorwegianPeriodTest, NotFoundIsNothingNewForANarrowedRangeAndAFailureForThreeYears) {
  ServeUpTo(last_day_);
  ASSERT_EQ(Nok("--db " + Db("a.db")).exit_code, 0);
  const std::string table = Table("a.db");
  // The bank has nothing from the newest stored day on (as for a day it published nothing).
  ServeUpTo(DaysBefore(last_day_, 1));
  const CommandOutcome none = Nok("--db " + Db("a.db") + " --json");
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(server_.requests().back().path, kNorwegianApiPath);
  EXPECT_NE(none.err.find("nothing new: the bank has no rates for the days " + IsoDate(last_day_) +
                          " to " + IsoDate(today_) +
                          " (from the newest stored days); 0 lines read, 0 rows written"),
            std::string::npos)
      << none.err;
  const nlohmann::json json = nlohmann::json::parse(none.out);
  EXPECT_EQ(json["databases"][0]["nothing_new"], true);
  EXPECT_EQ(Table("a.db"), table);

  ServeNorwegianApi(server_, NorwegianAnswer(first_day_, DaysBefore(first_day_, 1), options_));
  const CommandOutcome failed = Nok("--full --db " + Db("a.db"));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("HTTP-status 404"), std::string::npos) << failed.err;
  EXPECT_EQ(Table("a.db"), table);
}

TEST_F(NorwegianPeriodTest, VerboseDryRunAndJsonTellTheRangeAsked) {
  ServeUpTo(last_day_);
  ASSERT_EQ(Nok("--db " + Db("a.db")).exit_code, 0);
  const std::string told = "the days " + IsoDate(last_day_) + " to " + IsoDate(today_) +
                           " (from the newest stored days)";
  const CommandOutcome verbose = Nok("-v --db " + Db("a.db"));
  EXPECT_NE(verbose.err.find("zelkor nok: asking for " + told), std::string::npos) << verbose.err;
  const CommandOutcome dry = Nok("--dry-run --db " + Db("a.db"));
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out.rfind("asking the bank for " + told + "\n", 0), 0u) << dry.out;
  const CommandOutcome full = Nok("--dry-run --full --json --db " + Db("a.db"));
  const nlohmann::json json = nlohmann::json::parse(full.out);
  EXPECT_EQ(json["period"]["start"], IsoDate(ThreeYearStart(today_)));
  EXPECT_EQ(json["period"]["narrowed"], false);
  EXPECT_EQ(json["period"]["reason"], "the last three years: --full");
}

}  // namespace
}  // namespace zelkor::testing
