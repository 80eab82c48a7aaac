/*
 * Runs end-to-end tests of RateReportHtml against each database that E2eDatabases names, skipping
 * a PostgreSQL run when no test server is configured. Each test fills c..valuta_dag through Rate
 * and builds the page through Page. It then checks the HTML as text, either by counting substrings
 * with Occurrences or by cutting out one currency's card with Card. The tests cover an empty
 * table, a single stored day, day and period changes with findings over a two-day period, and the
 * escaping of text taken from the database.
 */
#include "cli/html_report.h"

#include <gtest/gtest.h>

#include "cli/svg_chart.h"
#include "core/host/sql_statement.h"
#include "e2e.h"

namespace zelkor::cli {
namespace {

using testing::E2eDatabase;

// The search restarts one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The card of one currency: from its section's start to its end.
std::string Card(const std::string& page, const std::string& code) {
  // code must be given as it appears in the page, that is escaped. If no "</section>" follows,
  // npos minus start still makes substr take the rest of the page.
  const size_t start = page.find("data-currency=\"" + code + "\"");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</section>", start) - start);
}

class HtmlReportTest : public ::testing::TestWithParam<std::string> {
 protected:
  HtmlReportTest()
      : regional_(*RegionalSettings::Profile("iso")), db_(GetParam(), regional_, "ymd") {}
  void SetUp() override {
    // Skipping in SetUp, rather than failing, lets the suite pass where no test server is set up.
    if (!db_.available()) GTEST_SKIP() << "no PostgreSQL test server (ZELKOR_TEST_PG_URL)";
  }
  void Rate(const std::string& day, const std::string& rate, const std::string& code,
            const std::string& factor) {
    // Only code goes through SqlQuoted; day, rate and factor are pasted into the SQL as they are,
    // so callers pass plain numbers and ISO days. When execute fails, the gateway's error text is
    // shown.
    ASSERT_TRUE(db_.gateway().execute(
        db_.OwnNames("insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('" + day +
                     "', " + rate + ", '" + SqlQuoted(code) + "', " + factor + ")")))
        << db_.gateway().m_error();
  }
  std::string Page(int days = 365) {
    // The database name holds < and >, so the empty-table test can check that it comes out
    // escaped.
    return RateReportHtml(db_.database(),
                          {.days = days, .limits = {}, .database = "sqlite:<rates>.db"});
  }

  SettingsRegional regional_;
  E2eDatabase db_;
};

TEST_P(HtmlReportTest, AnEmptyTableGivesAPageThatSaysSo) {
  const std::string page = Page();
  // An rfind starting at position 0 only matches a prefix, so this checks that the page begins
  // with the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("holds no rates"), std::string::npos);
  EXPECT_NE(page.find("sqlite:&lt;rates&gt;.db"), std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST_P(HtmlReportTest, OneStoredDayGivesOneCardWithADot) {
  Rate("2026-03-02", "1174", "CHF", "100");
  const std::string page = Page();
  const std::string card = Card(page, "CHF");
  // A single stored day gives one point, which is drawn as a circle rather than a line.
  EXPECT_EQ(Occurrences(page, "<section class=\"card\""), 1);
  EXPECT_EQ(Occurrences(card, "<svg"), 1);
  EXPECT_EQ(Occurrences(card, "<circle"), 1);
  EXPECT_NE(card.find("<td>1174 per 100</td>"), std::string::npos) << card;
  EXPECT_NE(card.find("<td>no earlier day</td>"), std::string::npos);
  EXPECT_NE(card.find("<td>one day in the period</td>"), std::string::npos);
  EXPECT_NE(page.find("No findings"), std::string::npos);
}

TEST_P(HtmlReportTest, ChangesFindingsAndThePeriod) {
  for (const auto& [day, rate] :
       std::vector<std::pair<std::string, std::string>>{{"2026-03-02", "10"},
                                                        {"2026-03-03", "10.5"},
                                                        {"2026-03-04", "10.4"},
                                                        {"2026-03-05", "10.6"},
                                                        {"2026-03-06", "10.8"}}) {
    Rate(day, rate, "USD", "1");
  }
  Rate("2026-03-02", "95.7", "SEK", "100");
  Rate("2026-03-03", "95.9", "SEK", "100");
  Rate("2026-03-04", "9590", "SEK", "100");
  Rate("2026-03-05", "95.8", "SEK", "100");
  Rate("2026-03-06", "95.8", "SEK", "100");
  Rate("2026-02-27", "0.575", "ZAR", "1");

  // With days = 2 the period runs from 2026-03-04 to 2026-03-06. For USD the day change is 10.8 -
  // 10.6 = 0.2, and 0.2/10.6 gives +1.89 %. The period change is 10.8 - 10.4 = 0.4, and 0.4/10.4
  // gives +3.85 %.
  const std::string page = Page(2);
  EXPECT_EQ(Occurrences(page, "<section class=\"card\""), 3);
  EXPECT_NE(page.find("<h2>Findings: 3</h2>"), std::string::npos);
  const std::string usd = Card(page, "USD");
  EXPECT_NE(usd.find("<td>+0.2 (+1.89 %) since 2026-03-05</td>"), std::string::npos) << usd;
  EXPECT_NE(usd.find("<td>+0.4 (+3.85 %) since 2026-03-04</td>"), std::string::npos) << usd;
  EXPECT_EQ(Occurrences(usd, "class=\"finding\""), 0);
  const std::string sek = Card(page, "SEK");
  EXPECT_EQ(Occurrences(sek, "class=\"finding\""), 2);
  EXPECT_NE(sek.find("SEK 2026-03-04 move: 95.9 on 2026-03-03 -&gt; 9590"), std::string::npos)
      << sek;
  // Both days of the jump lie in the period: both ringed.
  EXPECT_EQ(Occurrences(sek, std::string("stroke=\"") + kChartMarkColour), 2);
  // A currency that stopped before the period is drawn from its newest days.
  const std::string zar = Card(page, "ZAR");
  EXPECT_NE(zar.find("lagging"), std::string::npos);
  EXPECT_EQ(Occurrences(zar, "<svg"), 1);
  // ZAR's only day, 2026-02-27, lies before 2026-03-04, so its chart comes from its newest days
  // outside the period.
  EXPECT_NE(zar.find("<td>no days in the period</td>"), std::string::npos) << zar;
}

TEST_P(HtmlReportTest, TextsFromTheDatabaseAreEscaped) {
  // The code holds all five characters that HtmlEscaped replaces, so every escape shows up in the
  // heading and in the attribute.
  Rate("2026-03-02", "1", "<script>x</script>&'\"", "1");
  Rate("2026-03-03", "-1", "<script>x</script>&'\"", "1");
  const std::string page = Page();
  // No raw "<script" may appear anywhere, not only in the card.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("<h2>&lt;script&gt;x&lt;/script&gt;&amp;&#39;&quot;</h2>"),
            std::string::npos);
  EXPECT_NE(page.find("data-currency=\"&lt;script&gt;x&lt;/script&gt;&amp;&#39;&quot;\""),
            std::string::npos);
}

// Each parameter is used as the name suffix of its test, so it must be a name gtest accepts.
INSTANTIATE_TEST_SUITE_P(Databases, HtmlReportTest, ::testing::ValuesIn(testing::E2eDatabases()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::cli
