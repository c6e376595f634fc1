/*
 * Checks that adding and subtracting times saturates at the open ends instead of overflowing. Each
 * row gives two operands with their expected sum and difference, and an invalid operand on either
 * side makes both results invalid.
 */
#include <gtest/gtest.h>

#include "yulmediatypes/OpenTime.h"

namespace {

using namespace yulmediatypes;

TEST(OpenTime, SumsAndDifferencesHoldAtTheOpenEnds) {
  constexpr TickTime kHour = 3600 * kTicksPerSecond;
  struct Case {
    const char* name;
    TickTime a, b, sum, difference;
  } const cases[] = {
      {"finite", 5 * kHour, 2 * kHour, 7 * kHour, 3 * kHour},
      {"endless source extent from a negative start", kTime_Max, -kHour, kTime_Max, kTime_Max},
      {"endless minus its own start", kTime_Max, kHour, kTime_Max, kTime_Max},
      {"next key minus a negative origin", kTime_Max - 10, -kHour, kTime_Max - 10 - kHour, kTime_Max},
      {"below the start", kTime_Min + 5, -kHour, kTime_Min, kTime_Min + 5 + kHour},
      {"open start stays open", kTime_Min, kHour, kTime_Min, kTime_Min},
      {"ends cancel", kTime_Max, kTime_Min, kTime_Zero, kTime_Max},
      {"invalid", kTime_Invalid, kHour, kTime_Invalid, kTime_Invalid},
      {"invalid second", kHour, kTime_Invalid, kTime_Invalid, kTime_Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum);
    EXPECT_EQ(SaturatingSubtract(c.a, c.b), c.difference);
  }
  static_assert(SaturatingAdd(kTime_Max, 1) == kTime_Max);
  // The range is symmetric, so negating one open end gives the other and their sum is exactly
  // zero. The invalid time lies outside that range and cannot be mistaken for an open start.
  static_assert(-kTime_Min == kTime_Max && kTime_Min != kTime_Invalid);
}

}  // namespace
