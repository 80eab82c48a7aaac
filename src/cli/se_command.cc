// zelkor se: the Swedish central bank's rates against SEK from its SWEA API, the last three years
// or, after the newest observation of each series, only what the databases lack.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/feed_run.h"
#include "cli/run_summary.h"
#include "core/base/iso_date.h"
#include "core/base/text.h"
#include "core/feeds/swedish/riksbank_feed.h"
#include "core/feeds/swedish/riksbank_series.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

// Where the key comes from: the environment, or the service's credential (LoadCredential=).
constexpr const char* kKeyVariable = "ZELKOR_RIKSBANK_KEY";
constexpr const char* kKeyCredential = "riksbank-key";
// A first run without a key asks about 32 times at the bank's 5 a minute: some 6 minutes.
constexpr long kWholeRunTimeout = 900;

struct SubscriptionKey {
  std::string value;  // empty: none
  std::string from;   // where it was found, for -v (never the key itself)
};

// The key from ZELKOR_RIKSBANK_KEY, else from $CREDENTIALS_DIRECTORY/riksbank-key; blanks and
// line breaks around it are no part of it.
SubscriptionKey ReadSubscriptionKey() {
  if (const char* value = std::getenv(kKeyVariable); value && *value)
    return {std::string(Trimmed(value, kBlanksAndLineBreaks)), kKeyVariable};
  const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
  if (!directory || !*directory) return {};
  const std::filesystem::path path = std::filesystem::path(directory) / kKeyCredential;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return {std::string(Trimmed(text.str(), kBlanksAndLineBreaks)),
          "the credential " + std::string(kKeyCredential)};
}

class SwedishJob final : public FeedJob {
 public:
  // warned: whether the answers' warnings were told already (they are the same for every
  // database: told once).
  SwedishJob(const std::string& base, const SubscriptionKey& key, const RiksbankPlan& plan,
             long timeout, std::atomic<bool>& warned, DownloadOncePlatform& platform,
             Session& session)
      : platform_(platform), feed_(platform), warned_(warned) {
    if (!base.empty()) feed_.set_base_address(base);
    feed_.set_key(key.value);
    feed_.set_plan(plan);
    feed_.set_time_limit(std::chrono::seconds(timeout));
    feed_.set_us(session.us);
  }
  bool Download() override {
    const bool ok = feed_.DownloadRates();
    // Each database's job may run on a thread of its own: the first to get here tells them.
    if (!feed_.warnings().empty() && !warned_.exchange(true)) {
      for (const std::string& warning : feed_.warnings())
        std::cerr << "zelkor se: warning: " << ForTerminal(warning) << "\n";
    }
    return ok;
  }
  bool Import() override { return feed_.ImportRates(); }
  FeedResult Result(bool ok) override {
    FeedResult result{ok, feed_.m_error(), {}, feed_.last_run()};
    if (const auto& failure = platform_.last_download_failure();
        failure && !ok && feed_.m_error().find(failure->reason) == std::string::npos)
      result.details.push_back(failure->address + ": " + failure->reason);
    return result;
  }

 private:
  DownloadOncePlatform& platform_;
  RiksbankFeed feed_;
  std::atomic<bool>& warned_;
};

class SwedishCommand final : public FeedCommand {
 public:
  SwedishCommand()
      : FeedCommand("se",
                    "Base address (scheme, host, port, optional path prefix) replacing "
                    "https://api.riksbank.se; the requests go under /swea/v1/ below it (a base "
                    "that ends in /swea/v1 is taken for the API's root)") {
    options_.timeout = kWholeRunTimeout;
    options_.feed_waits_for_rate_limit = true;
  }

  void AddOptions(CLI::App& command) override {
    FeedCommand::AddOptions(command);
    command.get_option("--timeout")
        ->description(
            "Seconds the whole download may take, every request and every wait for the bank's "
            "rate limit included: a first run without a key asks about 32 times at the bank's "
            "5 requests a minute, some 6 minutes");
    command.get_option("--retries")
        ->description(
            "Tries after the first when a request fails in a way that may pass (no connection "
            "or a broken one, no answer in time, HTTP 408, 500, 502, 503, 504), after a pause "
            "of about 2 s, then 10 s and growing (at most 60 s); all within --timeout. The "
            "bank's rate limit (HTTP 429) is no failure: its wait, as the bank words it, is "
            "waited out and the request asked again");
    command.add_flag(
        "--full", full_,
        "Ask for the last three years of every series whatever is stored. Without it a run "
        "first asks for the newest observation of every series (one request) and then only "
        "for the series the databases lack days of, from their newest stored day");
    command.footer(
        command.get_footer() +
        "\n\nThe key: without one the bank allows about 5 requests a minute, and a run waits "
        "as long as the bank's answer asks (shown on the progress line). A free key from the "
        "bank's developer portal lifts the limit: give it in ZELKOR_RIKSBANK_KEY, or as the "
        "systemd credential riksbank-key (LoadCredential=riksbank-key:/etc/zelkor/riksbank-key "
        "in the unit). It is sent as the Ocp-Apim-Subscription-Key header and never shown; a "
        "key the bank refuses ends the run with exit 1 and nothing written.");
  }

  std::optional<int> Refused() override {
    const std::string& source = options_.source;
    if (!source.empty() && source.rfind("http://", 0) != 0 && source.rfind("https://", 0) != 0) {
      std::cerr << "zelkor: --source " << ForTerminal(source)
                << " is no http(s) base address: the se feed asks the bank's API\n";
      return kExitUsage;
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session,
                                   const NewestDays* /*newest*/) override {
    std::string base = options_.source;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The API's own root given as the base: its requests go under it, not under it twice.
    constexpr std::string_view kApi = RiksbankFeed::kApiPath;
    if (base.size() > kApi.size() && base.ends_with(kApi)) base.resize(base.size() - kApi.size());
    return std::make_unique<SwedishJob>(base, key_, plan_, options_.timeout, warned_, platform,
                                        session);
  }

  // One plan for every database, so that all ask the same addresses (one download each), fed
  // their newest stored days one database at a time. --full asks for everything whatever they
  // hold.
  bool ReadsNewestDays() const override { return !full_; }

  void PlanFor(const NewestDays* newest) override {
    if (newest) {
      Planner().Add(*newest);
    } else {
      Planner().AddUnreadable();
    }
  }

  std::optional<AskedPeriod> FinishPlan() override {
    key_ = ReadSubscriptionKey();
    if (options_.verbose)
      std::fprintf(stderr, "zelkor se: %s\n",
                   key_.value.empty()
                       ? "no key (ZELKOR_RIKSBANK_KEY or the credential riksbank-key): the bank's "
                         "limit of about 5 requests a minute applies"
                       : ("the key from " + key_.from).c_str());
    plan_ = Planner().Finish();
    AskedPeriod period;
    period.end = IsoDateText(plan_.today);
    if (plan_.everything) {
      period.start = IsoDateText(plan_.three_year_start);
      period.reason = full_ ? "the last three years: --full"
                            : "the last three years: a database holds no rates or cannot be read";
    } else {
      // The days told are those of the current currencies (as the Norwegian request counts
      // them): a stopped series is asked for nothing.
      NewestDays held;
      for (const auto& [code, day] : plan_.held_from)
        held.emplace(code, *Date::FromCivil(day.year, day.month, day.day));
      const CivilDate start = NarrowedStart(held).value_or(plan_.three_year_start);
      period.start = IsoDateText(start);
      period.narrowed = true;
      period.reason =
          "from the newest stored days, for the series whose newest observation "
          "the databases lack";
    }
    return period;
  }

  // The planner of this run, made on its first use on the run's day.
  RiksbankPlanner& Planner() {
    if (!planner_) {
      const SettingsRegional regional(*RegionalSettings::Profile("iso"));
      planner_.emplace(PosixPlatform(regional).Now().Civil(), full_);
    }
    return *planner_;
  }

  bool full_ = false;
  SubscriptionKey key_;
  std::optional<RiksbankPlanner> planner_;
  RiksbankPlan plan_;  // read by the jobs, settled before the first is made
  std::atomic<bool> warned_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeSwedishCommand() { return std::make_unique<SwedishCommand>(); }

}  // namespace zelkor::cli
