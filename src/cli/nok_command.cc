// zelkor nok: the Norwegian central bank's rates of the last three years.

#include "cli/feed_run.h"
#include "core/feeds/norwegian/norwegian_feed.h"

namespace zelkor::cli {

namespace {

class NorwegianJob final : public FeedJob {
 public:
  // source: a file:// address used as it is, a base address replacing the bank's, or empty.
  NorwegianJob(const std::string& source, DownloadOncePlatform& platform, Session& session)
      : platform_(platform), feed_(platform) {
    if (source.rfind("file://", 0) == 0) {
      feed_.set_fixed_address(source);
    } else if (!source.empty()) {
      std::string base = source;
      while (!base.empty() && base.back() == '/') base.pop_back();
      feed_.set_base_address(base);
    }
    feed_.set_us(session.us);
  }
  bool Download() override { return feed_.DownloadRates(); }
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
};

class NorwegianCommand final : public FeedCommand {
 public:
  NorwegianCommand()
      : FeedCommand("nok",
                    "Base address (scheme, host, port, optional path prefix) replacing "
                    "https://data.norges-bank.no, or a local file holding the answer") {}

 private:
  std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session) override {
    return std::make_unique<NorwegianJob>(SourceAddress(), platform, session);
  }
};

}  // namespace

std::unique_ptr<Command> MakeNorwegianCommand() { return std::make_unique<NorwegianCommand>(); }

}  // namespace zelkor::cli
