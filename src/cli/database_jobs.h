#pragma once

// The loop over many databases: each database's work in one of a few worker threads, at most
// one connection open per worker, the outcomes told one at a time as each database ends,
// Ctrl-C starting no new database, and one progress line over them all.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace zelkor::cli {

// The most databases a command runs at once (--jobs).
inline constexpr int kMaxJobs = 64;

// Runs task(index) for each index below count, in the list's order of starting, in up to jobs
// threads (the calling thread alone when jobs is 1). Before each start stop() is asked; once
// it is true no further index starts, and the indexes never started are handed to skipped in
// order after the running ones have ended. task must not throw.
void ForEachIndex(size_t count, int jobs, const std::function<void(size_t index)>& task,
                  const std::function<bool()>& stop,
                  const std::function<void(size_t index)>& skipped);

// The Ctrl-C of a loop over databases: from construction to destruction the first Ctrl-C is
// caught (the second ends the process, as ever) and every progress view of an import up at the
// time sees it as Cancel.
class LoopInterrupt {
 public:
  LoopInterrupt();
  ~LoopInterrupt();
  LoopInterrupt(const LoopInterrupt&) = delete;
  LoopInterrupt& operator=(const LoopInterrupt&) = delete;
  // True once a Ctrl-C came since construction.
  bool received() const;

 private:
  struct Guard;
  std::unique_ptr<Guard> guard_;
};

// One progress line on stderr over the databases of a loop: how many are done and failed, how
// many are left and the time left. Drawn only when enabled and stderr is a terminal; lines told
// meanwhile go through Tell, which takes the line away and draws it again after them.
class DatabasesProgress {
 public:
  DatabasesProgress(size_t total, bool enabled);
  ~DatabasesProgress();
  DatabasesProgress(const DatabasesProgress&) = delete;
  DatabasesProgress& operator=(const DatabasesProgress&) = delete;

  // Runs tell (which writes a database's lines) with the line out of the way, then counts the
  // database as done or failed.
  void Tell(bool failed, const std::function<void()>& tell);
  // The status text after the bar: " 12 done, 1 failed, 987 left, 1 min" (the time left).
  static std::string StatusText(size_t done, size_t failed, size_t total, double seconds);

 private:
  class Line;
  std::unique_ptr<Line> line_;
  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
};

// Hands items to write in the order of their indexes, whatever order they come in: each is
// written as soon as every one before it has been; only those that came early wait.
template <typename Item>
class InListOrder {
 public:
  explicit InListOrder(std::function<void(Item&)> write) : write_(std::move(write)) {}
  void Put(size_t index, Item item) {
    if (index != next_) {
      waiting_.emplace(index, std::move(item));
      return;
    }
    write_(item);
    ++next_;
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
         it = waiting_.erase(it), ++next_)
      write_(it->second);
  }
  size_t waiting() const { return waiting_.size(); }

 private:
  std::function<void(Item&)> write_;
  size_t next_ = 0;
  std::map<size_t, Item> waiting_;
};

}  // namespace zelkor::cli
