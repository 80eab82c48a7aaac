/*
 * Checks NarrowedStart on hand-built maps, ThreeYearStart's year arithmetic, and NewestStoredDays
 * against a real in-memory SQLite table.
 */
#include "core/feeds/norwegian/request_period.h"

#include <gtest/gtest.h>

#include "db/sqlite_driver.h"
#include "fakes.h"

namespace zelkor {
namespace {

// Dereferences the optional, so only real calendar days may be passed.
Date Day(int year, int month, int day) { return *Date::FromCivil(year, month, day); }

TEST(RequestPeriod, NarrowedStartIsTheOldestNewestDayAmongCurrentCurrencies) {
  struct Case {
    const char* name;
    NewestDays newest;
    std::optional<CivilDate> start;
  };
  // At the 30-day edge, 2026-11-11 is exactly 30 days before 2026-12-11 and the test is day >=
  // newest - 30, so it counts, while 11-10 is 31 days behind and is passed over. The 0.75 day
  // fraction is dropped through the civil date, and 2026-12-30 is five days before 2027-01-04.
  const Case cases[] = {
      {"empty table: the three years", {}, std::nullopt},
      {"every currency on the same day",
       {{"USD", Day(2026, 12, 11)}, {"EUR", Day(2026, 12, 11)}},
       CivilDate{2026, 12, 11}},
      {"one currency a week behind holds the start back",
       {{"USD", Day(2026, 12, 11)}, {"SEK", Day(2026, 12, 4)}},
       CivilDate{2026, 12, 4}},
      {"exactly 30 days behind is still current",
       {{"USD", Day(2026, 12, 11)}, {"SEK", Day(2026, 11, 11)}},
       CivilDate{2026, 11, 11}},
      {"31 days behind is a stopped series and does not",
       {{"USD", Day(2026, 12, 11)}, {"RUB", Day(2026, 11, 10)}, {"SEK", Day(2026, 12, 9)}},
       CivilDate{2026, 12, 9}},
      {"a time of day counts as its day",
       {{"USD", Date::FromSerial(Day(2026, 12, 11).serial() + 0.75)}},
       CivilDate{2026, 12, 11}},
      {"over a year's end",
       {{"USD", Day(2027, 1, 4)}, {"EUR", Day(2026, 12, 30)}},
       CivilDate{2026, 12, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NarrowedStart(c.newest), c.start);
  }
}

TEST(RequestPeriod, ThreeYearStartIsTheSameDayThreeYearsBefore) {
  EXPECT_EQ(ThreeYearStart({2026, 12, 13}), (CivilDate{2023, 12, 13}));
  EXPECT_EQ(ThreeYearStart({2024, 2, 29}), (CivilDate{2021, 2, 29}));  // written as the numbers
}

TEST(RequestPeriod, NewestStoredDaysReadEachCurrencysNewestDay) {
  testing::FakePlatform platform;
  CommandDatabase db = SqliteDatabase(":memory:", platform.regional());
  EXPECT_TRUE(db.EnsureSchema()) << db.m_error();
  // USD has two rows and only its later day comes back; SEK, seven days behind, is current and so
  // becomes the narrowed start.
  ASSERT_TRUE(db.execute(
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2026-12-10',10.1,'USD',1);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values ('2026-12-11',10.2,'USD',1);"
      "insert into valuta_dag (vdato, kurs, kode, faktor) values "
      "('2026-12-04',95.7,'SEK',100)"));
  std::string error;
  const std::optional<NewestDays> newest = NewestStoredDays(db, platform.regional(), error);
  ASSERT_TRUE(newest) << error;
  EXPECT_EQ(*newest, (NewestDays{{"USD", Day(2026, 12, 11)}, {"SEK", Day(2026, 12, 4)}}));
  EXPECT_EQ(NarrowedStart(*newest), (CivilDate{2026, 12, 4}));
}

}  // namespace
}  // namespace zelkor
