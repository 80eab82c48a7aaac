// zelkor nok: the Norwegian central bank's rates, the last three years or, from the newest
// stored days on, only what the databases lack.

#include <algorithm>
#include <map>
#include <optional>

#include "cli/feed_run.h"
#include "core/base/iso_date.h"
#include "core/feeds/norwegian/norwegian_feed.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

class NorwegianJob final : public FeedJob {
 public:
  // source: a file:// address used as it is, a base address replacing the bank's, or empty.
  // start: the first day to ask for, or none for the three years; newest: the database's
  // newest stored days as read before the download, when they were.
  NorwegianJob(const std::string& source, std::optional<CivilDate> start,
               std::optional<NewestDays> newest, DownloadOncePlatform& platform, Session& session)
      : platform_(platform), feed_(platform), newest_(std::move(newest)) {
    if (source.rfind("file://", 0) == 0) {
      feed_.set_fixed_address(source);
    } else if (!source.empty()) {
      std::string base = source;
      while (!base.empty() && base.back() == '/') base.pop_back();
      feed_.set_base_address(base);
    }
    if (start) feed_.set_period_start(*start);
    feed_.set_us(session.us);
  }
  // A narrowed answer that names a currency this database holds only from before its range, or
  // not at all, cannot bring it up to date: then the three years are asked for (one download
  // for every database that needs them).
  bool Download() override {
    if (!feed_.DownloadRates()) return false;
    if (!newest_ || feed_.AnswerCoversNewDays(*newest_)) return true;
    feed_.clear_period_start();
    return feed_.DownloadRates();
  }
  bool Import() override { return feed_.ImportRates(); }
  FeedResult Result(bool ok) override {
    FeedResult result{ok, feed_.m_error(), {}, feed_.last_run()};
    // The class keeps the system's text for a failed download; the client's reason and the
    // address are what a person can act on.
    if (const auto& failure = platform_.last_download_failure();
        failure && feed_.m_error().find(failure->reason) == std::string::npos)
      result.details.push_back(failure->address + ": " + failure->reason);
    return result;
  }

 private:
  DownloadOncePlatform& platform_;
  NorwegianFeed feed_;
  std::optional<NewestDays> newest_;
};

class NorwegianCommand final : public FeedCommand {
 public:
  NorwegianCommand()
      : FeedCommand("nok",
                    "Base address (scheme, host, port, optional path prefix) replacing "
                    "https://data.norges-bank.no, or a local file holding the answer") {}

  void AddOptions(CLI::App& command) override {
    FeedCommand::AddOptions(command);
    command.add_flag(
        "--full", full_,
        "Ask for the last three years whatever is stored. Without it a run asks only from the "
        "oldest newest stored day of the current currencies (those within 30 days of the "
        "table's newest day), and asks again for the three years by itself when the answer names "
        "a currency it cannot bring up to date (one new to the table, or stored only before the "
        "range). --full is for a currency that fell further behind and has since stopped: its "
        "last days are not in a narrowed answer");
  }

 private:
  std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session,
                                   const NewestDays* newest) override {
    // Without a plan (--full, a file) the job has nothing to narrow against.
    return std::make_unique<NorwegianJob>(
        SourceAddress(), start_,
        newest && ReadsNewestDays() ? std::optional<NewestDays>(*newest) : std::nullopt, platform,
        session);
  }

  // One download for all databases, from the earliest day any of them needs. The newest days
  // are read without the run's lock: the import under it still writes only what is newer than
  // each currency's newest day, so a run that stored meanwhile costs a few lines more, never a
  // row twice. A file holds its own days; --full asks for the three years whatever is stored.
  bool ReadsNewestDays() const override {
    return !full_ && SourceAddress().rfind("file://", 0) != 0;
  }

  void PlanFor(const NewestDays* newest) override {
    ++planned_;
    if (!three_year_reason_.empty()) return;
    // An unreadable table is taken for one that needs everything; its import under the lock
    // says what is wrong with it.
    if (!newest) {
      three_year_reason_ =
          "the last three years: a database has no rate table yet or cannot be read";
      return;
    }
    const std::optional<CivilDate> needed = NarrowedStart(*newest);
    if (!needed) {
      three_year_reason_ = "the last three years: a database holds no rates";
      return;
    }
    if (!start_ || Days(*needed) < Days(*start_)) start_ = needed;
  }

  std::optional<AskedPeriod> FinishPlan() override {
    if (SourceAddress().rfind("file://", 0) == 0) return std::nullopt;  // the file's own days
    const SettingsRegional regional(*RegionalSettings::Profile("iso"));
    const CivilDate today = PosixPlatform(regional).Now().Civil();
    const CivilDate three_years = ThreeYearStart(today);
    AskedPeriod period;
    period.start = IsoDateText(three_years);
    period.end = IsoDateText(today);
    if (full_) {
      three_year_reason_ = "the last three years: --full";
    } else if (planned_ == 0) {
      three_year_reason_ = "the last three years: no database could be read";
    } else if (three_year_reason_.empty() && start_ && Days(*start_) <= Days(three_years)) {
      three_year_reason_ = "the last three years: the newest stored days are older";
    }
    if (!three_year_reason_.empty()) start_.reset();
    if (start_) {
      period.start = IsoDateText(*start_);
      period.narrowed = true;
      period.reason = "from the newest stored days";
    } else {
      period.reason = three_year_reason_;
    }
    return period;
  }

  static int64_t Days(CivilDate day) { return DaysFromCivil(day.year, day.month, day.day); }

  bool full_ = false;
  std::optional<CivilDate> start_;  // none: the three years
  std::string three_year_reason_;   // why the three years, once a database needs them
  size_t planned_ = 0;              // databases read before the download
};

}  // namespace

std::unique_ptr<Command> MakeNorwegianCommand() { return std::make_unique<NorwegianCommand>(); }

}  // namespace zelkor::cli
