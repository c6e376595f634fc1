// The rectangle and line trackers: grab boxes, drags with limits, double
// clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mezzanine/windows/PositionTrackerLine.h"
#include "mezzanine/windows/PositionTrackerRect.h"

namespace {

using kelvra::mezzanine::PositionTrackerLine;
using kelvra::mezzanine::PositionTrackerRect;

// Records what the tracker reports, so that tests can check both the number of reports and the
// cursors asked for.
class Tracker : public PositionTrackerRect {
 public:
  // The field monitor's sizes over a 1000 x 500 area at (100, 50).
  Tracker() {
    // Sizes and the rectangle are fractions of the area, so 0.125 is 125 pixels of its width; the
    // grab boxes are measured in pixels.
    minWidth = minHeight = 0.125f;
    grabHalfWidth = grabHalfHeight = 12;
    const float area[4] = {100, 50, 1100, 550};
    SetArea(area);
    const float r[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    // Setting the area and the rectangle makes no report, so the tests count reports from zero.
    SetRect(r);
  }
  void Changed(const float r[4]) override { reports.push_back({r[0], r[1], r[2], r[3]}); }
  void ShowCursor(int cursor) override { cursors.push_back(cursor); }
  std::vector<std::vector<float>> reports;
  std::vector<int> cursors;
};

std::vector<float> Rect(const PositionTrackerRect& t) { return {t.rect[0], t.rect[1], t.rect[2], t.rect[3]}; }

TEST(TrackerTest, GrabBoxesAndCursors) {
  Tracker t;
  // Area-relative edges: L 250, T 125, R 750, B 375; centre (500, 250).
  const struct {
    float qx, qy;
    int code, cursor;
  } cases[] = {
      {250, 250, 1, 15}, {500, 125, 2, 16}, {750, 250, 4, 15},  {500, 375, 8, 16},  {250, 125, 3, 12},
      {750, 125, 6, 12}, {250, 375, 9, 12}, {750, 375, 12, 12}, {500, 250, 15, 13}, {238, 238, 1, 15},
      {262, 262, 0, 0},  {400, 200, 0, 0},  {488, 238, 15, 13}, {512, 250, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.qx) + "," + std::to_string(c.qy));
    EXPECT_EQ(t.HitTest(c.qx, c.qy), c.code);
    EXPECT_EQ(PositionTrackerRect::CursorFor(c.code), c.cursor);
    // HitTest takes positions relative to the area, the mouse handlers take them with the area's
    // origin (100, 50) added. No button is down, so the move just picks the cursor.
    t.MouseMove(c.qx + 100, c.qy + 50);
    EXPECT_EQ(t.cursors.back(), c.cursor);
  }
  // Grab boxes of size 0 can never be hit.
  t.grabHalfWidth = t.grabHalfHeight = 0;
  // With the high border excluded, a box of no size contains not even its own centre.
  for (const auto& c : cases) EXPECT_EQ(t.HitTest(c.qx, c.qy), 0);
}

TEST(TrackerTest, DragsStopAtTheMinimumSizeAndTheAreaEdges) {
  struct Case {
    const char* name;
    float from[2], to[2];
    std::vector<float> rect;
    float anchorX;
  } cases[] = {
      {"the left edge dragged right stops at the minimum width",
       {350, 300},
       {1000, 300},
       {0.625f, 0.25f, 0.75f, 0.75f},
       625},
      {"the whole rectangle moved past the left keeps its width",
       {600, 300},
       {-200, 300},
       {0, 0.25f, 0.5f, 0.75f},
       250},
      {"the whole rectangle moved past the right keeps its width",
       {600, 300},
       {1500, 300},
       {0.5f, 0.25f, 1, 0.75f},
       750},
      {"the right edge dragged past the area stops at its edge",
       {850, 300},
       {1400, 300},
       {0.25f, 0.25f, 1, 0.75f},
       1000},
      {"the top-left corner dragged out stops at the origin", {350, 175}, {0, 0}, {0, 0, 0.75f, 0.75f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker t;
    t.MouseDown(c.from[0], c.from[1]);
    ASSERT_TRUE(t.dragging);
    // The anchor advances by the movement that was applied, not by the mouse's. In the first case
    // the left edge goes from 250 to 625, because 0.75 - 0.125 = 0.625, although the mouse is at
    // 900 within the area.
    t.MouseMove(c.to[0], c.to[1]);
    const std::vector<float> r = Rect(t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.rect[k], 1e-5) << k;
    EXPECT_NEAR(t.anchor[0], c.anchorX, 1e-3);
    t.MouseUp(c.to[0], c.to[1]);
    EXPECT_FALSE(t.dragging);
    EXPECT_EQ(t.hitCode, 0);
    // The move and the release each report, even though the release at the same point leaves the
    // rectangle as it was.
    EXPECT_EQ(t.reports.size(), 2u);
  }
}

TEST(TrackerTest, DoubleClickMaximisesAndRestoresAndEmptyAreasAreIgnored) {
  Tracker t;
  t.DoubleClick(400, 200);  // not in the centre box
  EXPECT_TRUE(t.reports.empty());
  t.DoubleClick(600, 300);
  EXPECT_EQ(Rect(t), (std::vector<float>{0, 0, 1, 1}));
  // Maximising keeps the centre at (500, 250) within the area, so the same point hits again and
  // brings back the rectangle from before.
  t.DoubleClick(600, 300);  // the centre box of the whole area
  EXPECT_EQ(Rect(t), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f}));
  EXPECT_EQ(t.reports.size(), 2u);

  // A drag over an area of no size changes nothing.
  const float empty[4] = {100, 50, 100, 50};
  t.SetArea(empty);
  // Boxes this large rule out a miss as the reason nothing changes. What is tested is the area's
  // zero width and height, by which a drag distance cannot be divided.
  t.grabHalfWidth = t.grabHalfHeight = 1000;
  t.MouseDown(100, 50);
  t.MouseMove(300, 300);
  t.MouseUp(300, 300);
  EXPECT_EQ(Rect(t), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f}));
  EXPECT_EQ(t.reports.size(), 2u);
  for (float v : t.rect) EXPECT_TRUE(std::isfinite(v));
}

class Line : public PositionTrackerLine {
 public:
  // The band of 16 is centred on the line and so reaches 8 to either side.
  explicit Line(int o) : PositionTrackerLine(o, 16) {
    const float area[4] = {0, 0, 400, 200};
    SetArea(area);
  }
  void Changed(float p) override { reports.push_back(p); }
  std::vector<float> reports;
};

TEST(TrackerTest, TheLineIsDraggedOnlyWithAnOrientationAndWithinItsBand) {
  Line none(PositionTrackerLine::kNone);
  // The press is right on the middle of the area, so it is the missing orientation that prevents
  // the drag.
  none.MouseDown(200, 100);
  none.MouseMove(200, 150);
  EXPECT_FALSE(none.dragging);
  EXPECT_TRUE(none.reports.empty());

  Line across(PositionTrackerLine::kHorizontal);
  across.MouseDown(50, 120);  // 20 below the line at 100: outside its band of 8
  EXPECT_FALSE(across.dragging);
  across.MouseDown(50, 107);
  ASSERT_TRUE(across.dragging);
  // The line jumps to the mouse and does not keep the 7 pixels between press and line: 150 / 200 =
  // 0.75. The release at 400 would be 2.0 and is limited to 1.0, and it reports as well.
  across.MouseMove(50, 150);
  across.MouseUp(50, 400);
  EXPECT_EQ(across.reports, (std::vector<float>{0.75f, 1.0f}));
  EXPECT_FALSE(across.dragging);
}

}  // namespace
