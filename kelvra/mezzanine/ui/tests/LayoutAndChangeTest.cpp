/*
 * Checks the arithmetic of layout items and the bookkeeping of values that change in steps. The
 * layout tests give an item a rectangle and an anchoring kind, then compute its place in parents
 * of other sizes, with an aspect ratio or through a layout's Place. The last test ticks values to
 * their targets and watches users leave the shared list once their final registered value ends,
 * also in the middle of a walk.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mezzanine/ui/LayoutBase.h"
#include "mezzanine/ui/UIChanging.h"

namespace {

using qd::ui::LayoutItem;

std::vector<float> Computed(const LayoutItem& item, float w, float h) {
  const float size[2] = {w, h};
  float r[4];
  item.ComputeRect(size, r);
  return {r[0], r[1], r[2], r[3]};
}

// The parent grows by 100 in one direction at a time, so an edge tied to the far side moves by 100
// (90 becomes 190), one tied to the near side stays, and a proportional one doubles (10 becomes
// 20, as in kinds 9 and 10).
TEST(LayoutTest, AnchoringKindsFollowTheirEdges) {
  const float rect[4] = {10, 10, 90, 90};  // laid out in 100 x 100
  struct Case {
    int kind;
    std::vector<float> in200x100, in100x200;
  } cases[] = {
      {0, {10, 10, 90, 90}, {10, 10, 90, 90}},    {1, {110, 10, 190, 90}, {10, 10, 90, 90}},
      {2, {10, 10, 90, 90}, {10, 110, 90, 190}},  {3, {110, 10, 190, 90}, {10, 110, 90, 190}},
      {4, {10, 10, 190, 90}, {10, 10, 90, 190}},  {5, {10, 10, 90, 90}, {10, 10, 90, 190}},
      {6, {110, 10, 190, 90}, {10, 10, 90, 190}}, {7, {10, 10, 190, 90}, {10, 10, 90, 90}},
      {8, {10, 10, 190, 90}, {10, 110, 90, 190}}, {9, {20, 10, 190, 90}, {10, 20, 90, 190}},
      {10, {10, 10, 190, 90}, {10, 20, 90, 180}},
  };
  const float parent[2] = {100, 100};
  for (const Case& c : cases) {
    LayoutItem item(nullptr, 0, rect);
    // Measures the edges again against the 100 x 100 parent; the constructor alone would have used
    // the rectangle's own 80 x 80.
    item.SetAnchoring(c.kind, rect, parent);
    EXPECT_EQ(Computed(item, 100, 100), (std::vector<float>{10, 10, 90, 90})) << "kind " << c.kind;
    EXPECT_EQ(Computed(item, 200, 100), c.in200x100) << "kind " << c.kind;
    EXPECT_EQ(Computed(item, 100, 200), c.in100x200) << "kind " << c.kind;
  }
}

TEST(LayoutTest, ConstructionAnchorsToTheRectanglesOwnSize) {
  const float rect[4] = {10, 10, 90, 90};
  LayoutItem far(nullptr, 3, rect);  // far edges measured in an 80 x 80 parent
  EXPECT_EQ(Computed(far, 80, 80), (std::vector<float>{10, 10, 90, 90}));
  // The edges lie at 10 - 80 = -70 and 90 - 80 = +10 from the far side, so a parent of 100 puts
  // them at 30 and 110, the latter beyond the parent.
  EXPECT_EQ(Computed(far, 100, 100), (std::vector<float>{30, 30, 110, 110}));
  LayoutItem none(nullptr, 11, rect);  // kinds above 10 set no rules
  EXPECT_EQ(Computed(none, 100, 100), (std::vector<float>{0, 0, 0, 0}));
}

TEST(LayoutTest, AspectTakesTheSurplusByTheAlignment) {
  const float box[4] = {0, 0, 400, 400};
  LayoutItem item(nullptr, 4, box);
  item.aspect = 16.0f / 9.0f;
  // At 16:9 a width of 400 needs a height of 225. The surplus of 175 is split evenly by default,
  // 87.5 above and below; alignment 0 leaves all of it at the bottom.
  EXPECT_EQ(Computed(item, 400, 400), (std::vector<float>{0, 87.5f, 400, 312.5f}));
  item.alignment = 0;
  EXPECT_EQ(Computed(item, 400, 400), (std::vector<float>{0, 0, 400, 225}));
  item.alignment = 0.5f;
  // Here the height limits the size: 400 * 16 / 9 is about 711 wide, centred on 500.
  const auto wide = Computed(item, 1000, 400);
  EXPECT_FLOAT_EQ(wide[0], 1000 / 2.0f - 400 * 8 / 9.0f);
  EXPECT_FLOAT_EQ(wide[2], 1000 / 2.0f + 400 * 8 / 9.0f);
  EXPECT_EQ(wide[1], 0.0f);

  struct Recorder : qd::ui::LayoutBase {
    std::vector<float> placed;
    int Place(void*, void*, const float r[4]) override {
      placed.assign(r, r + 4);
      return 7;
    }
  } layout;
  const float size[2] = {400, 400};
  // PlaceItem computes the rectangle, hands it to Place and passes Place's answer back.
  EXPECT_EQ(layout.PlaceItem(item, size, nullptr), 7);
  EXPECT_EQ(layout.placed, (std::vector<float>{0, 87.5f, 400, 312.5f}));
}

TEST(ChangingValueTest, LastStepReachesTheTargetAndLeavesTheList) {
  qd::ui::ChangeList list;
  qd::ui::ChangeUser a, b;
  list.AddUser(&a);
  list.AddUser(&b);
  qd::ui::UIChanging<double> v1, v2;
  // Target, number of steps, user: v1 needs three ticks, v2 one.
  v1.Start(1.0, 3, &a);
  v2.Start(5.0, 1, &a);
  EXPECT_EQ(a.registeredValues, 2u);
  v2.Tick();
  EXPECT_EQ(v2.value, 5.0);
  EXPECT_FALSE(v2.registered);
  EXPECT_EQ(list.head, &a);  // a still has a running value
  v1.Tick();
  v1.Tick();
  v1.Tick();
  EXPECT_EQ(v1.value, 1.0);  // exactly the target
  // The third tick ended a's last running value, so a left the list; b stays although it has no
  // value registered.
  EXPECT_EQ(list.head, &b);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(a.next, nullptr);

  // Removing the user a walk stands on moves the walk to the next one.
  qd::ui::ChangeUser c;
  list.AddUser(&c);
  list.walking = true;
  list.cursor = &b;
  // Set by hand so that a single ReleaseValue brings b to zero and removes it while the cursor
  // stands on it.
  b.registeredValues = 1;
  b.ReleaseValue();
  EXPECT_EQ(list.cursor, &c);
  EXPECT_EQ(list.head, &c);
  EXPECT_EQ(list.tail, &c);
  b.ReleaseValue();  // nothing registered: nothing happens
  EXPECT_EQ(list.count, 1u);

  // A value destroyed while running unregisters.
  {
    qd::ui::UIChanging<double> v3;
    v3.Start(2.0, 10, &c);
    v3.Tick();
  }
  // v3 was c's only registered value, so its destructor also took c, the last user, off the list.
  EXPECT_EQ(list.head, nullptr);
}

}  // namespace
