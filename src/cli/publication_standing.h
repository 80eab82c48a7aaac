#pragma once

// How far a database's rates are behind the bank of its feed, counted in the bank's
// publication days at the time of the run: what `zelkor status` and the report page tell
// beside the calendar age, so that a weekend or Easter raises no false alarm.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date.h"
#include "core/base/publication_calendar.h"
#include "core/platform.h"

namespace zelkor::cli {

// The calendar a status counts by and the instant it is told at.
struct PublicationClock {
  PublishingBank bank = PublishingBank::kNorgesBank;
  Date utc_now;
};

// --feed nok|dk|se into feed (left empty when not given).
void AddFeedOption(CLI::App& command, std::string& feed);

// The bank of feed_option when one was given, else of ZELKOR_FEED (the service's setting), else
// Norges Bank. nullopt, with the reason on stderr, when ZELKOR_FEED names none of nok, dk and se.
std::optional<PublishingBank> ChosenBank(const std::string& feed_option);

// The UTC instant now by the platform's clock. For tests only, ZELKOR_TEST_NOW set to an
// instant "YYYY-MM-DDTHH:MM:SSZ" stands for the clock, so that a test can run a command at a
// chosen time. Throws Failure when ZELKOR_TEST_NOW is set to anything else.
Date RunInstant(const Platform& platform);

// The clock of the command line's run: the bank, and the instant by the Linux platform.
PublicationClock CommandPublicationClock(PublishingBank bank);

// The machine's local calendar day (by TZ) at a UTC instant.
CivilDate LocalDayAt(Date utc);

struct PublicationStanding {
  PublishingBank bank = PublishingBank::kNorgesBank;
  std::string bank_newest_day;    // "YYYY-MM-DD"
  std::optional<int64_t> behind;  // publication days; nullopt when no stored day reads as a date
};

// The standing of a table whose newest day is stored_newest_day ("YYYY-MM-DD", a time of day
// may follow; "" for an empty table) at the clock's instant.
PublicationStanding StandingAt(std::string_view stored_newest_day, const PublicationClock& clock);

// "current", "N behind", or "no rates" when no stored day counts.
std::string StandingText(const PublicationStanding& standing);
// StandingText with the bank's newest day and the feed: "1 behind: the bank's newest day
// 2026-12-14 (nok)".
std::string StandingLine(const PublicationStanding& standing);

// More than max_behind publication days behind, or no stored day to count from; never without
// max_behind.
bool BeyondMaxBehind(const PublicationStanding& standing, std::optional<int64_t> max_behind);

// publications_behind of a --json document: the count, or null without a stored day.
nlohmann::ordered_json BehindJson(const PublicationStanding& standing);

}  // namespace zelkor::cli
