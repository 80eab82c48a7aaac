/*
 * Tests the file choice, the reach check, the planner and the addresses against the ECB calendar
 * around December 2026 and Easter 2026. Instants are built in UTC. Each table of cases pairs
 * neighbouring inputs, so the previous publication, the 85-day reach and the TARGET holidays are
 * each crossed from one side to the other.
 */
#include "core/feeds/ecb/ecb_file_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

Date PlanInstant(int year, int month, int day, int hours, int minutes) {
  // FromCivil gives an optional, and the fixed dates here are all valid, so it is dereferenced
  // before the time of day is set.
  return Date::FromCivil(year, month, day)->WithTime(hours, minutes, 0);
}

// Gives every listed code the same kind of newest Date that EcbFilePlanner::Add reads.
NewestDays NewestOn(std::initializer_list<std::pair<const char*, CivilDate>> days) {
  NewestDays newest;
  for (const auto& [code, day] : days)
    newest[code] = *Date::FromCivil(day.year, day.month, day.day);
  return newest;
}

TEST(EcbFilePlan, TheSmallestFileThatHoldsWhatTheTableLacks) {
  // Monday 14 December 2026 before 17:00 CET: Friday the 11th is the newest publication, the
  // 10th the previous one.
  const Date monday_noon = PlanInstant(2026, 12, 14, 11, 0);
  // From this instant Monday's publication counts as due, so the newest is the 14th and the
  // previous is the 11th. A table at the 10th then lacks two days and needs the 90-day file.
  const Date monday_evening = PlanInstant(2026, 12, 14, 16, 0);  // 17:00 CET
  // From 11 December, 85 days back is 17 September, the last start the 90-day file takes; 16
  // September needs the history.
  const struct {
    const char* name;
    std::optional<CivilDate> start;
    Date now;
    EcbFile file;
  } cases[] = {
      {"an empty table", std::nullopt, monday_noon, EcbFile::kHistory},
      {"current", CivilDate{2026, 12, 11}, monday_noon, EcbFile::kDaily},
      {"the previous publication", CivilDate{2026, 12, 10}, monday_noon, EcbFile::kDaily},
      {"two behind", CivilDate{2026, 12, 9}, monday_noon, EcbFile::kNinetyDays},
      {"the previous publication once Monday's is due", CivilDate{2026, 12, 10}, monday_evening,
       EcbFile::kNinetyDays},
      {"Friday once Monday's is due", CivilDate{2026, 12, 11}, monday_evening, EcbFile::kDaily},
      {"85 days behind", CivilDate{2026, 9, 17}, monday_noon, EcbFile::kNinetyDays},
      {"86 days behind", CivilDate{2026, 9, 16}, monday_noon, EcbFile::kHistory},
      {"a year behind", CivilDate{2025, 12, 11}, monday_noon, EcbFile::kHistory},
      // Tuesday after Easter, morning: Maundy Thursday is the newest, Wednesday the previous.
      {"over Easter", CivilDate{2026, 4, 1}, PlanInstant(2026, 4, 7, 8, 0), EcbFile::kDaily},
      {"Tuesday before Easter", CivilDate{2026, 3, 31}, PlanInstant(2026, 4, 7, 8, 0),
       EcbFile::kNinetyDays},
  };
  // At Easter, Good Friday and Easter Monday publish nothing, so on the Tuesday the newest is 2
  // April and the previous is the 1st; a start of 31 March lacks two days.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EcbFileFor(c.start, c.now), c.file);
  }
}

TEST(EcbFilePlan, AnAnswerReachesATableWhenItHoldsItsFirstLackingDay) {
  // From a start of 2 April the walk skips Good Friday, the weekend and Easter Monday to reach 7
  // April, so an answer that starts on the 7th reaches. From 1 April, the 2nd would be lost.
  const struct {
    CivilDate oldest;
    std::optional<CivilDate> start;
    bool reaches;
  } cases[] = {
      {{2026, 12, 11}, CivilDate{2026, 12, 10}, true},
      {{2026, 12, 14}, CivilDate{2026, 12, 10}, false},  // the 11th would be lost
      {{2026, 12, 14}, CivilDate{2026, 12, 11}, true},   // over the weekend
      {{2026, 12, 11}, CivilDate{2026, 12, 11}, true},   // nothing new
      {{2026, 4, 7}, CivilDate{2026, 4, 2}, true},       // over Good Friday and Easter Monday
      {{2026, 4, 7}, CivilDate{2026, 4, 1}, false},
      {{2026, 12, 11}, std::nullopt, false},  // an empty table needs the history
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.oldest.month) + "-" + std::to_string(c.oldest.day));
    EXPECT_EQ(EcbAnswerReaches(c.oldest, c.start), c.reaches);
  }
}

TEST(EcbFilePlan, OneFileForAllDatabasesTheLargestAnyNeeds) {
  const Date now = PlanInstant(2026, 12, 14, 11, 0);
  const NewestDays current = NewestOn({{"USD", {2026, 12, 11}}, {"JPY", {2026, 12, 11}}});
  // The lev's last day is long past: a stopped currency holds no table back.
  const NewestDays current_with_lev = NewestOn({{"USD", {2026, 12, 11}}, {"BGN", {2025, 12, 31}}});
  const NewestDays month_behind = NewestOn({{"USD", {2026, 11, 13}}});

  // Both databases are current to the 11th for their live currencies, so neither needs more than
  // the daily file.
  EcbFilePlanner daily(now, false);
  daily.Add(current);
  daily.Add(current_with_lev);
  EXPECT_EQ(daily.Finish(), EcbFile::kDaily);

  EcbFilePlanner ninety(now, false);
  ninety.Add(current);
  ninety.Add(month_behind);
  // A current database added after a lagging one does not lower the choice back to the daily file.
  ninety.Add(current);
  EXPECT_EQ(ninety.Finish(), EcbFile::kNinetyDays);
  EXPECT_NE(ninety.Reason().find("90-day"), std::string::npos);

  const struct {
    const char* name;
    bool full;
    bool unreadable;
    bool empty;
  } history_cases[] = {
      {"--full", true, false, false},
      {"a table that cannot be read", false, true, false},
      {"an empty table", false, false, true},
  };
  // Each case adds its history cause between a current database and a lagging one, so neither a
  // smaller need before it nor one after it changes the choice.
  for (const auto& c : history_cases) {
    SCOPED_TRACE(c.name);
    EcbFilePlanner planner(now, c.full);
    planner.Add(current);
    if (c.unreadable) planner.AddUnreadable();
    if (c.empty) planner.Add({});
    planner.Add(month_behind);
    EXPECT_EQ(planner.Finish(), EcbFile::kHistory);
  }
  // A planner that was fed nothing asks for the history.
  EXPECT_EQ(EcbFilePlanner(now, false).Finish(), EcbFile::kHistory);
}

TEST(EcbFilePlan, AddressesUnderTheBase) {
  EXPECT_EQ(EcbFileAddress(kEcbDefaultBase, EcbFile::kDaily),
            "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
  EXPECT_EQ(EcbFileAddress("http://127.0.0.1:8080/mirror/", EcbFile::kNinetyDays),
            "http://127.0.0.1:8080/mirror/stats/eurofxref/eurofxref-hist-90d.xml");
  // A base without a trailing slash gets the one that kEcbFilesPath begins with.
  EXPECT_EQ(EcbFileAddress("http://h", EcbFile::kHistory),
            "http://h/stats/eurofxref/eurofxref-hist.xml");
  EXPECT_EQ(LargerEcbFile(EcbFile::kDaily), EcbFile::kNinetyDays);
  EXPECT_EQ(LargerEcbFile(EcbFile::kNinetyDays), EcbFile::kHistory);
  EXPECT_EQ(LargerEcbFile(EcbFile::kHistory), EcbFile::kHistory);
}

}  // namespace
}  // namespace zelkor
