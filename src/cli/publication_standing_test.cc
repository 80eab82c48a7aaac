/*
 * Tests the publication clock and standing. It checks that RunInstant follows the platform's UTC
 * clock unless ZELKOR_TEST_NOW fixes it, and that ChosenBank prefers the option, then ZELKOR_FEED,
 * then its default. It also runs StandingAt, with its text and max-behind checks, over stored days
 * in several shapes. ScopedVariable sets or unsets an environment variable for each case and
 * restores the old value on destruction, so no case leaks a setting into the next.
 */
#include "cli/publication_standing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/base/failure.h"
#include "fakes.h"

namespace zelkor::cli {
namespace {

// Sets an environment variable for the life of the object, or unsets it for nullptr.
class ScopedVariable {
 public:
  // The old value is copied before setenv or unsetenv can change the storage that getenv pointed
  // to.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // The variable is restored to its old value, or unset when it had none before.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

Date Instant(int year, int month, int day, int hours, int minutes) {
  return Date::FromCivil(year, month, day)->WithTime(hours, minutes, 0);
}

TEST(PublicationStanding, TheClockIsThePlatformsUnlessATestFixesIt) {
  testing::FakePlatform platform;
  // Local time is placed a day ahead to show that RunInstant takes utc_now, not now.
  platform.now = Instant(2026, 12, 15, 5, 0);  // local time far ahead: not what counts
  platform.utc_now = Instant(2026, 12, 14, 15, 59);
  {
    const ScopedVariable unset("ZELKOR_TEST_NOW", nullptr);
    EXPECT_EQ(RunInstant(platform), platform.utc_now);
    const PublicationStanding standing =
        StandingAt("2026-12-11", {PublishingBank::kNorgesBank, RunInstant(platform)});
    EXPECT_EQ(standing.bank_newest_day, "2026-12-11");
    EXPECT_EQ(StandingLine(standing), "current: the bank's newest day 2026-12-11 (nok)");
  }
  {
    const ScopedVariable fixed("ZELKOR_TEST_NOW", "2026-12-14T16:00:00Z");
    EXPECT_EQ(RunInstant(platform), Instant(2026, 12, 14, 16, 0));
  }
  // Each text fails: it is empty, has no time, has no Z, lacks seconds, has minute 60, or gives an
  // offset instead of Z.
  for (const char* text : {"", "2026-12-14", "2026-12-14 16:00:00", "2026-12-14T16:00:00",
                           "2026-12-14T16:00Z", "2026-12-14T16:60:00Z", "2026-12-14T16:00:00+01"}) {
    SCOPED_TRACE(text);
    const ScopedVariable fixed("ZELKOR_TEST_NOW", text);
    EXPECT_THROW(RunInstant(platform), Failure);
  }
}

TEST(PublicationStanding, FeedFromTheOptionThenTheSettingThenNok) {
  const struct {
    const char* option;
    const char* setting;  // ZELKOR_FEED; nullptr: unset
    std::optional<PublishingBank> bank;
  } cases[] = {
      {"", nullptr, PublishingBank::kNorgesBank},
      {"", "", PublishingBank::kNorgesBank},
      {"", "dk", PublishingBank::kDanmarksNationalbank},
      {"nok", "dk", PublishingBank::kNorgesBank},
      {"dk", "nok", PublishingBank::kDanmarksNationalbank},
      {"", "sek", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " / " + (c.setting ? c.setting : "unset"));
    const ScopedVariable setting("ZELKOR_FEED", c.setting);
    EXPECT_EQ(ChosenBank(c.option), c.bank);
  }
}

TEST(PublicationStanding, StoredDaysAsDatabasesGiveThem) {
  const PublicationClock clock{PublishingBank::kDanmarksNationalbank,
                               Instant(2026, 12, 31, 18, 0)};  // the bank's newest: 30 December
  const struct {
    const char* stored;
    std::optional<int64_t> behind;
    const char* text;
  } cases[] = {
      {"2026-12-30", 0, "current"},           {"2026-12-31", 0, "current"},
      {"2026-12-29 00:00:00", 1, "1 behind"}, {"2026-12-23", 3, "3 behind"},
      {"", std::nullopt, "no rates"},         {"30.12.2026", std::nullopt, "no rates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const PublicationStanding standing = StandingAt(c.stored, clock);
    EXPECT_EQ(standing.bank_newest_day, "2026-12-30");
    EXPECT_EQ(standing.behind, c.behind);
    EXPECT_EQ(StandingText(standing), c.text);
    EXPECT_EQ(BeyondMaxBehind(standing, std::nullopt), false);
    // With a limit of 0, every case that is not current is beyond. With a limit of 3, only the
    // cases with no count are beyond.
    EXPECT_EQ(BeyondMaxBehind(standing, 0), !c.behind || *c.behind > 0);
    EXPECT_EQ(BeyondMaxBehind(standing, 3), !c.behind);
  }
}

}  // namespace
}  // namespace zelkor::cli
