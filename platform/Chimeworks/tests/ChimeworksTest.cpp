/*
 * Checks the start count through an early stop, two starts and three stops; it expects no start
 * outstanding when the test begins.
 */
#include <gtest/gtest.h>

#include "Chimeworks/Chimeworks.h"

namespace {

TEST(Chimeworks, StartsAndStopsAreCountedAndAnUnmatchedStopIsIgnored) {
  EXPECT_EQ(QV::Chimeworks::Shutdown(), 0);
  EXPECT_EQ(QV::Chimeworks::StartCount(), 0);
  QV::Chimeworks::Initialize();
  QV::Chimeworks::Initialize();
  EXPECT_EQ(QV::Chimeworks::StartCount(), 2);
  QV::Chimeworks::Shutdown();
  QV::Chimeworks::Shutdown();
  QV::Chimeworks::Shutdown();
  EXPECT_EQ(QV::Chimeworks::StartCount(), 0);
}

}  // namespace
