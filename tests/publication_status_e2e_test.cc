// `zelkor status` and the report page at chosen instants: the bank's newest publication and
// the distance to it follow the bank's clock, not the machine's time zone.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "zelkor_command.h"

namespace zelkor::testing {
namespace {

class PublicationStatusTest : public ::testing::Test {
 protected:
  // The week of examples/: rates up to Friday 11 December 2026.
  void SetUp() override {
    const CommandOutcome import =
        Zelkor("nok -q --db sqlite:rates.db --source '" + std::string(ZELKOR_SOURCE_DIR) +
                   "/examples/nok-sample.csv'",
               "");
    ASSERT_EQ(import.exit_code, 0) << import.err;
  }

  // zelkor with arguments in environment (settings of the form NAME=VALUE), ZELKOR_FEED unset
  // unless it sets it.
  CommandOutcome Zelkor(const std::string& arguments, const std::string& environment) const {
    return folder_.Zelkor(arguments, "-u ZELKOR_FEED " + environment);
  }
  CommandOutcome Status(const std::string& options, const std::string& environment) const {
    return Zelkor("status --db sqlite:rates.db " + options, environment);
  }

  CommandFolder folder_;
};

TEST_F(PublicationStatusTest, DistanceFollowsTheBanksClockAndCalendar) {
  const struct {
    const char* environment;
    const char* options;
    const char* bank_newest_day;
    int behind;
    int days_old;  // by the machine's own day
  } cases[] = {
      // Monday 14 December: due from 17:00 Oslo time, 16:00 UTC.
      {"ZELKOR_TEST_NOW=2026-12-14T15:59:00Z TZ=UTC0", "", "2026-12-11", 0, 3},
      {"ZELKOR_TEST_NOW=2026-12-14T16:00:00Z TZ=UTC0", "", "2026-12-14", 1, 3},
      // A machine 13 hours ahead of UTC is already on Tuesday; the bank is not.
      {"ZELKOR_TEST_NOW=2026-12-14T15:59:00Z TZ=XST-13", "", "2026-12-11", 0, 4},
      {"ZELKOR_TEST_NOW=2026-12-14T16:00:00Z TZ=XST-13", "", "2026-12-14", 1, 4},
      // A machine 10 hours behind is still on Monday morning.
      {"ZELKOR_TEST_NOW=2026-12-14T16:00:00Z TZ=XST+10", "", "2026-12-14", 1, 3},
      // New Year's Eve: the Norwegian bank publishes, the Danish one does not.
      {"ZELKOR_TEST_NOW=2026-12-31T17:00:00Z TZ=UTC0", "", "2026-12-31", 12, 20},
      {"ZELKOR_TEST_NOW=2026-12-31T17:00:00Z TZ=UTC0", "--feed dk", "2026-12-30", 11, 20},
      {"ZELKOR_TEST_NOW=2026-12-31T17:00:00Z TZ=UTC0 ZELKOR_FEED=dk", "", "2026-12-30", 11, 20},
      {"ZELKOR_TEST_NOW=2026-12-31T17:00:00Z TZ=UTC0 ZELKOR_FEED=dk", "--feed nok", "2026-12-31",
       12, 20},
      // The Riksbank neither: nor on Epiphany, which the other two banks keep open.
      {"ZELKOR_TEST_NOW=2026-12-31T17:00:00Z TZ=UTC0 ZELKOR_FEED=se", "", "2026-12-30", 11, 20},
      {"ZELKOR_TEST_NOW=2027-01-06T17:00:00Z TZ=UTC0", "--feed se", "2027-01-05", 13, 26},
      // The ECB publishes on Christmas Eve; in Helsinki its 17:00 is 18:00, whatever the machine.
      {"ZELKOR_TEST_NOW=2026-12-24T16:00:00Z TZ=EET-2EEST,M3.5.0/3,M10.5.0/4", "--feed ecb",
       "2026-12-24", 9, 13},
      {"ZELKOR_TEST_NOW=2026-12-14T15:30:00Z TZ=EET-2EEST,M3.5.0/3,M10.5.0/4", "--feed ecb",
       "2026-12-11", 0, 3},
      {"ZELKOR_TEST_NOW=2026-12-14T16:00:00Z TZ=EET-2EEST,M3.5.0/3,M10.5.0/4 ZELKOR_FEED=ecb", "",
       "2026-12-14", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.options);
    const std::string behind = std::to_string(c.behind);
    const CommandOutcome json =
        Status(std::string(c.options) + " --json --max-behind " + behind, c.environment);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const nlohmann::json database = nlohmann::json::parse(json.out)["databases"][0];
    EXPECT_EQ(database["bank_newest_day"], c.bank_newest_day);
    EXPECT_EQ(database["publications_behind"], c.behind);
    EXPECT_EQ(database["days_old"], c.days_old);
    EXPECT_EQ(database["stale"], false);

    // The table, with a limit the database is beyond when it is behind at all.
    const CommandOutcome table = Status(std::string(c.options) + " --max-behind 0", c.environment);
    const bool beyond = c.behind > 0;
    EXPECT_EQ(table.exit_code, beyond ? 1 : 0) << table.err;
    const std::string standing = beyond ? behind + " behind" : "current";
    EXPECT_NE(table.out.find("  " + standing + ": the bank's newest day " + c.bank_newest_day),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.err.find("more than --max-behind 0") != std::string::npos, beyond) << table.err;
  }
}

TEST_F(PublicationStatusTest, AnEmptyTableIsBeyondAnyMaxBehind) {
  ASSERT_EQ(Zelkor("init -q --db sqlite:empty.db", "").exit_code, 0);
  const std::string now = "ZELKOR_TEST_NOW=2026-12-14T16:00:00Z";
  const CommandOutcome json = Zelkor("status --json --db sqlite:empty.db", now);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json database = nlohmann::json::parse(json.out)["databases"][0];
  EXPECT_EQ(database["bank_newest_day"], "2026-12-14");
  EXPECT_TRUE(database["publications_behind"].is_null());
  const CommandOutcome limited = Zelkor("status --max-behind 30 --db sqlite:empty.db", now);
  EXPECT_EQ(limited.exit_code, 1);
  EXPECT_NE(limited.out.find("no rates: the bank's newest day 2026-12-14"), std::string::npos)
      << limited.out;
}

TEST_F(PublicationStatusTest, ReportPageTellsTheDistance) {
  const CommandOutcome report =
      Zelkor("report --html - --db sqlite:rates.db", "ZELKOR_TEST_NOW=2026-12-14T16:00:00Z");
  ASSERT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out.find("newest day 2026-12-11 &middot; 1 behind: the bank"),
            std::string::npos);
}

TEST_F(PublicationStatusTest, AFeedOrInstantThatIsNoneIsRefused) {
  const struct {
    const char* environment;
    const char* options;
    int exit_code;
    const char* error;
  } cases[] = {
      {"ZELKOR_FEED=sek", "", 2, "ZELKOR_FEED is 'sek', none of nok, dk, se and ecb"},
      {"", "--feed sek", 2, "--feed"},
      {"ZELKOR_TEST_NOW=2026-12-14", "", 3, "ZELKOR_TEST_NOW is no instant"},
      {"ZELKOR_TEST_NOW=2026-12-14T25:00:00Z", "", 3, "ZELKOR_TEST_NOW is no instant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.options);
    const CommandOutcome outcome = Status(c.options, c.environment);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
  }
  // Checking the rates needs no calendar.
  EXPECT_LT(Status("--check", "ZELKOR_FEED=sek").exit_code, 2);
}

}  // namespace
}  // namespace zelkor::testing
