// zelkor ecb: the European Central Bank's euro reference rates as euro per units, from the
// smallest of its three files that holds what the databases lack.

#include <new>
#include <optional>
#include <string_view>

#include "cli/feed_run.h"
#include "cli/publication_standing.h"
#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/feeds/ecb/ecb_answer.h"
#include "core/feeds/ecb/ecb_file_plan.h"
#include "core/feeds/ecb/ecb_import.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/util/settings_regional.h"
#include "posix/posix_platform.h"

namespace zelkor::cli {

namespace {

// Where the run asks: a local file as it is, or one of the ECB's files under a base address.
struct EcbSource {
  std::string fixed_address;  // a file:// address, read whatever the tables hold
  std::string base = kEcbDefaultBase;
  EcbFile file = EcbFile::kHistory;
  CivilDate keep_from;  // the first day a table keeps: three years before the run's day

  std::string Address(EcbFile asked) const {
    return fixed_address.empty() ? EcbFileAddress(base, asked) : fixed_address;
  }
};

// A local file, or an address of one XML file (a mirror's eurofxref-daily.xml, say), is read as
// it is; any other address is a base under which the ECB's files are.
bool NamesOneFile(const std::string& source) {
  if (source.rfind("file://", 0) == 0) return true;
  std::string_view path = source;
  path = path.substr(0, path.find_first_of("?#"));
  return path.size() > 4 && path.substr(path.size() - 4) == ".xml";
}

class EcbJob final : public FeedJob {
 public:
  // start: the first day after which this database may lack rates, as read before the
  // download; none when it holds none or could not be read (it needs the history).
  EcbJob(const EcbSource& source, std::optional<CivilDate> start, DownloadOncePlatform& platform,
         Session& session)
      : source_(source), start_(start), platform_(platform), import_(platform, session.us) {}

  // A daily or 90-day file that starts after the first day this database lacks (the daily file
  // fetched between the publication and the hour it is due, say) cannot bring it up to date:
  // then the next larger file is asked for, once for every database that needs it.
  bool Download() override {
    try {
      EcbFile file = source_.file;
      answer_ = DownloadEcbAnswer(platform_, source_.Address(file));
      while (source_.fixed_address.empty() && file != EcbFile::kHistory &&
             !EcbAnswerReaches(answer_->oldest(), start_)) {
        file = LargerEcbFile(file);
        answer_ = DownloadEcbAnswer(platform_, source_.Address(file));
      }
      return true;
    } catch (const Failure& failure) {
      error_ = "Download failed: " + failure.description();
    } catch (const std::bad_alloc&) {
      error_ = "Download failed: " + platform_.MessageText(codes::kOutOfMemory);
    }
    answer_.reset();
    return false;
  }
  bool Import() override { return import_.Run(*answer_, source_.keep_from); }
  FeedResult Result(bool ok) override {
    FeedResult result{ok, error_.empty() ? import_.error() : error_, {}, import_.stats()};
    if (answer_) result.stats.lines_read = answer_->quotes;
    if (const auto& failure = platform_.last_download_failure();
        failure && result.error.find(failure->reason) == std::string::npos)
      result.details.push_back(failure->address + ": " + failure->reason);
    return result;
  }

 private:
  const EcbSource& source_;
  std::optional<CivilDate> start_;
  DownloadOncePlatform& platform_;
  EcbImport import_;
  std::optional<EcbAnswer> answer_;  // read-only once downloaded
  std::string error_;                // of the download
};

class EcbCommand final : public FeedCommand {
 public:
  EcbCommand()
      : FeedCommand("ecb",
                    "Base address (scheme, host, port, optional path prefix) replacing "
                    "https://www.ecb.europa.eu, whose files are under /stats/eurofxref/ "
                    "(eurofxref-daily.xml, eurofxref-hist-90d.xml, eurofxref-hist.xml), or a "
                    "local file in the ECB's layout or the whole address of one (ending in .xml), "
                    "read whatever the tables hold") {}

  void AddOptions(CLI::App& command) override {
    FeedCommand::AddOptions(command);
    command.add_flag(
        "--full", full_,
        "Ask for the history file whatever is stored, keeping its last three years. Without "
        "it a run asks for the smallest file that holds what the databases lack: the daily "
        "file when each is current to the ECB's previous publication (TARGET days), the "
        "90-day file when one is behind by up to 85 days (the file holds 90), else the "
        "history; an empty table takes the history's last three years. A file that starts "
        "after the first day a table lacks (the daily file between 16:00 and 17:00 "
        "Frankfurt time, say) is followed by the next larger one");
    command.footer(std::string(command.get_footer()) +
                   " Rates are stored as euro for `faktor` units of the currency (the "
                   "inverse of the ECB's units per euro), one factor per currency, chosen so "
                   "that four decimals keep the rate within 1e-5; no row for the euro itself. "
                   "The Danish central bank's files, in DKK per 100 units, go to zelkor dk.");
  }

 private:
  std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session,
                                   const NewestDays* newest) override {
    // A database that holds none, or could not be read, needs the history.
    const std::optional<CivilDate> start =
        newest && ReadsNewestDays() ? NarrowedStart(*newest) : std::nullopt;
    return std::make_unique<EcbJob>(source_, start, platform, session);
  }

  // Each database's newest stored days, read without the run's lock, decide the file: the
  // import under the lock still writes only what is newer, so a run that stored meanwhile
  // costs nothing twice. A file named whole is read whatever the tables hold.
  bool ReadsNewestDays() const override { return !NamesOneFile(SourceAddress()); }

  void PlanFor(const NewestDays* newest) override {
    EcbFilePlanner& planner = Planner();
    if (newest) {
      planner.Add(*newest);
    } else {
      planner.AddUnreadable();
    }
  }

  std::optional<AskedPeriod> FinishPlan() override {
    EcbFilePlanner& planner = Planner();
    source_ = EcbSource{};
    source_.keep_from = ThreeYearStart(BankLocalTime(*now_).Civil());
    const std::string source = SourceAddress();
    if (NamesOneFile(source)) {
      source_.fixed_address = source;
      return std::nullopt;  // the file's own days
    }
    if (!source.empty()) source_.base = source;
    source_.file = planner.Finish();
    AskedPeriod period;
    period.start = IsoDateText(source_.keep_from);
    period.end = IsoDateText(BankLocalTime(*now_).Civil());
    period.narrowed = source_.file != EcbFile::kHistory;
    period.reason = planner.Reason() + " (" + source_.Address(source_.file) + ")";
    return period;
  }

  // The planner of this run, made on its first use at the run's instant.
  EcbFilePlanner& Planner() {
    if (!planner_) {
      const SettingsRegional regional(*RegionalSettings::Profile("iso"));
      now_ = RunInstant(PosixPlatform(regional));
      planner_.emplace(*now_, full_);
    }
    return *planner_;
  }

  bool full_ = false;
  std::optional<Date> now_;
  std::optional<EcbFilePlanner> planner_;
  EcbSource source_;  // read by the jobs, settled before the first is made
};

}  // namespace

std::unique_ptr<Command> MakeEcbCommand() { return std::make_unique<EcbCommand>(); }

}  // namespace zelkor::cli
