// zelkor dk: an XML rate file in the "Cube" layout or the Danish central bank's own, by default
// the bank's history file.

#include <atomic>
#include <fstream>
#include <iostream>

#include "cli/command.h"
#include "cli/feed_run.h"
#include "core/base/failure.h"
#include "core/feeds/danish/danish_feed.h"

namespace zelkor::cli {

namespace {

class DanishJob final : public FeedJob {
 public:
  // source: the file's address, or empty for the layout's or the bank's. matrix_file: where the
  // parsed matrix goes, once for all databases (they parse the same answer); matrix_written
  // says whether an earlier database's job wrote it.
  DanishJob(const std::string& source, const std::string& matrix_file,
            std::atomic<bool>& matrix_written, DownloadOncePlatform& platform, Session& session)
      : matrix_file_(matrix_file), matrix_written_(matrix_written), feed_(platform) {
    feed_.set_us(session.us);
    if (!source.empty()) feed_.set_source_address(source);
  }
  bool Download() override { return feed_.Download(); }
  bool Import() override { return feed_.Import(); }
  FeedResult Result(bool ok) override {
    if (!matrix_file_.empty() && !matrix_written_.exchange(true)) {
      const std::string text = feed_.Matrix()->MatrixText();
      if (matrix_file_ == "-") {
        std::cout << text << std::flush;
      } else {
        std::ofstream out(matrix_file_, std::ios::binary);
        out << text;
        if (!out) throw Failure(codes::kInvalidArg, "cannot write " + matrix_file_);
      }
    }
    FeedResult result{ok, feed_.Errormessage(), {}, feed_.last_run()};
    if (!feed_.last_run().unexpected_failure.empty())
      result.details.push_back(feed_.last_run().unexpected_failure);
    return result;
  }

 private:
  const std::string& matrix_file_;
  std::atomic<bool>& matrix_written_;
  DanishFeed feed_;
};

class DanishCommand final : public FeedCommand {
 public:
  DanishCommand()
      : FeedCommand("dk",
                    "Address of the XML file (overrides the layout's dkvalultaurl), or a local "
                    "file. Without either, the bank's history file "
                    "https://www.nationalbanken.dk/api/currencyratesxmlhistory (the last five "
                    "business days); its daily file is "
                    "https://www.nationalbanken.dk/api/currencyratesxml?lang=da (or lang=en)") {}

  void AddOptions(CLI::App& command) override {
    FeedCommand::AddOptions(command);
    command.footer(std::string(command.get_footer()) +
                   " Rates are stored as the file gives them, DKK per 100 units of the "
                   "currency, the Danish central bank's quotation. The European Central Bank's "
                   "files quote the other way (units of the currency for one euro): they go to "
                   "zelkor ecb, which stores euro per units.");
    command.add_option("--matrix", matrix_file_,
                       "Write the parsed matrix as tab-separated text to FILE (- for stdout)");
  }
  std::optional<int> Refused() override {
    if (matrix_file_ == "-" && options_.json) {
      std::cerr << "zelkor dk: --matrix - and --json would both write to stdout: give --matrix "
                   "a file\n";
      return kExitUsage;
    }
    return FeedCommand::Refused();
  }

 private:
  std::unique_ptr<FeedJob> MakeJob(DownloadOncePlatform& platform, Session& session,
                                   const NewestDays*) override {
    return std::make_unique<DanishJob>(SourceAddress(), matrix_file_, matrix_written_, platform,
                                       session);
  }

  std::string matrix_file_;
  std::atomic<bool> matrix_written_{false};  // by the first database's job, of any thread
};

}  // namespace

std::unique_ptr<Command> MakeDanishCommand() { return std::make_unique<DanishCommand>(); }

}  // namespace zelkor::cli
