/*
 * Tests the platform against real system facilities: the texts for failure codes, the local clock,
 * and the progress view, which draws into a non-blocking pipe standing in for stderr.
 * RecordedEvents counts activations and cancels, so each test can check how ShowProgress, DoEvents
 * and a raised SIGINT reach the owner's events.
 */
#include "posix/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "core/base/failure.h"
#include "core/util/settings_regional.h"

namespace zelkor {
namespace {

struct RecordedEvents final : ProgressEvents {
  void OnActivate() override { ++activations; }
  void OnCancel() override { ++cancels; }
  int activations = 0;
  int cancels = 0;
};

// A pipe standing in for the terminal; reads what was drawn so far without blocking.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    // Non-blocking, so Drain returns what is buffered instead of waiting for more.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  std::string Drain() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  int fds_[2];
};

class PosixPlatformTest : public ::testing::Test {
 protected:
  // regional_ is declared before platform_, so it is built first and destroyed last, as the
  // platform's borrowed reference requires.
  PosixPlatformTest() : regional_(*RegionalSettings::Profile("iso")), platform_(regional_) {}

  SettingsRegional regional_;
  PosixPlatform platform_;
  RecordedEvents events_;
  Pipe terminal_;
};

// The texts the classes show for a failure's code are Norwegian, as their own texts are.
TEST_F(PosixPlatformTest, MessageTexts) {
  const int32_t too_large = static_cast<int32_t>(0x800700DF);  // ERROR_FILE_TOO_LARGE
  for (const int32_t code :
       {codes::kTimeout, codes::kCannotConnect, codes::kResourceNotFound, codes::kXmlParse,
        codes::kTypeMismatch, codes::kFail, codes::kOutOfMemory, too_large}) {
    const std::string text = platform_.MessageText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Ukjent"), std::string::npos) << code;
  }
  EXPECT_NE(platform_.MessageText(codes::kTimeout), platform_.MessageText(codes::kCannotConnect));
  EXPECT_EQ(platform_.MessageText(codes::kResourceNotFound), "Finner ikke serveren eller proxyen.");
  EXPECT_EQ(platform_.MessageText(too_large).rfind("Svaret er for stort", 0), 0u);
  EXPECT_EQ(platform_.MessageText(0x80001234), "Ukjent feil 0x80001234");
}

TEST_F(PosixPlatformTest, ClockIsLocalTime) {
  // The two-second tolerance absorbs the time that passes between reading before and the
  // platform's own calls.
  const time_t before = time(nullptr);
  const Date now = platform_.Now();
  const double seconds = platform_.SecondsSinceMidnight();
  struct tm local {};
  localtime_r(&before, &local);
  const int expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_EQ(now.Civil(), (CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));
  EXPECT_NEAR(now.SecondsOfDay(), expected, 2);
  EXPECT_NEAR(seconds, expected, 2);
}

TEST_F(PosixPlatformTest, ProgressLineIsDrawnAndThrottled) {
  // always_draw makes the pipe count as a terminal; without a window size the line keeps 80
  // columns.
  platform_.set_progress_output(terminal_.write_end(), true);
  auto view = platform_.ShowProgress(nullptr, events_);
  EXPECT_EQ(events_.activations, 1);
  // Showing the view alone draws the empty bar at 0%, ending in ESC [K, which clears to the end of
  // the line.
  EXPECT_EQ(terminal_.Drain(), "\rOppdaterer Valuta [                    ]   0%\x1b[K");

  // A burst of updates draws at most once per interval; the last state is drawn by DoEvents
  // once the interval has passed.
  for (int percent = 1; percent <= 45; ++percent) view->SetBar(percent);
  view->SetStatusText(" Tid igjen 1 minutt og 30 sekund");
  const std::string burst = terminal_.Drain();
  EXPECT_LE(std::count(burst.begin(), burst.end(), '\r'), 1) << burst;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  platform_.DoEvents();
  EXPECT_EQ(
      terminal_.Drain(),
      "\rOppdaterer Valuta [#########           ]  45% Tid igjen 1 minutt og 30 sekund\x1b[K");
  platform_.DoEvents();  // nothing changed: nothing drawn
  EXPECT_EQ(terminal_.Drain(), "");

  view->Close();
  EXPECT_EQ(terminal_.Drain(), "\r\x1b[K");  // the line is wiped
  view.reset();
  // With the view destroyed, view_ is null again, so DoEvents draws nothing.
  platform_.DoEvents();
  EXPECT_EQ(terminal_.Drain(), "");
}

TEST_F(PosixPlatformTest, ProgressLineOnlyOnATerminalAndWhenEnabled) {
  platform_.set_progress_output(terminal_.write_end(), false);  // a pipe is no terminal
  {
    auto view = platform_.ShowProgress(nullptr, events_);
    // Destroying the view without Close writes nothing when the output is no terminal.
    view->SetBar(100);
  }
  platform_.set_progress_output(terminal_.write_end(), true);
  platform_.set_progress_enabled(false);
  {
    auto view = platform_.ShowProgress(nullptr, events_);
    view->SetBar(100);
    view->Close();
  }
  EXPECT_EQ(terminal_.Drain(), "");
  // OnActivate is called once for each view shown, drawn or not.
  EXPECT_EQ(events_.activations, 2);
}

TEST_F(PosixPlatformTest, CtrlCIsCancel) {
  struct sigaction before {};
  // The handler in place before the view is saved, to check that Close puts it back.
  sigaction(SIGINT, nullptr, &before);
  platform_.set_progress_enabled(false);
  auto view = platform_.ShowProgress(nullptr, events_);
  platform_.DoEvents();
  EXPECT_EQ(events_.cancels, 0);

  // raise delivers SIGINT to this thread before it returns, so the guard has already marked it.
  raise(SIGINT);
  EXPECT_EQ(events_.cancels, 0);  // delivered by the next DoEvents, not by the signal
  platform_.DoEvents();
  EXPECT_EQ(events_.cancels, 1);
  platform_.DoEvents();
  // One Ctrl-C gives one cancel: the interrupt is taken, not left standing.
  EXPECT_EQ(events_.cancels, 1);

  view->Close();
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(PosixPlatformTest, SecondCtrlCEndsTheProcess) {
  // EXPECT_EXIT runs the block in a child process. The second raise comes only after the first
  // became a cancel. _exit(0) is reached only if that second signal fails to end the child, which
  // fails the test.
  EXPECT_EXIT(
      {
        platform_.set_progress_enabled(false);
        auto view = platform_.ShowProgress(nullptr, events_);
        raise(SIGINT);
        platform_.DoEvents();
        if (events_.cancels == 1) raise(SIGINT);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace zelkor
