/*
 * Runs each database's work in worker threads, notices Ctrl-C and draws one progress line.
 * ForEachIndex hands out indexes from one mutex-guarded counter, so starts follow list order
 * whichever thread takes them. DatabasesProgress draws only for two or more databases on a
 * terminal stderr, and Tell hides the line around each report.
 */
#include "cli/database_jobs.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/run_summary.h"
#include "posix/terminal_progress.h"

namespace zelkor::cli {

void ForEachIndex(size_t count, int jobs, const std::function<void(size_t index)>& task,
                  const std::function<bool()>& stop,
                  const std::function<void(size_t index)>& skipped) {
  std::mutex next_mutex;
  size_t next = 0;
  bool stopped = false;
  // The next index to start, or count when none is to start any more.
  const auto take = [&]() -> size_t {
    const std::lock_guard lock(next_mutex);
    // stop() is asked only while indexes remain. Once it returns true the flag stays set, so
    // stop() is never asked again.
    if (!stopped && next < count && stop()) stopped = true;
    if (stopped || next >= count) return count;
    return next++;
  };
  const auto work = [&] {
    for (size_t index = take(); index < count; index = take()) task(index);
  };
  // There are never more threads than indexes: count 3 with jobs 8 starts three threads. A jobs
  // value below 1 counts as 1, and one thread runs on the caller.
  const size_t threads = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), count);
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    // The jthreads join when workers leaves scope, so every task has ended before next is read
    // below.
    for (size_t k = 0; k < threads; ++k) workers.emplace_back(work);
  }
  // From next on, no index ever started. When nothing stopped, next equals count and nothing is
  // skipped.
  for (size_t index = next; index < count; ++index) skipped(index);
}

struct LoopInterrupt::Guard {
  InterruptGuard guard;
};

LoopInterrupt::LoopInterrupt() : guard_(std::make_unique<Guard>()) {}
LoopInterrupt::~LoopInterrupt() = default;
bool LoopInterrupt::received() const { return guard_->guard.Interrupted(); }

class DatabasesProgress::Line {
 public:
  Line() : view_(2, true, Columns(), TerminalTakesEscapeCodes(std::getenv("TERM"))) {}
  TerminalProgressView& view() { return view_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  static int Columns() {
    struct winsize size {};
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  TerminalProgressView view_;
};

DatabasesProgress::DatabasesProgress(size_t total, bool enabled) : total_(total) {
  if (!enabled || total < 2 || !isatty(2)) return;
  line_ = std::make_unique<Line>();
  line_->view().SetStatusText(StatusText(0, 0, total_, 0));
}

DatabasesProgress::~DatabasesProgress() = default;

void DatabasesProgress::Tell(bool failed, const std::function<void()>& tell) {
  if (line_) line_->view().Hide();
  try {
    tell();
  } catch (...) {
    // A throwing tell gets the line back, and the counts stay unchanged.
    if (line_) line_->view().Redraw();
    throw;
  }
  ++done_;
  if (failed) ++failed_;
  if (!line_) return;
  TerminalProgressView& view = line_->view();
  // The max keeps a zero total from dividing by zero.
  view.SetBar(static_cast<int>(done_ * 100 / std::max<size_t>(total_, 1)));
  view.SetStatusText(StatusText(done_, failed_, total_, SecondsSince(line_->started())));
  view.Redraw();
}

std::string DatabasesProgress::StatusText(size_t done, size_t failed, size_t total,
                                          double seconds) {
  // Short enough for the bar and all four on an 80-column line.
  std::string text = " " + std::to_string(done - failed) + " done, " + std::to_string(failed) +
                     " failed, " + std::to_string(total - done) + " left";
  if (done == 0 || done >= total) return text;
  // The estimate uses the average pace so far. For example, 100 done in 0.5 s out of 10000 gives
  // 0.005 × 9900 = 49.5, shown as "50 s". From 90 s on, the time left is shown in whole minutes.
  const double left = seconds / static_cast<double>(done) * static_cast<double>(total - done);
  if (left < 90) return text + ", " + std::to_string(std::lround(std::max(left, 1.0))) + " s";
  return text + ", " + std::to_string(std::lround(left / 60)) + " min";
}

}  // namespace zelkor::cli
