#include "cli/database_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace zelkor::cli {
namespace {

// Every index runs once, never more than jobs at a time; once stop says so no further index
// starts and the rest are handed over in order.
TEST(ForEachIndex, RunsEachIndexOnceWithinTheJobsAndSkipsTheRestAfterStop) {
  struct Case {
    int jobs;
    size_t stop_after;  // indexes started before stop turns true; count for never
  };
  const size_t count = 40;
  for (const Case c : {Case{1, count}, Case{3, count}, Case{4, 10}, Case{64, count}}) {
    SCOPED_TRACE(c.jobs);
    std::mutex mutex;
    std::vector<int> runs(count, 0);
    std::vector<size_t> skipped;
    std::atomic<int> running{0}, most{0};
    std::atomic<size_t> started{0};
    ForEachIndex(
        count, c.jobs,
        [&](size_t index) {
          ++started;
          const int now = ++running;
          int seen = most;
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          --running;
          const std::lock_guard lock(mutex);
          ++runs[index];
        },
        [&] { return started >= c.stop_after; }, [&](size_t index) { skipped.push_back(index); });
    EXPECT_LE(most, c.jobs);
    if (c.jobs > 1) EXPECT_GT(most, 1);
    const size_t ran = count - skipped.size();
    EXPECT_EQ(ran, std::min(count, c.stop_after));
    for (size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], k < ran ? 1 : 0) << k;
    for (size_t k = 0; k < skipped.size(); ++k) EXPECT_EQ(skipped[k], ran + k);
  }
}

// Items are written in the order of their indexes as soon as every one before them is; only
// those that came early wait.
TEST(InListOrder, WritesInIndexOrderHoldingOnlyTheEarlyOnes) {
  std::vector<int> written;
  InListOrder<int> order([&](int& item) { written.push_back(item); });
  order.Put(2, 20);
  order.Put(1, 10);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(order.waiting(), 2u);
  order.Put(0, 0);
  EXPECT_EQ(written, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(order.waiting(), 0u);
  order.Put(4, 40);
  order.Put(3, 30);
  EXPECT_EQ(written, (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(DatabasesProgress, StatusTextTellsDoneFailedLeftAndTheTimeLeft) {
  struct Case {
    size_t done, failed, total;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 10000, 0, " 0 done, 0 failed, 10000 left"},
      {100, 2, 10000, 0.5, " 98 done, 2 failed, 9900 left, 50 s"},
      {1000, 0, 10000, 20.0, " 1000 done, 0 failed, 9000 left, 3 min"},
      {9999, 0, 10000, 30.0, " 9999 done, 0 failed, 1 left, 1 s"},
      {10, 10, 10, 5.0, " 0 done, 10 failed, 0 left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DatabasesProgress::StatusText(c.done, c.failed, c.total, c.seconds), c.text);
}

}  // namespace
}  // namespace zelkor::cli
