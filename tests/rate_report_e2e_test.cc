// status --check and report --html through the real command on the three-year fixture: a clean
// import, then the same table with planted anomalies; the page read back by an HTML parser and
// drawn by a real browser. With ZELKOR_KEEP_REPORT=DIR the findings, the page and the picture
// of the SQLite run are kept in DIR (that is how docs/rate-report.png is made).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "core/util/settings_regional.h"
#include "own_names.h"
#include "support/fixtures.h"
#include "support/png_image.h"
#include "zelkor_command.h"
#ifdef ZELKOR_WITH_POSTGRES
#include "pg_test_server.h"
#endif

namespace zelkor::testing {
namespace {

namespace fs = std::filesystem;

constexpr CivilDate kFirstDay{2023, 12, 12};
constexpr CivilDate kLastDay{2026, 12, 11};
// The size of the browser window the page is drawn in: a laptop's width.
constexpr int kShotWidth = 1200;
constexpr int kShotHeight = 1600;

class RateReportCommandTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      db_url_ = "sqlite:" + (folder_.dir() / "rates.db").string();
      return;
    }
#ifdef ZELKOR_WITH_POSTGRES
    const char* url = std::getenv("ZELKOR_TEST_PG_URL");
    if (url && *url) {
      scratch_ = std::make_unique<PostgresScratchDatabase>(url);
      db_url_ = scratch_->conninfo();
    }
#endif
    if (db_url_.empty()) GTEST_SKIP() << "no PostgreSQL test server (ZELKOR_TEST_PG_URL)";
  }

  CommandOutcome Zelkor(const std::string& arguments) {
    return folder_.Zelkor(arguments + " --db " + ShellQuoted(db_url_));
  }

  void ImportThreeYears() {
    const fs::path answer = folder_.dir() / "answer.csv";
    std::ofstream(answer) << NorwegianAnswer(kFirstDay, kLastDay);
    const CommandOutcome import = Zelkor("nok --no-progress --source " + answer.string());
    ASSERT_EQ(import.exit_code, 0) << import.err;
  }

  // statements are written in the host's names.
  void Execute(const std::string& statements) {
    SettingsRegional regional(*RegionalSettings::Profile("iso"));
    auto db = cli::OpenDatabase(db_url_, regional, "ymd");
    ASSERT_TRUE(db->execute(InOwnNames(statements, db->dialect().naming))) << db->m_error();
  }

  // Plants one anomaly of each kind and returns the findings they should give, as the first
  // words of the lines of status --check.
  std::vector<std::string> PlantAnomalies() {
    const std::vector<CivilDate> days = NorwegianBusinessDays(kFirstDay, kLastDay);
    // In the last year, so that the page's charts show them.
    const size_t last = days.size() - 1;
    const std::string jump = IsoDate(days[last - 60]), requoted = IsoDate(days[last - 120]),
                      negative = IsoDate(days[last - 180]), zar_last = IsoDate(days[last - 5]);
    Execute(
        // SEK per 100 read as if per 1 from that day on: every rate a hundred times too high.
        "update c..valuta_dag set kurs = kurs * 100 where kode = 'SEK' and vdato >= '" + jump +
        "';"
        // ISK quoted per unit instead of per 100 from that day on, the rate moved along.
        "update c..valuta_dag set kurs = kurs / 100, faktor = 1 where kode = 'ISK' and vdato >= '" +
        requoted +
        "';"
        "update c..valuta_dag set kurs = -kurs where kode = 'JPY' and vdato = '" +
        negative +
        "';"
        // ZAR stopped five days before the newest day.
        "delete from c..valuta_dag where kode = 'ZAR' and vdato > '" +
        zar_last + "'");
    return {"ISK " + requoted + " factor:", "JPY " + negative + " rate-not-positive:",
            "SEK " + jump + " move:", "ZAR " + zar_last + " lagging:"};
  }

  nlohmann::json ParsedPage(const fs::path& page) {
    const CommandOutcome parsed = folder_.Run("/usr/bin/python3 " + std::string(ZELKOR_SOURCE_DIR) +
                                              "/tests/support/report_page.py " + page.string());
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
    return nlohmann::json::parse(parsed.out);
  }

  // The page drawn by headless Chromium in a window of kShotWidth x kShotHeight. A browser that
  // has drawn nothing after 90 s is stopped and started once more, with a new profile: on a
  // loaded machine one was seen to wait for ever on its own background services.
  std::optional<RgbImage> Screenshot(const fs::path& page, const fs::path& png) {
    CommandOutcome browser;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      browser = folder_.Run(
          "timeout -k 10 90 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
          "--disable-background-networking --disable-component-update "
          "--force-device-scale-factor=1 --run-all-compositor-stages-before-draw "
          "--virtual-time-budget=3000 --user-data-dir=" +
          (folder_.dir() / ("browser" + std::to_string(attempt))).string() +
          " --window-size=" + std::to_string(kShotWidth) + "," + std::to_string(kShotHeight) +
          " --screenshot=" + png.string() + " file://" + page.string());
      // (timeout's codes for a program it stopped.)
      if (browser.exit_code != 124 && browser.exit_code != 137) break;
    }
    EXPECT_EQ(browser.exit_code, 0)
        << browser.err.substr(0, 2000) << "\n(chromium comes with scripts/setup.sh)";
    std::string error;
    std::optional<RgbImage> image = ReadPng(png.string(), &error);
    EXPECT_TRUE(image) << error;
    return image;
  }

  void Keep(const std::vector<fs::path>& files) {
    const char* keep = std::getenv("ZELKOR_KEEP_REPORT");
    if (!keep || !*keep || GetParam() != "sqlite") return;
    fs::create_directories(keep);
    for (const fs::path& file : files)
      fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
  }

  CommandFolder folder_;
  std::string db_url_;
#ifdef ZELKOR_WITH_POSTGRES
  std::unique_ptr<PostgresScratchDatabase> scratch_;
#endif
};

TEST_P(RateReportCommandTest, ACleanImportHasNoFindings) {
  ImportThreeYears();
  const CommandOutcome check = Zelkor("status --check");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  const CommandOutcome json = Zelkor("status --check --json");
  EXPECT_EQ(json.exit_code, 0) << json.err;
  // One object, as every --json prints, also for one database.
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["exit_code"], 0) << json.out;
  ASSERT_EQ(document["databases"].size(), 1u) << json.out;
  EXPECT_EQ(document["databases"][0]["exit_code"], 0);
  EXPECT_EQ(document["databases"][0]["findings"], nlohmann::json::array());

  const fs::path page = folder_.dir() / "clean.html";
  ASSERT_EQ(Zelkor("report --html " + page.string()).exit_code, 0);
  const nlohmann::json parsed = ParsedPage(page);
  EXPECT_EQ(parsed["cards"].size(), 38u);
  EXPECT_EQ(parsed["summary_findings"].size(), 0u);
}

TEST_P(RateReportCommandTest, PlantedAnomaliesAreFoundShownAndDrawn) {
  ImportThreeYears();
  const std::vector<std::string> expected = PlantAnomalies();
  const fs::path before_file = folder_.dir() / "rates.db";
  const std::string before = GetParam() == "sqlite" ? ReadWholeFile(before_file) : "";

  const CommandOutcome check = Zelkor("status --check");
  EXPECT_EQ(check.exit_code, 1) << check.err;
  const std::vector<std::string> lines = Lines(check.out);
  ASSERT_EQ(lines.size(), expected.size()) << check.out;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i] << "\nexpected: " << expected[i];

  const CommandOutcome json = Zelkor("status --check --json");
  EXPECT_EQ(json.exit_code, 1);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["exit_code"], 1) << json.out;
  const nlohmann::json findings = document["databases"][0]["findings"];
  ASSERT_EQ(findings.size(), 4u) << json.out;
  EXPECT_EQ(findings[2]["currency"], "SEK");
  // A hundred times the rate, and the day's own move on top.
  EXPECT_NEAR(findings[2]["move_percent"].get<double>(), 9900, 100);
  EXPECT_EQ(findings[0]["previous_factor"], 100);
  EXPECT_EQ(findings[0]["factor"], 1);
  EXPECT_EQ(findings[3]["days_behind"], 5);

  // The limits are the user's: a lag of six days lets ZAR pass, a move limit above 9900 %
  // the hundredfold jump.
  const CommandOutcome loose = Zelkor("status --check --max-lag 6 --max-move 10000");
  EXPECT_EQ(Lines(loose.out).size(), 2u) << loose.out;

  const fs::path page = folder_.dir() / "rate-report.html";
  const CommandOutcome report = Zelkor("report --days 365 --html " + page.string());
  ASSERT_EQ(report.exit_code, 0) << report.err;
  if (GetParam() == "sqlite") {
    EXPECT_EQ(ReadWholeFile(before_file), before) << "the checks or the report wrote";
  }

  const nlohmann::json parsed = ParsedPage(page);
  EXPECT_EQ(parsed["scripts"], 0);
  EXPECT_EQ(parsed["outside_references"], nlohmann::json::array());
  EXPECT_EQ(parsed["svgs_without_viewbox"], 0);
  ASSERT_EQ(parsed["cards"].size(), 38u);
  for (const auto& card : parsed["cards"]) {
    SCOPED_TRACE(card["currency"].get<std::string>());
    EXPECT_EQ(card["svgs"], 1);
    EXPECT_EQ(card["lines"], 1);
  }
  ASSERT_EQ(parsed["summary_findings"].size(), 4u);
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string line = parsed["summary_findings"][i];
    EXPECT_EQ(line.rfind(expected[i], 0), 0u) << line;
    EXPECT_EQ(line, lines[i]);
    const std::string currency = expected[i].substr(0, 3);
    for (const auto& card : parsed["cards"]) {
      if (card["currency"] == currency) {
        EXPECT_EQ(card["findings"], nlohmann::json::array({line}));
      }
    }
  }

  const fs::path png = folder_.dir() / "rate-report.png";
  const std::optional<RgbImage> image = Screenshot(page, png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, kShotWidth);
  EXPECT_EQ(image->height, kShotHeight);
  const int64_t pixels = int64_t{image->width} * image->height;
  // The page's grey and the cards' white fill most of it; the lines of the charts and the red
  // of the findings show.
  EXPECT_GT(image->PixelsNear(0xF4F5F7, 2) + image->PixelsNear(0xFFFFFF, 2), pixels / 2);
  EXPECT_EQ(image->CommonestColour() == 0xF4F5F7 || image->CommonestColour() == 0xFFFFFF, true)
      << std::hex << image->CommonestColour();
  EXPECT_GT(image->PixelsNear(0x1D4E89, 40), pixels / 500);
  EXPECT_GT(image->PixelsNear(0xC62828, 40), pixels / 2000);
  Keep({page, png});
  std::ofstream(folder_.dir() / "rate-findings.txt") << check.out;
  Keep({folder_.dir() / "rate-findings.txt"});
}

TEST_P(RateReportCommandTest, AnEmptyTableGivesACleanCheckAndASensiblePage) {
  ASSERT_EQ(Zelkor("init").exit_code, 0);
  const CommandOutcome check = Zelkor("status --check");
  EXPECT_EQ(check.exit_code, 0) << check.err;
  const fs::path page = folder_.dir() / "empty.html";
  ASSERT_EQ(Zelkor("report --html " + page.string()).exit_code, 0);
  const nlohmann::json parsed = ParsedPage(page);
  EXPECT_EQ(parsed["cards"].size(), 0u);
  EXPECT_NE(ReadWholeFile(page).find("holds no rates"), std::string::npos);
  const std::optional<RgbImage> image = Screenshot(page, folder_.dir() / "empty.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, kShotWidth);
}

// Several databases, one of them no database at all: each is checked and reported, none stops
// the others, and the output is one JSON document and one page.
TEST_P(RateReportCommandTest, SeveralDatabasesAreEachCheckedAndReportedInOneDocument) {
  ImportThreeYears();
  const std::vector<std::string> expected = PlantAnomalies();
  const CommandOutcome clean_import = folder_.Zelkor(
      "nok --no-progress --db sqlite:clean.db --source " + (folder_.dir() / "answer.csv").string());
  ASSERT_EQ(clean_import.exit_code, 0) << clean_import.err;
  std::ofstream(folder_.dir() / "junk.db") << std::string(4096, 'x');
  const std::string others = "--db sqlite:clean.db --db sqlite:junk.db";
  const std::string own = cli::DisplayUrl(db_url_);

  const CommandOutcome check = Zelkor("status --check " + others);
  EXPECT_EQ(check.exit_code, 3) << check.err;
  EXPECT_NE(check.err.find("sqlite:junk.db: "), std::string::npos) << check.err;
  const std::vector<std::string> lines = Lines(check.out);
  ASSERT_EQ(lines.size(), expected.size()) << check.out;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(own + ": " + expected[i], 0), 0u) << lines[i];

  const CommandOutcome json = Zelkor("status --check --json " + others);
  EXPECT_EQ(json.exit_code, 3);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["exit_code"], 3);
  ASSERT_EQ(document["databases"].size(), 3u) << json.out;
  EXPECT_EQ(document["databases"][0]["database"], "sqlite:clean.db");
  EXPECT_EQ(document["databases"][0]["findings"], nlohmann::json::array());
  EXPECT_EQ(document["databases"][1]["database"], "sqlite:junk.db");
  EXPECT_TRUE(document["databases"][1].contains("error")) << json.out;
  EXPECT_EQ(document["databases"][2]["database"], own);
  EXPECT_EQ(document["databases"][2]["findings"].size(), 4u);

  const fs::path page = folder_.dir() / "several.html";
  const CommandOutcome report = Zelkor("report --html " + page.string() + " " + others);
  EXPECT_EQ(report.exit_code, 3) << report.err;
  EXPECT_NE(report.err.find("sqlite:junk.db: "), std::string::npos) << report.err;
  const std::string html = ReadWholeFile(page);
  size_t sections = 0;
  for (size_t at = 0; (at = html.find("<section class=\"database\"", at)) != std::string::npos;
       ++at)
    ++sections;
  EXPECT_EQ(sections, 3u);
  EXPECT_NE(html.find("Cannot be read: "), std::string::npos);
  const nlohmann::json parsed = ParsedPage(page);
  EXPECT_EQ(parsed["cards"].size(), 2 * 38u);
  EXPECT_EQ(parsed["summary_findings"].size(), 4u);
  EXPECT_EQ(parsed["outside_references"], nlohmann::json::array());
}

INSTANTIATE_TEST_SUITE_P(Databases, RateReportCommandTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zelkor::testing
