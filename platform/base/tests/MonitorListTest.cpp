/*
 * Checks that QueryMonitors gives a single 1920 by 1080 monitor when no source is set, and that it
 * cuts short a longer list from a source.
 */
#include <gtest/gtest.h>

#include "base/MonitorList.h"

namespace {

TEST(MonitorListTest, DefaultSourceAndCap) {
  base::SetMonitorSource(nullptr);
  auto one = base::QueryMonitors();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].handle, 1u);
  EXPECT_EQ(one[0].right, 1920);
  EXPECT_EQ(one[0].bottom, 1080);
  // A source with more monitors than the display layer handles is cut at 16.
  base::SetMonitorSource([] {
    std::vector<base::MonitorInfo> many;
    for (int i = 0; i < 20; ++i)
      many.push_back({static_cast<std::uintptr_t>(100 + i), i * 100, 0, i * 100 + 100, 50});
    return many;
  });
  auto many = base::QueryMonitors();
  ASSERT_EQ(many.size(), base::kMaxMonitors);
  // Handles start at 100, so entry 15 is 115: the first 16 are kept, in order.
  EXPECT_EQ(many[15].handle, 115u);
  base::SetMonitorSource(nullptr);
  EXPECT_EQ(base::QueryMonitors().size(), 1u);
}

}  // namespace
