#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "analysis/video/SharedLoop.h"
#include "base/ManualExecutor.h"

namespace {

using qd::ctrl::RunSharedLoop;

TEST(SharedLoopTest, EveryItemRunsOnceOnWhicheverLaneAsks) {
  std::vector<std::atomic<int>> runs(500);
  std::atomic<int> firsts{0};
  const std::vector<bool> used =
      RunSharedLoop(500, 3, [&](std::uint32_t item, std::uint32_t lane, bool first) {
        ASSERT_LE(lane, 3u);
        ++runs[item];
        firsts += first;
      });
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
  int lanes = 0;
  for (bool u : used) lanes += u;
  EXPECT_EQ(firsts.load(), lanes);
}

// Helpers that never get to run do not hold the loop up, and when they run
// after it ended they touch nothing of it.
TEST(SharedLoopTest, LateHelpersFindNothingLeft) {
  base::ScopedManualExecutor executor;
  int calls = 0;
  std::vector<bool> used;
  {
    std::vector<int> items(10, 0);
    used = RunSharedLoop(10, 4, [&](std::uint32_t item, std::uint32_t lane, bool) {
      EXPECT_EQ(lane, 0u);
      ++items[item];
      ++calls;
    });
  }
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(executor.Pending(), 4u);
  EXPECT_EQ(executor.RunAll(), 4u);  // the loop's state is gone by now
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(used, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(RunSharedLoop(0, 4, [&](std::uint32_t, std::uint32_t, bool) { ++calls; }).size(), 5u);
  EXPECT_EQ(calls, 10);
}

}  // namespace
