/*
 * Checks the region's band form, kinds and capacity, then matrix inversion and the transforming of
 * point pairs. Regions are compared rectangle by rectangle, so the order of the bands counts as
 * well as the area. Floats are compared exactly, which works because the inputs give results a
 * float holds without rounding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "analysis/geometry/Region.h"
#include "analysis/geometry/Transform2D.h"

namespace {

using qd::ui::Region;
using qd::ui::RegionRect;
using qd::ui::Transform2D;

// Copies the rectangles out, so that the vector comparison also checks their number.
std::vector<RegionRect> RectsOf(const Region& r) { return {r.Rects(), r.Rects() + r.Count()}; }

TEST(RegionTest, UnionKeepsBandForm) {
  struct Case {
    const char* name;
    RegionRect first, second;
    std::vector<RegionRect> expected;
    Region::Kind kind;
  } cases[] = {
      {"touching spans merge", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 20, 10}}, Region::kSimple},
      {"equal bands coalesce", {0, 0, 10, 10}, {0, 10, 10, 20}, {{0, 0, 10, 20}}, Region::kSimple},
      {"overlap makes three bands",
       {0, 0, 10, 10},
       {5, 5, 15, 15},
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}},
       Region::kComplex},
      {"inside changes nothing", {0, 0, 10, 10}, {2, 2, 5, 5}, {{0, 0, 10, 10}}, Region::kSimple},
      {"covering replaces", {2, 2, 5, 5}, {0, 0, 10, 10}, {{0, 0, 10, 10}}, Region::kSimple},
      {"empty adds nothing", {0, 0, 10, 10}, {3, 3, 3, 9}, {{0, 0, 10, 10}}, Region::kSimple},
      {"apart", {0, 0, 1, 1}, {5, 0, 6, 1}, {{0, 0, 1, 1}, {5, 0, 6, 1}}, Region::kComplex},
  };
  // The first UnionRect meets an empty region and goes through SetRect; the second exercises the
  // case. For the overlap, the edges 0, 5, 10, 15 cut three strips with spans 0 to 10, 0 to 15 and
  // 5 to 15.
  for (const Case& c : cases) {
    Region r(2);
    r.UnionRect(c.first).UnionRect(c.second);
    EXPECT_EQ(RectsOf(r), c.expected) << c.name;
    EXPECT_EQ(r.GetKind(), c.kind) << c.name;
  }
  Region r(2);
  r.UnionRect({0, 0, 10, 10}).UnionRect({5, 5, 15, 15});
  EXPECT_EQ(r.Extents(), (RegionRect{0, 0, 15, 15}));
}

TEST(RegionTest, RectanglesAndCapacity) {
  Region r(2);
  r.SetRect(10, 20, 0, 5);  // normalised
  EXPECT_EQ(RectsOf(r), (std::vector<RegionRect>{{0, 5, 10, 20}}));
  r.SetRect(0, 0, 0, 5);  // no width: empty
  EXPECT_EQ(r.Count(), 0u);
  EXPECT_EQ(r.GetKind(), Region::kEmpty);

  Region none(0);  // a region made without room still takes rectangles
  // The first call reserves 2 through SetRect, the second moves to a block of 4, and the third
  // ends with exactly 3.
  none.UnionRect({0, 0, 1, 1}).UnionRect({2, 0, 3, 1}).UnionRect({4, 0, 5, 1});
  EXPECT_EQ(none.Count(), 3u);

  Region big(8), small(2);
  big.SetRect(0, 0, 1, 1);
  // Assignment takes the capacity of the source, although one rectangle would fit in 2.
  small = big;
  EXPECT_EQ(small.Capacity(), 8u);
  Region copy(big);
  EXPECT_EQ(RectsOf(copy), RectsOf(big));

  // Adding the same staircase again and again does not grow memory.
  Region stairs(2);
  // The stairs settle at 11 bands of one rectangle each. Twice 11 is 22, which is neither full nor
  // less than half used, so each further union asks for 22 again.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 10; ++i) stairs.UnionRect({float(i), float(i), float(i + 2), float(i + 2)});
  const std::uint32_t capacity = stairs.Capacity();
  stairs.UnionRect({0, 0, 2, 2});
  EXPECT_EQ(stairs.Capacity(), capacity);
}

TEST(Transform2DTest, InvertAndTransform) {
  Transform2D quarter;
  // This maps x' = 5 - y, y' = x + 7. Its determinant is 1, and the expected inverse is x = y' -
  // 7, y = 5 - x'.
  const float m[9] = {0, 1, 0, -1, 0, 0, 5, 7, 1};
  std::copy(m, m + 9, quarter.m);
  quarter.identity = false;
  quarter.Invert();
  EXPECT_EQ(std::vector<float>(quarter.m, quarter.m + 9), (std::vector<float>{0, -1, 0, 1, 0, 0, -7, 5, 1}));

  Transform2D singular;
  // The second row is twice the first, so the determinant is 1 · 4 - 2 · 2 = 0.
  const float s[9] = {1, 2, 0, 2, 4, 0, 0, 0, 1};
  std::copy(s, s + 9, singular.m);
  singular.Invert();
  EXPECT_EQ(std::vector<float>(singular.m, singular.m + 9), std::vector<float>(s, s + 9));

  Transform2D zeroScale;  // scale only, with a zero scale: no inverse, no division
  zeroScale.m[0] = 0;
  // The offset shows that nothing is written, not even the part that could be negated.
  zeroScale.m[6] = 3;
  zeroScale.Invert();
  EXPECT_EQ(zeroScale.m[0], 0.0f);
  EXPECT_EQ(zeroScale.m[6], 3.0f);

  Transform2D scale;
  scale.m[0] = 2, scale.m[4] = 4, scale.m[6] = 10, scale.m[7] = 20;
  scale.identity = false;
  float pts[4] = {1, 1, 0, 0};
  scale.TransformPointPairs(pts, pts, 2);
  EXPECT_EQ(std::vector<float>(pts, pts + 4), (std::vector<float>{12, 24, 10, 20}));
  // The inverse has scales 0.5 and 0.25 and offsets of -5, so 12 · 0.5 - 5 returns exactly to 1.
  scale.Invert();
  scale.TransformPointPairs(pts, pts, 2);
  EXPECT_EQ(std::vector<float>(pts, pts + 4), (std::vector<float>{1, 1, 0, 0}));
  EXPECT_EQ(qd::ui::MinOf4(3, -1, 2, 0), -1.0f);
  EXPECT_EQ(qd::ui::MaxOf4(3, -1, 2, 9), 9.0f);
}

}  // namespace
