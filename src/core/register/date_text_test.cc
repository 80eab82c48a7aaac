#include "core/register/date_text.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"

namespace zelkor {
namespace {

class DateFromTextTest : public ::testing::Test {
 protected:
  DateFromTextTest() : platform_("nb-NO") {
    DateTextReader::ResetForTesting();
    platform_.now = Date::FromCivil(2020, 9, 21)->WithTime(10, 15, 0);
  }
  ~DateFromTextTest() override { DateTextReader::ResetForTesting(); }

  std::optional<Date> Read(std::string_view text) {
    return DateTextReader::DateFromText(text, platform_);
  }

  testing::FakePlatform platform_;
};

TEST_F(DateFromTextTest, ADayNumberTakesTheMonthAndYearOfTheLastDate) {
  const struct {
    const char* text;
    std::optional<CivilDate> date;
    const char* last_after;
  } steps[] = {
      {"18.09.2020", CivilDate{2020, 9, 18}, "18.09.2020"},
      {"5", CivilDate{2020, 9, 5}, "05.09.2020"},
      {"31", std::nullopt, "05.09.2020"},  // September has 30 days
      {"30", CivilDate{2020, 9, 30}, "30.09.2020"},
      {"00", std::nullopt, "30.09.2020"},
      {"99", std::nullopt, "30.09.2020"},
      {"", std::nullopt, "30.09.2020"},
      {"ab", std::nullopt, "30.09.2020"},
      {"abc", std::nullopt, "30.09.2020"},
      {"123", std::nullopt, "30.09.2020"},  // a number, but more than two characters
      {"5a", std::nullopt, "30.09.2020"},
      {"1.02.2021 08:00", CivilDate{2021, 2, 1}, "01.02.2021"},
      {"29", std::nullopt, "01.02.2021"},
      {"28", CivilDate{2021, 2, 28}, "28.02.2021"},
      {"2021-03-04", CivilDate{2021, 3, 4}, "04.03.2021"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    std::optional<Date> date = Read(step.text);
    ASSERT_EQ(date.has_value(), step.date.has_value());
    if (date) {
      EXPECT_EQ(date->Civil(), *step.date);
    }
    EXPECT_EQ(DateTextReader::lastDateText(), step.last_after);
  }
}

TEST_F(DateFromTextTest, WithoutALastDateADayNumberTakesTodaysMonthAndYear) {
  std::optional<Date> date = Read("7");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->Civil(), (CivilDate{2020, 9, 7}));  // completed to 7/9/2020
  EXPECT_EQ(date->SecondsOfDay(), 0);
  EXPECT_EQ(DateTextReader::lastDateText(), "07.09.2020");
}

TEST_F(DateFromTextTest, WithoutALastDateAnImpossibleDayKeepsItEmpty) {
  EXPECT_FALSE(Read("31"));
  EXPECT_FALSE(Read("x"));
  EXPECT_EQ(DateTextReader::lastDateText(), "");
}

TEST_F(DateFromTextTest, TheLastDateIsSharedByEveryCallerOnTheThread) {
  ASSERT_TRUE(Read("18.09.2020"));
  testing::FakePlatform other("nb-NO");
  other.now = *Date::FromCivil(2030, 1, 1);
  std::optional<Date> date = DateTextReader::DateFromText("3", other);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->Civil(), (CivilDate{2020, 9, 3}));
}

// Two apartments, each on its own thread, read rate files at once: both have read their full
// date before either completes a day number, so a last date shared between them would give
// one of them the other's month.
TEST_F(DateFromTextTest, EachThreadKeepsItsOwnLastDate) {
  const struct {
    const char* full_date;
    CivilDate completed;  // the day number 5 after it
  } readers[] = {{"18.09.2020", {2020, 9, 5}}, {"03.01.2025", {2025, 1, 5}}};
  std::barrier both_read(2);
  std::optional<Date> completed[2];
  std::string last_after[2];
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&, k] {
      testing::FakePlatform platform("nb-NO");
      platform.now = *Date::FromCivil(2030, 6, 1);
      const bool read = DateTextReader::DateFromText(readers[k].full_date, platform).has_value();
      both_read.arrive_and_wait();
      if (read) completed[k] = DateTextReader::DateFromText("5", platform);
      last_after[k] = DateTextReader::lastDateText();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(readers[k].full_date);
    ASSERT_TRUE(completed[k]);
    EXPECT_EQ(completed[k]->Civil(), readers[k].completed);
    EXPECT_EQ(last_after[k], "05" + std::string(readers[k].full_date).substr(2));
  }
  EXPECT_EQ(DateTextReader::lastDateText(), "") << "the test's own thread read nothing";
}

TEST_F(DateFromTextTest, ADayNumberIsCompletedUnderEveryRegionalProfile) {
  // The rate file writes its dates year first; the bare day numbers after them must name days of
  // that month whatever order the user's system reads dates in.
  const struct {
    const char* text;
    std::optional<CivilDate> date;
  } steps[] = {
      {"7", CivilDate{2020, 9, 7}},  // no date read yet: today's month, 21 September 2020
      {"2020-10-18", CivilDate{2020, 10, 18}},
      {"5", CivilDate{2020, 10, 5}},
      {"31", CivilDate{2020, 10, 31}},
      {"2020-11-02", CivilDate{2020, 11, 2}},
      {"31", std::nullopt},  // November has 30 days
      {"09", CivilDate{2020, 11, 9}},
  };
  for (const char* profile : {"iso", "nb-NO", "da-DK", "en-US"}) {
    SCOPED_TRACE(profile);
    platform_.set_regional(*RegionalSettings::Profile(profile));
    DateTextReader::ResetForTesting();
    for (const auto& step : steps) {
      SCOPED_TRACE(step.text);
      const std::optional<Date> date = Read(step.text);
      ASSERT_EQ(date.has_value(), step.date.has_value());
      if (date) {
        EXPECT_EQ(date->Civil(), *step.date);
      }
    }
    EXPECT_EQ(DateTextReader::lastDateText(), "09.11.2020");
  }
}

}  // namespace
}  // namespace zelkor
