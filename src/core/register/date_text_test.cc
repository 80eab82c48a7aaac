#include "core/register/date_text.h"

#include <gtest/gtest.h>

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

TEST_F(DateFromTextTest, TheLastDateIsSharedByEveryCaller) {
  ASSERT_TRUE(Read("18.09.2020"));
  testing::FakePlatform other("nb-NO");
  other.now = *Date::FromCivil(2030, 1, 1);
  std::optional<Date> date = DateTextReader::DateFromText("3", other);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->Civil(), (CivilDate{2020, 9, 3}));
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
