/*
 * Tests CheckRates, FindingText and FindingsList against each database that E2eDatabases lists,
 * and skips a run when no PostgreSQL test server is reachable. Each case empties c..valuta_dag and
 * inserts rows written as short "CODE DAY RATE FACTOR" strings. It then runs the checks and
 * compares a Summary, one line per finding, with the expected text. CountingQuery wraps the
 * fixture's RowQuery to show that the checks send two queries and get back only the finding rows.
 */
#include "cli/rate_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/failure.h"
#include "e2e.h"

namespace zelkor::cli {
namespace {

using testing::E2eDatabase;

// A query interface that counts the rows the database hands back.
class CountingQuery final : public RowQuery {
 public:
  // Forwards each Select to the wrapped query and counts only after it returns, so a query that
  // throws adds to neither queries nor rows.
  explicit CountingQuery(RowQuery& inner) : inner_(inner) {}
  RecordSet Select(const SqlStatement& query) override {
    RecordSet set = inner_.Select(query);
    ++queries;
    rows += set.rows.size();
    return set;
  }
  int queries = 0;
  size_t rows = 0;

 private:
  RowQuery& inner_;
};

// Builds a January 2026 day in the YYYY-MM-DD form the fixture's "ymd" database expects: Day(7) is
// "2026-01-07".
std::string Day(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "2026-01-%02d", n);
  return text;
}

// Rows as "CODE DAY RATE FACTOR", DAY the day of January 2026.
void Insert(E2eDatabase& db, const std::vector<std::string>& rows) {
  // All rows go into one execute call, as statements joined by ';'. Rate and factor are pasted
  // into the SQL as they are written, so they must be numeric text.
  std::string sql;
  for (const std::string& row : rows) {
    std::istringstream in(row);
    std::string code, rate, factor;
    int day = 0;
    in >> code >> day >> rate >> factor;
    if (!sql.empty()) sql += ';';
    sql += "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('" + Day(day) + "', " +
           rate + ", '" + code + "', " + factor + ")";
  }
  // No rows, no statement: the empty-table case runs nothing here.
  if (sql.empty()) return;
  // An ASSERT in this helper only leaves Insert, so the calling test also checks the outcome of
  // its next step.
  ASSERT_TRUE(db.gateway().execute(db.OwnNames(sql))) << db.gateway().m_error();
}

// Findings as "CODE DAY CHECK", one a line.
std::string Summary(const std::vector<RateFinding>& findings) {
  // Keeps only currency, day and check name, in CheckRates' order, so the expected strings do not
  // depend on how values are formatted.
  std::string text;
  for (const RateFinding& f : findings)
    text += f.currency + " " + f.day + " " + RateCheckName(f.check) + "\n";
  return text;
}

class RateChecksTest : public ::testing::TestWithParam<std::string> {
 protected:
  // regional_ is declared before db_ and so is built first; db_ is handed it in its constructor.
  RateChecksTest()
      : regional_(*RegionalSettings::Profile("iso")), db_(GetParam(), regional_, "ymd") {}
  void SetUp() override {
    if (!db_.available()) GTEST_SKIP() << "no PostgreSQL test server (ZELKOR_TEST_PG_URL)";
  }
  RowQuery& query() { return db_.database(); }

  SettingsRegional regional_;
  E2eDatabase db_;
};

TEST_P(RateChecksTest, EachCheckFindsWhatItShouldAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    RateCheckLimits limits;
    std::string expected;
  };
  // The cases are traced as follows. EUR 10 to 10.99 is 9.9 % and passes, 10.99 to 12.1 is about
  // +10.1 % and 12.1 to 10.85 about -10.3 %. ISK 8.05 per 100 is 0.0805 per unit, so 0.0806 per 1
  // is a factor change and only +0.12 %. In the lagging case the table holds days 5, 6, 7, 8, 9
  // and 19: EUR has five of them after its newest day (flagged), GBP has three (passes) and CAD
  // one.
  const Case cases[] = {
      {"calm days", {"USD 5 10.25 1", "USD 6 10.31 1", "USD 7 10.22 1"}, {}, ""},
      {"a one-day hundredfold jump: up, then back down",
       {"SEK 5 95.7 100", "SEK 6 9570 100", "SEK 7 95.8 100"},
       {},
       "SEK 2026-01-06 move\nSEK 2026-01-07 move\n"},
      {"within the limit passes, beyond it does not",
       {"EUR 5 10 1", "EUR 6 10.99 1", "EUR 7 12.1 1", "EUR 8 10.85 1"},
       {},
       "EUR 2026-01-07 move\nEUR 2026-01-08 move\n"},
      {"a lower limit flags smaller moves",
       {"EUR 5 10 1", "EUR 6 10.25 1", "EUR 7 10.3 1"},
       {.max_move_percent = 2},
       "EUR 2026-01-06 move\n"},
      {"re-quoted per unit: the factor changes, the rate per unit does not",
       {"ISK 5 8.05 100", "ISK 6 0.0806 1", "ISK 7 0.0805 1"},
       {},
       "ISK 2026-01-06 factor\n"},
      {"a unit of 100 read as 1: factor and move",
       {"SEK 5 95.7 100", "SEK 6 95.7 1"},
       {},
       "SEK 2026-01-06 factor\nSEK 2026-01-06 move\n"},
      {"zero and negative rates, no move measured across them",
       {"JPY 5 6.9 100", "JPY 6 0 100", "JPY 7 -6.9 100", "JPY 8 6.95 100"},
       {},
       "JPY 2026-01-06 rate-not-positive\nJPY 2026-01-07 rate-not-positive\n"},
      {"lagging counts the table's days, not the calendar's",
       {"USD 5 10 1", "USD 6 10 1", "USD 7 10 1", "USD 8 10 1", "USD 9 10 1", "USD 19 10 1",
        "EUR 5 11 1", "GBP 5 13 1", "GBP 6 13 1", "GBP 7 13 1", "CAD 9 7.45 1"},
       {},
       "EUR 2026-01-05 lagging\n"},
      {"a lag of zero flags every currency behind the newest day",
       {"USD 5 10 1", "USD 6 10 1", "EUR 5 11 1"},
       {.max_lag_days = 0},
       "EUR 2026-01-05 lagging\n"},
      {"one stored day", {"CHF 5 1174 100"}, {}, ""},
      {"an empty table", {}, {}, ""},
  };
  // Each case starts from an emptied table, and SCOPED_TRACE puts the case's name on any failure
  // inside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.gateway().execute(db_.OwnNames("delete from c..valuta_dag")));
    Insert(db_, c.rows);
    EXPECT_EQ(Summary(CheckRates(query(), c.limits)), c.expected);
  }
}

// Sorted by currency: ISK, JPY, SEK, ZAR. SEK 95.73 to 9573 is +9900 %, and the repeat 9573 is no
// move. JPY's 6.9 on day 7 follows -6.9, so no move is measured. ZAR's day 2 has days 5, 6 and 7
// of the table after it, which is 3 and more than the limit of 2.
TEST_P(RateChecksTest, FindingsCarryTheValuesAsTextAndJson) {
  Insert(db_,
         {"SEK 5 95.73 100", "SEK 6 9573 100", "SEK 7 9573 100", "ISK 5 8.05 100", "ISK 6 0.0805 1",
          "ISK 7 0.0805 1", "JPY 5 -6.9 100", "JPY 7 6.9 100", "ZAR 2 0.575 1"});
  const RateCheckLimits limits{.max_move_percent = 10, .max_lag_days = 2};
  const std::vector<RateFinding> findings = CheckRates(query(), limits);
  ASSERT_EQ(Summary(findings),
            "ISK 2026-01-06 factor\nJPY 2026-01-05 rate-not-positive\nSEK 2026-01-06 move\n"
            "ZAR 2026-01-02 lagging\n");
  EXPECT_EQ(FindingText(findings[0], limits),
            "ISK 2026-01-06 factor: 100 on 2026-01-05 -> 1 (rate 8.05 -> 0.0805)");
  EXPECT_EQ(FindingText(findings[1], limits),
            "JPY 2026-01-05 rate-not-positive: -6.9 (factor 100)");
  EXPECT_EQ(FindingText(findings[2], limits),
            "SEK 2026-01-06 move: 95.73 on 2026-01-05 -> 9573 (factor 100), +9900.0 % per unit, "
            "more than 10 %");
  EXPECT_EQ(FindingText(findings[3], limits),
            "ZAR 2026-01-02 lagging: newest day 2026-01-02, 3 of the table's days behind "
            "2026-01-07, more than 2");

  const nlohmann::ordered_json json = FindingsList(findings);
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 4u);
  EXPECT_EQ(json[2]["currency"], "SEK");
  EXPECT_EQ(json[2]["check"], "move");
  EXPECT_EQ(json[2]["previous_day"], "2026-01-05");
  EXPECT_DOUBLE_EQ(json[2]["previous_rate"].get<double>(), 95.73);
  EXPECT_DOUBLE_EQ(json[2]["rate"].get<double>(), 9573);
  EXPECT_NEAR(json[2]["move_percent"].get<double>(), 9900, 1e-6);
  EXPECT_EQ(json[3]["check"], "lagging");
  EXPECT_EQ(json[3]["days_behind"], 3);
  EXPECT_EQ(json[3]["table_newest_day"], "2026-01-07");
  // A lagging finding's object has no rate key: the JSON carries only the fields of its check.
  EXPECT_FALSE(json[3].contains("rate"));
}

// 4 currencies over 28 days with rates cycling 10, 10.01, 10.02 move at most about 0.2 %. Only
// NZD, 27 table days behind, is found: one row back from the two queries.
TEST_P(RateChecksTest, TheDatabaseDoesTheWorkOnlyFindingsComeBack) {
  std::vector<std::string> rows;
  for (const char* code : {"USD", "EUR", "GBP", "SEK"})
    for (int day = 1; day <= 28; ++day)
      rows.push_back(std::string(code) + " " + std::to_string(day) + " " +
                     std::to_string(10 + day % 3 * 0.01) + " 1");
  rows.push_back("NZD 1 6.08 1");
  Insert(db_, rows);
  CountingQuery counting(query());
  EXPECT_EQ(Summary(CheckRates(counting, {})), "NZD 2026-01-01 lagging\n");
  EXPECT_EQ(counting.queries, 2);
  EXPECT_EQ(counting.rows, 1u);
}

// Matches the ranges the command line enforces: --max-move above zero and --max-lag zero or more.
TEST_P(RateChecksTest, LimitsOutOfRangeAreRefused) {
  EXPECT_THROW(CheckRates(query(), {.max_move_percent = 0}), Failure);
  EXPECT_THROW(CheckRates(query(), {.max_lag_days = -1}), Failure);
}

// The database name given as parameter is used as the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Databases, RateChecksTest, ::testing::ValuesIn(testing::E2eDatabases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::cli
