// zelkor se end to end: the built command against a loopback server that answers as the
// Riksbank's SWEA API does (30 currencies over three years, a series closed inside them and one
// before, another group, 204 for an empty range, 429 with the wait in the message after five
// requests without a key, 401 for a wrong key), into SQLite files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "command_process.h"
#include "core/base/currency.h"
#include "core/base/publication_calendar.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/swedish/riksbank_series.h"
#include "support/fixtures.h"
#include "support/http_server.h"
#include "support/riksbank_api.h"
#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

constexpr const char* kSwedishKey = "k3y-0f-the-test-5ecret";
constexpr int kSwedishCurrentSeries = 30;

// The day the command takes for today: the local date.
CivilDate SwedishRunDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// One value a query answers, without its line break.
std::string SwedishValue(const std::filesystem::path& file, const std::string& sql) {
  std::string text = Query(file, sql);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A row of Query's answer split into its fields.
std::vector<std::string> SwedishFields(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar = row.find('|'); bar != std::string::npos; bar = row.find('|', start)) {
    fields.push_back(row.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(row.substr(start));
  return fields;
}

void SwedishExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql;
}

// The newest Riksbank bank day on or before day.
CivilDate SwedishBankDayUpTo(CivilDate day) {
  int64_t number = DaysFromCivil(day.year, day.month, day.day);
  while (!IsPublicationDay(PublishingBank::kRiksbank, number)) --number;
  return CivilFromDays(number);
}

class SwedishCommandTest : public ::testing::Test {
 protected:
  SwedishCommandTest() : today_(SwedishRunDay()) {
    options_.first_day = DaysBefore(ThreeYearStart(today_), 10);
    options_.last_day = SwedishBankDayUpTo(DaysBefore(today_, 1));
    options_.key = kSwedishKey;
    // The bank's window in short: a test waits a second, not a minute.
    options_.window = std::chrono::seconds(1);
  }
  RiksbankApi& Api() {
    if (!api_) api_ = std::make_unique<RiksbankApi>(server_, options_);
    return *api_;
  }
  std::filesystem::path File(const std::string& name) const { return folder_.dir() / name; }
  std::string Db(const std::string& name) const { return "sqlite:" + File(name).string(); }
  CommandOutcome Se(const std::string& arguments, const std::string& key = kSwedishKey) {
    Api();
    return folder_.Zelkor(
        "se --no-progress --source " + server_.Url("") + " " + arguments,
        key.empty() ? "-u ZELKOR_RIKSBANK_KEY" : "ZELKOR_RIKSBANK_KEY=" + ShellQuoted(key));
  }
  std::string Table(const std::string& name, const std::string& where = "1 = 1") {
    return Query(File(name), "select vdato, kurs, kode, faktor from valuta_dag where " + where +
                                 " order by kode, vdato");
  }
  // The table's rows; 0 also when the run never made the table.
  int64_t Rows(const std::string& name, const std::string& where = "1 = 1") {
    const std::string count =
        SwedishValue(File(name), "select count(*) from valuta_dag where " + where);
    return count.empty() ? 0 : std::stoll(count);
  }
  // The paths of the requests the bank was asked, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
  }

  CivilDate today_;
  RiksbankApiOptions options_;
  CommandFolder folder_;
  HttpServer server_;
  std::unique_ptr<RiksbankApi> api_;
};

// A first run asks for the list of series and three years of each currency series (not the
// rouble's, closed before them, nor the policy rate's); stores each rate for its fixed units
// within 0.1 % of the bank's; a second run asks for the newest observations only.
TEST_F(SwedishCommandTest, FirstRunStoresThreeYearsThenANothingNewRunAsksOnce) {
  const CommandOutcome first = Se("--db " + Db("a.db"));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<std::string> asked = Asked();
  ASSERT_EQ(asked.size(), 1u + kSwedishCurrentSeries + 1u);  // the list, 30 currencies, the lev
  EXPECT_EQ(asked.front(), "/swea/v1/Series");
  const std::string from = IsoDate(ThreeYearStart(today_));
  for (const std::string& path : asked) {
    EXPECT_EQ(path.find("SEKRUBPMI"), std::string::npos);
    EXPECT_EQ(path.find("SECBREPO"), std::string::npos);
  }
  EXPECT_NE(std::find(asked.begin(), asked.end(),
                      "/swea/v1/Observations/SEKEURPMI/" + from + "/" + IsoDate(today_)),
            asked.end());
  EXPECT_EQ(SwedishValue(File("a.db"), "select count(distinct kode) from valuta_dag"), "31");
  EXPECT_EQ(Rows("a.db", "kode = 'RUB'"), 0);
  // The lev keeps its days inside the three years and gains none after its last.
  EXPECT_EQ(SwedishValue(File("a.db"), "select max(vdato) from valuta_dag where kode = 'BGN'"),
            "2025-12-30");
  // Each currency's rates: the bank's for its units, on its bank days from the three years on.
  const std::vector<RiksbankFixtureSeries> series = RiksbankFixtureSeriesList(options_);
  for (const RiksbankFixtureSeries& one : series) {
    const std::optional<std::string> code = CurrencyOfSeries(one.id);
    if (!code || one.id == "SEKRUBPMI") continue;
    SCOPED_TRACE(one.id);
    const int units = UnitsOfCurrency(*code);
    const std::vector<std::string> stored = Lines(Table("a.db", "kode = '" + *code + "'"));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().substr(0, 10), from) << "the first bank day of the three years";
    for (const std::string& line : {stored.front(), stored.back()}) {
      const CivilDate day{std::stoi(line.substr(0, 4)), std::stoi(line.substr(5, 2)),
                          std::stoi(line.substr(8, 2))};
      const double bank = std::stod(RiksbankValue(one, day, options_.seed));
      const std::vector<std::string> fields = SwedishFields(line);
      EXPECT_EQ(fields[3], std::to_string(units));
      EXPECT_NEAR(std::stod(fields[1]) / units, bank, bank * 0.001) << line;
    }
  }
  EXPECT_EQ(SwedishValue(File("a.db"),
                         "select faktor from valuta_dag where kode in ('JPY', 'IDR', "
                         "'KRW', 'HUF', 'NOK', 'DKK') group by faktor"),
            "100");
  EXPECT_EQ(SwedishValue(File("a.db"),
                         "select faktor from valuta_dag where kode in ('EUR', 'USD', "
                         "'GBP', 'CHF') group by faktor"),
            "1");

  const size_t before = server_.requests().size();
  const CommandOutcome again = Se("--db " + Db("a.db"));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(server_.requests().size(), before + 1);
  EXPECT_EQ(server_.requests().back().path, "/swea/v1/Observations/Latest/ByGroup/130");
  EXPECT_NE(again.err.find("nothing new"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find(", 0 rows written,"), std::string::npos) << again.err;
}

// Days behind: one request for the newest observations and one a currency series, each from
// its newest stored day; the table then equals a first run's. The closed series is not asked.
TEST_F(SwedishCommandTest, CatchingUpAsksEachSeriesFromItsNewestDayAndEqualsAFullImport) {
  const CivilDate week_ago = SwedishBankDayUpTo(DaysBefore(options_.last_day, 7));
  const CivilDate last_day = options_.last_day;
  options_.last_day = week_ago;
  Api().set_last_day(week_ago);
  ASSERT_EQ(Se("--db " + Db("behind.db")).exit_code, 0);
  // The yen a further week behind.
  const CivilDate yen_newest = SwedishBankDayUpTo(DaysBefore(week_ago, 7));
  SwedishExec(File("behind.db"), "delete from valuta_dag where kode = 'JPY' and vdato > '" +
                                     IsoDate(yen_newest) + "'");
  Api().set_last_day(last_day);
  const size_t before = server_.requests().size();
  const CommandOutcome behind = Se("--db " + Db("behind.db"));
  ASSERT_EQ(behind.exit_code, 0) << behind.err;
  const std::vector<std::string> asked = Asked();
  ASSERT_EQ(asked.size(), before + 1 + kSwedishCurrentSeries);
  EXPECT_EQ(asked[before], "/swea/v1/Observations/Latest/ByGroup/130");
  for (size_t k = before + 1; k < asked.size(); ++k) {
    const bool yen = asked[k].find("SEKJPYPMI") != std::string::npos;
    EXPECT_NE(asked[k].find("/" + IsoDate(yen ? yen_newest : week_ago) + "/"), std::string::npos)
        << asked[k];
    EXPECT_EQ(asked[k].find("SEKBGNPMI"), std::string::npos);
  }
  ASSERT_EQ(Se("--db " + Db("full.db")).exit_code, 0);
  EXPECT_EQ(Table("behind.db"), Table("full.db"));
}

// A day behind: the newest observations are all the databases lack, and that one answer
// brings them up to date, with the same rows as a first run.
TEST_F(SwedishCommandTest, ADailyRunTakesTheNewestObservationsInOneRequest) {
  const CivilDate last_day = options_.last_day;
  const CivilDate day_before = SwedishBankDayUpTo(DaysBefore(last_day, 1));
  options_.last_day = day_before;
  Api().set_last_day(day_before);
  ASSERT_EQ(Se("--db " + Db("daily.db")).exit_code, 0);
  Api().set_last_day(last_day);
  const size_t before = server_.requests().size();
  const CommandOutcome daily = Se("--db " + Db("daily.db"), "");
  ASSERT_EQ(daily.exit_code, 0) << daily.err;
  ASSERT_EQ(server_.requests().size(), before + 1);
  EXPECT_EQ(server_.requests().back().path, "/swea/v1/Observations/Latest/ByGroup/130");
  EXPECT_NE(daily.err.find(", " + std::to_string(kSwedishCurrentSeries) + " rows written,"),
            std::string::npos)
      << daily.err;
  ASSERT_EQ(Se("--db " + Db("full.db")).exit_code, 0);
  EXPECT_EQ(Table("daily.db"), Table("full.db"));
}

// Without a key: five requests, then the bank's 429 with its wait in the message. The run waits
// as the message says (a second here) and asks again; it is never turned away twice in a row.
TEST_F(SwedishCommandTest, WithoutAKeyTheBanksWaitsAreObeyed) {
  const auto started = std::chrono::steady_clock::now();
  const CommandOutcome first = Se("--db " + Db("a.db"), "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(SwedishValue(File("a.db"), "select count(distinct kode) from valuta_dag"), "31");
  // 32 answers in windows of five: six waits of about a second, every 429 asked again once.
  EXPECT_GE(Api().limited(), 6);
  EXPECT_EQ(Api().requests(), 32 + Api().limited());
  EXPECT_GE(seconds, 5.0);
  // A limit that would pass the time limit ends the run without writing anything.
  options_.window = std::chrono::seconds(30);
  HttpServer slow_server;
  RiksbankApi slow(slow_server, options_);
  const CommandOutcome limited = folder_.Zelkor(
      "se --no-progress --timeout 5 --source " + slow_server.Url("") + " --db " + Db("b.db"),
      "-u ZELKOR_RIKSBANK_KEY");
  EXPECT_EQ(limited.exit_code, 1);
  EXPECT_NE(limited.err.find("would pass the time limit of 5 s"), std::string::npos) << limited.err;
  EXPECT_EQ(slow.limited(), 1);
  EXPECT_EQ(Rows("b.db"), 0);
}

// A 429 with Retry-After and no wait in its message: the HTTP client hands it back at once (no
// blind tries of its own), the run waits the header's second and asks again.
TEST_F(SwedishCommandTest, ARetryAfterIsObeyedOnceNotTriedBlindly) {
  HttpServer::Response limited;
  limited.status = 429;
  limited.headers = {{"Retry-After", "1"}, {"Content-Type", "application/json"}};
  limited.body = R"({"statusCode":429,"message":"Rate limit is exceeded."})";
  HttpServer::Response list;
  list.headers = {{"Content-Type", "application/json"}};
  list.body = R"([{"seriesId":"SEKEURPMI","groupId":130,"seriesClosed":false}])";
  server_.RouteSequence("/swea/v1/Series", {limited, list});
  const auto started = std::chrono::steady_clock::now();
  const CommandOutcome run = Se("--retries 3 --db " + Db("a.db"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(server_.RequestCount("/swea/v1/Series"), 2u);
  EXPECT_EQ(SwedishValue(File("a.db"), "select count(distinct kode) from valuta_dag"), "1");
}

// The key goes in the header of every request and nowhere else: not in an address, not with
// -v, not in --json, not in an error. A key the bank refuses ends the run, nothing written.
TEST_F(SwedishCommandTest, TheKeyIsSentAndNeverShown) {
  const CommandOutcome run = Se("-v --json --db " + Db("a.db"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& key : Api().keys_seen()) EXPECT_EQ(key, kSwedishKey);
  for (const auto& request : server_.requests())
    EXPECT_EQ(request.target.find(kSwedishKey), std::string::npos);
  EXPECT_EQ(run.out.find(kSwedishKey), std::string::npos);
  EXPECT_EQ(run.err.find(kSwedishKey), std::string::npos);
  // -v shows the addresses asked and where the key came from.
  EXPECT_NE(run.err.find("/swea/v1/Series"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the key from ZELKOR_RIKSBANK_KEY"), std::string::npos);

  const std::string wrong = "wr0ng-k3y-n0t-to-be-5hown";
  const CommandOutcome refused = Se("-v --json --db " + Db("b.db"), wrong);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("refused the key"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find(wrong), std::string::npos);
  EXPECT_EQ(refused.out.find(wrong), std::string::npos);
  EXPECT_EQ(Rows("b.db"), 0);
  const auto json = nlohmann::json::parse(refused.out);
  EXPECT_EQ(json["exit_code"], 1);

  // The service's credential file, when the environment names no key.
  std::filesystem::create_directories(File("credentials"));
  std::ofstream(File("credentials") / "riksbank-key") << kSwedishKey << "\n";
  const size_t before = Api().keys_seen().size();
  const CommandOutcome credential = folder_.Zelkor(
      "se --no-progress --source " + server_.Url("") + " --db " + Db("c.db"),
      "-u ZELKOR_RIKSBANK_KEY CREDENTIALS_DIRECTORY=" + ShellQuoted(File("credentials").string()));
  ASSERT_EQ(credential.exit_code, 0) << credential.err;
  const std::vector<std::string> keys = Api().keys_seen();
  ASSERT_GT(keys.size(), before);
  EXPECT_EQ(keys.back(), kSwedishKey);
  EXPECT_EQ(Api().limited(), 0);
}

// Several databases: one download for all, each writes what it lacks.
TEST_F(SwedishCommandTest, SeveralDatabasesShareOneDownload) {
  ASSERT_EQ(Se("--db " + Db("current.db")).exit_code, 0);
  const size_t before = server_.requests().size();
  // (The API's root as the base address is the same base.)
  const CommandOutcome both =
      folder_.Zelkor("se --no-progress --source " + server_.Url("/swea/v1/") + " --db " +
                         Db("current.db") + " --db " + Db("empty.db"),
                     "ZELKOR_RIKSBANK_KEY=" + ShellQuoted(kSwedishKey));
  ASSERT_EQ(both.exit_code, 0) << both.err;
  // The empty one needs everything: the list and each series once, for both.
  EXPECT_EQ(server_.requests().size(), before + 1 + kSwedishCurrentSeries + 1);
  EXPECT_EQ(Table("current.db"), Table("empty.db"));
}

}  // namespace
}  // namespace zelkor::testing
