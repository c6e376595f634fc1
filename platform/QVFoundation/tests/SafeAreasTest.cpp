// The safe areas' outline rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QVFoundation/SafeAreas.h"

namespace QV {
namespace {

// Runs SafeAreaOutlines over a table of title-area cases, then once with both areas on. An area is
// expected as four rectangles one unit thick, in the order top, bottom, left, right, and an
// unusable size or frame as no rectangles.
TEST(SafeAreas, OutlinesAreCentredOnTheFrameAndStayInsideIt) {
  using Lines = std::vector<SafeAreaRect>;
  // 400 by 300, so 80 percent is 320 by 240 with margins of 40 and 30, giving 50..370 across and
  // 50..290 down.
  const SafeAreaRect frame{10, 20, 410, 320};
  struct Case {
    const char* name;
    bool title;
    float titleWidth, titleHeight;
    bool action;
    SafeAreaRect frame;
    Lines expected;
  };
  const float nan = std::nanf("");
  const std::vector<Case> cases = {
      {"80 percent",
       true,
       80,
       80,
       false,
       frame,
       {{50, 50, 370, 51}, {50, 289, 370, 290}, {50, 50, 51, 290}, {369, 50, 370, 290}}},
      {"over 100 percent is the frame's edge",
       true,
       150,
       100,
       false,
       frame,
       {{10, 20, 410, 21}, {10, 319, 410, 320}, {10, 20, 11, 320}, {409, 20, 410, 320}}},
      {"off", false, 80, 80, false, frame, {}},
      {"no size", true, 0, 80, false, frame, {}},
      {"not a number", true, nan, 80, false, frame, {}},
      {"an empty frame", true, 80, 80, false, {10, 20, 10, 320}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeAreaOutlines(c.title, c.titleWidth, c.titleHeight, c.action, 90, 90, c.frame), c.expected);
  }
  // Both areas: the title's lines, then the action's.
  const Lines both = SafeAreaOutlines(true, 80, 80, true, 90, 90, frame);
  ASSERT_EQ(both.size(), 8u);
  // 90 percent is 360 by 270, so the margins are 20 and 15.
  EXPECT_EQ(both[4], (SafeAreaRect{30, 35, 390, 36}));
}

}  // namespace
}  // namespace QV
