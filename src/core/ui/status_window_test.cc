/*
 * Checks the time-left wording against worked cases, and how Progress drives the bar, the status
 * line and the message yields through a fake platform that records each call. It also checks that
 * the cancel flag sticks, that the view is closed once, and how PercentOf rounds.
 */
#include "core/ui/status_window.h"

#include <gtest/gtest.h>

#include "core/base/failure.h"
#include "fakes.h"

namespace zelkor {
namespace {

TEST(StatusWindowTest, TimeLeftLine) {
  struct Case {
    float elapsed;
    float position;
    const char* text;
  };
  // 200 s at 10 percent gives 10 × 200 − 200 = 1800 s, exactly 30 minutes; 1234 s at 100 leaves 0
  // s. Across midnight, −86370 s at 50 gives −86370 s remaining, the minutes floor to −1440, which
  // is not shown, and the seconds come to 30.
  const Case cases[] = {
      {30, 25, " Tid igjen 1 minutt og 30 sekund"},
      {30, 50, " Tid igjen 30 sekund"},
      {12.5f, 50, " Tid igjen 12 sekund"},
      {1234, 100, " Tid igjen 0 sekund"},
      {200, 10, " Tid igjen 30 minutt og 0 sekund"},
      // A run across midnight: elapsed is negative, only seconds are shown.
      {-86370, 50, " Tid igjen 30 sekund"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusWindow::TimeLeftText(c.elapsed, c.position), c.text)
        << c.elapsed << " s at " << c.position;
}

TEST(StatusWindowTest, ProgressMovesTheBarAndRefreshesAtMultiplesOfFive) {
  testing::FakePlatform platform;
  platform.seconds = 1000;
  StatusWindow window(platform, nullptr);
  EXPECT_FALSE(window.m_cancel());
  platform.seconds = 1030;

  window.Progress(0);  // the bar already stands at 0: nothing happens, no yield
  EXPECT_TRUE(platform.bars.empty());
  EXPECT_EQ(platform.do_events, 0);

  window.Progress(7);
  EXPECT_EQ(platform.bars, std::vector<int>{7});
  EXPECT_TRUE(platform.status_texts.empty());
  EXPECT_EQ(platform.do_events, 1);

  window.Progress(7);
  EXPECT_EQ(platform.do_events, 1) << "same percent: no yield";

  // The line is worked from 30 seconds elapsed, 1030 less the 1000 current at construction, which
  // leaves 90 s at 25 percent.
  window.Progress(25);
  ASSERT_EQ(platform.status_texts.size(), 1u);
  EXPECT_EQ(platform.status_texts.back(), " Tid igjen 1 minutt og 30 sekund");

  window.Progress(0);  // the bar goes back, the line keeps its text
  EXPECT_EQ(platform.bars.back(), 0);
  EXPECT_EQ(platform.status_texts.size(), 1u);

  EXPECT_THROW(window.Progress(101), Failure);
  EXPECT_THROW(window.Progress(-1), Failure);
}

TEST(StatusWindowTest, CancelStaysSetAndIsClosedOnce) {
  testing::FakePlatform platform;
  {
    StatusWindow window(platform, nullptr);
    window.OnCancel();
    window.OnCancel();
    EXPECT_TRUE(window.m_cancel());
    window.Close();
  }
  EXPECT_EQ(platform.closes, 1);
  StatusWindow next(platform, nullptr);
  EXPECT_FALSE(next.m_cancel());
}

TEST(StatusWindowTest, PercentRoundsHalvesToEven) {
  EXPECT_EQ(PercentOf(1, 8), 12);  // 12.5
  EXPECT_EQ(PercentOf(3, 8), 38);  // 37.5
  EXPECT_EQ(PercentOf(1, 3), 33);
  EXPECT_EQ(PercentOf(40000, 40000), 100);
}

}  // namespace
}  // namespace zelkor
