// The ECB import into the embedded database and PostgreSQL: the inverse within 1e-5 on both
// (the servers' four decimals included), what it passes over, what a later answer adds, and a
// cancelled run completed by the next.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/feeds/ecb/ecb_import.h"
#include "e2e.h"
#include "support/fixtures.h"

namespace zelkor::testing {
namespace {

// The fixture's rates as the answer a download of them gives.
EcbAnswer AnswerOf(const std::vector<EcbFixtureRate>& rates) {
  EcbAnswer answer;
  for (const EcbFixtureRate& rate : rates) {
    if (answer.days.empty() || !(answer.days.back().day == rate.day))
      answer.days.push_back({rate.day, {}});
    answer.days.back().quotes.push_back({rate.code, rate.rate});
    ++answer.quotes;
  }
  return answer;
}

class EcbImportTest : public ::testing::TestWithParam<std::string> {
 protected:
  EcbImportTest()
      : regional_(*RegionalSettings::Profile("iso")),
        platform_(regional_),
        db_(GetParam(), regional_, "ymd") {}

  void SetUp() override {
    if (!db_.available()) GTEST_SKIP() << "no PostgreSQL server for this run";
  }
  bool Import(const EcbAnswer& answer, CivilDate keep_from = {2020, 1, 1}) {
    EcbImport import(platform_, std::make_shared<TestUserContext>(db_.gateway(), kE2eLayout));
    const bool ok = import.Run(answer, keep_from);
    stats_ = import.stats();
    EXPECT_TRUE(ok || stats_.cancelled) << import.error();
    return ok;
  }
  std::string Table() {
    return db_.Rows("select vdato, kode, kurs, faktor from c..valuta_dag order by vdato, kode");
  }

  SettingsRegional regional_;
  CancellablePlatform platform_;
  E2eDatabase db_;
  RunStats stats_;
};

TEST_P(EcbImportTest, EveryRateIsStoredAsItsInverseWithinOnePartIn100000) {
  const std::vector<EcbFixtureRate> rates = EcbRates({2026, 11, 2}, {2026, 12, 11});
  ASSERT_TRUE(Import(AnswerOf(rates)));
  std::map<std::string, double> exact;  // "day\tcode" -> euro per unit
  for (const EcbFixtureRate& rate : rates)
    exact[IsoDate(rate.day) + "\t" + rate.code] = 1 / std::stod(rate.rate);
  int64_t rows = 0;
  for (const std::string& line : Lines(Table())) {
    SCOPED_TRACE(line);
    ++rows;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    const auto expected = exact.find(line.substr(0, 10) + line.substr(a, b - a));
    ASSERT_NE(expected, exact.end());
    const double stored = std::stod(line.substr(b + 1, c - b - 1)) / std::stod(line.substr(c + 1));
    EXPECT_LT(std::fabs(stored / expected->second - 1), 1e-5);
  }
  EXPECT_EQ(rows, static_cast<int64_t>(rates.size()));
  EXPECT_EQ(stats_.rows_written, rows);
}

TEST_P(EcbImportTest, PassesOverTheEuroBadCodesAndRatesAndDaysBeforeTheKeptOnes) {
  EcbAnswer answer;
  answer.days.push_back({{2026, 12, 9}, {{"USD", "1.2"}}});
  answer.days.push_back({{2026, 12, 10},
                         {{"USD", "1.1"},
                          {"EUR", "1"},
                          {"U%D", "1.1"},
                          {"JPY", "N/A"},
                          {"XAU", "0"},
                          {"XYZ", "1e3"},
                          {"GBP", "0.84523"}}});
  ASSERT_TRUE(Import(answer, {2026, 12, 10}));
  EXPECT_EQ(Table(), "2026-12-10\tGBP\t118.311\t100\n2026-12-10\tUSD\t90.9091\t100\n");
}

// Each currency gets the days after its newest stored one: a later answer that overlaps adds
// only what is new, a currency new to it gets all of its days.
TEST_P(EcbImportTest, ALaterAnswerAddsOnlyWhatIsNew) {
  const EcbXmlOptions two{.codes = {"USD", "JPY"}};
  ASSERT_TRUE(Import(AnswerOf(EcbRates({2026, 12, 1}, {2026, 12, 4}, two))));
  EXPECT_EQ(stats_.rows_written, 8);
  ASSERT_TRUE(Import(AnswerOf(EcbRates({2026, 12, 3}, {2026, 12, 11}))));
  EXPECT_EQ(stats_.rows_written, 7 * 29 - 2 * 2);  // 7 days, less USD's and JPY's first 2
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta_dag"), 8 + stats_.rows_written);
  ASSERT_TRUE(Import(AnswerOf(EcbRates({2026, 12, 3}, {2026, 12, 11}))));
  EXPECT_EQ(stats_.rows_written, 0);
}

// Days are written oldest first: a run cancelled part-way leaves no gap for the next to skip.
TEST_P(EcbImportTest, CancelThenRerunEqualsAnUncancelledRun) {
  const EcbAnswer answer = AnswerOf(EcbRates({2026, 9, 14}, {2026, 12, 11}));
  platform_.cancel_at = 20;
  EXPECT_FALSE(Import(answer));
  EXPECT_TRUE(stats_.cancelled);
  EXPECT_GT(stats_.rows_written, 0);
  EXPECT_LT(stats_.rows_written, answer.quotes);
  platform_.cancel_at = 0;
  ASSERT_TRUE(Import(answer));
  EXPECT_EQ(db_.Count("select count(*) as it from c..valuta_dag"), answer.quotes);
}

INSTANTIATE_TEST_SUITE_P(Databases, EcbImportTest, ::testing::ValuesIn(E2eDatabases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace zelkor::testing
