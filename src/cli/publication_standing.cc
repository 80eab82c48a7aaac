/*
 * Counts how far a table's newest stored day lags behind the newest day the chosen bank has
 * published. The instant comes from the platform's UTC clock, or from ZELKOR_TEST_NOW. ChosenBank
 * takes the bank from --feed, then ZELKOR_FEED, then Norges Bank, and CommandPublicationClock
 * pairs that bank with RunInstant. StandingAt turns a stored day into a PublicationStanding, which
 * StandingText, StandingLine, BeyondMaxBehind and BehindJson then render or judge. A stored day
 * that does not read as a date leaves the count empty: it is shown as "no rates" and counts as
 * beyond any limit.
 */
#include "cli/publication_standing.h"

#include <time.h>

#include <cstdlib>
#include <iostream>

#include "cli/host_values.h"
#include "cli/run_summary.h"
#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

// Serial day 25569 is 1 January 1970, the start of the system clock's seconds.
constexpr int64_t kUnixEpochDay = 25569;

// A bank that matches neither of the first two checks and is not Danmarks Nationalbank falls
// through to "nok".
const char* FeedName(PublishingBank bank) {
  if (bank == PublishingBank::kRiksbank) return "se";
  if (bank == PublishingBank::kEuropeanCentralBank) return "ecb";
  return bank == PublishingBank::kDanmarksNationalbank ? "dk" : "nok";
}

// "HH:MM:SSZ" as seconds of the day; nullopt for anything else.
std::optional<int> UtcTimeOfDay(std::string_view text) {
  // The layout is fixed: digits at 0-1, 3-4 and 6-7, colons at 2 and 5, and Z at 8. "16:00Z" fails
  // on its size alone.
  if (text.size() != 9 || text[2] != ':' || text[5] != ':' || text[8] != 'Z') return std::nullopt;
  int parts[3];
  for (int k = 0; k < 3; ++k) {
    const char tens = text[k * 3], ones = text[k * 3 + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    parts[k] = (tens - '0') * 10 + (ones - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  // For example, "16:00:00Z" gives 16 * 3600 = 57600.
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

}  // namespace

void AddFeedOption(CLI::App& command, std::string& feed) {
  command
      .add_option("--feed", feed,
                  "The bank whose publication days are counted: nok (Norges Bank), dk "
                  "(Danmarks Nationalbank), se (Sveriges Riksbank) or ecb (the ECB, on TARGET "
                  "days). Default: ZELKOR_FEED, else nok")
      ->check(CLI::IsMember({"nok", "dk", "se", "ecb"}));
}

std::optional<PublishingBank> ChosenBank(const std::string& feed_option) {
  // The option's bank is returned exactly as BankOfFeed gives it, with no message here.
  // AddFeedOption's check limits the option to the four names.
  if (!feed_option.empty()) return BankOfFeed(feed_option);
  const char* setting = std::getenv("ZELKOR_FEED");
  // An unset ZELKOR_FEED and an empty one both fall back to Norges Bank.
  if (!setting || !*setting) return PublishingBank::kNorgesBank;
  if (const auto bank = BankOfFeed(setting)) return bank;
  std::cerr << "zelkor: ZELKOR_FEED is '" << ForTerminal(setting)
            << "', none of nok, dk, se and ecb; give --feed\n";
  return std::nullopt;
}

Date RunInstant(const Platform& platform) {
  const char* fixed = std::getenv("ZELKOR_TEST_NOW");
  if (!fixed) return platform.UtcNow();
  std::string_view time_of_day;
  // The text after the day must read as a UTC time of day. A date alone, a time without Z, or an
  // offset such as +01 leaves seconds empty and throws.
  const std::optional<Date> day = ReadIsoDate(fixed, &time_of_day);
  const std::optional<int> seconds = day ? UtcTimeOfDay(time_of_day) : std::nullopt;
  if (!seconds) {
    throw Failure(codes::kInvalidArg,
                  "ZELKOR_TEST_NOW is no instant YYYY-MM-DDTHH:MM:SSZ: " + ForTerminal(fixed));
  }
  // The seconds are split back into hours, minutes and seconds: 57600 gives 16, 0 and 0.
  return day->WithTime(*seconds / 3600, *seconds / 60 % 60, *seconds % 60);
}

PublicationClock CommandPublicationClock(PublishingBank bank) {
  const PosixPlatform platform(IsoRegional());
  return {bank, RunInstant(platform)};
}

CivilDate LocalDayAt(Date utc) {
  // Days since the epoch times 86400, plus the seconds of the day. For example, serial 25570 at
  // 3600 seconds gives 1 * 86400 + 3600 = 90000.
  const time_t instant = static_cast<time_t>(
      (static_cast<int64_t>(utc.DateOnly().serial()) - kUnixEpochDay) * 86400 + utc.SecondsOfDay());
  struct tm local {};
  // localtime_r applies the machine's time zone, so near midnight the local day can differ from
  // the UTC day.
  localtime_r(&instant, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

PublicationStanding StandingAt(std::string_view stored_newest_day, const PublicationClock& clock) {
  PublicationStanding standing;
  standing.bank = clock.bank;
  const int64_t bank_newest = NewestPublicationDay(clock.bank, clock.utc_now);
  standing.bank_newest_day = IsoDateText(CivilFromDays(bank_newest));
  std::string_view time_of_day;  // SQLite may keep one after the day
  // A time of day after the date is read into time_of_day and ignored. An empty or differently
  // shaped stored day leaves behind empty.
  if (const std::optional<Date> stored = ReadIsoDate(stored_newest_day, &time_of_day)) {
    standing.behind = PublicationDaysBehind(
        clock.bank, static_cast<int64_t>(stored->DateOnly().serial()), bank_newest);
  }
  return standing;
}

std::string StandingText(const PublicationStanding& standing) {
  if (!standing.behind) return "no rates";
  if (*standing.behind == 0) return "current";
  return std::to_string(*standing.behind) + " behind";
}

std::string StandingLine(const PublicationStanding& standing) {
  return StandingText(standing) + ": the bank's newest day " + standing.bank_newest_day + " (" +
         FeedName(standing.bank) + ")";
}

bool BeyondMaxBehind(const PublicationStanding& standing, std::optional<int64_t> max_behind) {
  // Without max_behind the answer is never beyond. With it, a missing count is beyond. With a
  // limit of 3, being 3 behind is not beyond, but 4 is.
  return max_behind && (!standing.behind || *standing.behind > *max_behind);
}

nlohmann::ordered_json BehindJson(const PublicationStanding& standing) {
  if (!standing.behind) return nullptr;
  return *standing.behind;
}

}  // namespace zelkor::cli
