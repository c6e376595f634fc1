/*
 * Pins down two ways of comparing a parameter record. Its raw bytes must be reproducible, padding
 * included, because they are hashed as they lie in memory. The transform comparison uses ordinary
 * floating-point equality and leaves blend mode and blend opacity out. The other tests cover the
 * two field-order codes and the direction of a tick range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "KWBFoundation/HashValue.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/IntrinsicParameters.h"

namespace {

using QV::IntrinsicParameters;

// Records made over memory full of other bytes hash alike: no byte is left
// as the memory had it.
TEST(IntrinsicParameters, DefaultsHashAlikeWhateverTheMemoryHeld) {
  // The fill patterns are bitwise complements, so a byte the constructor leaves unwritten, in a
  // field or in padding, differs between the buffers and fails memcmp. Placement new needs the
  // alignas.
  alignas(IntrinsicParameters) unsigned char first[sizeof(IntrinsicParameters)];
  alignas(IntrinsicParameters) unsigned char second[sizeof(IntrinsicParameters)];
  std::memset(first, 0xA5, sizeof first);
  std::memset(second, 0x5A, sizeof second);
  auto* a = new (first) IntrinsicParameters();
  // Without parentheses nothing is zeroed ahead of the constructor, whereas the empty parentheses
  // above may zero the record first; both forms have to end in the same bytes.
  auto* b = new (second) IntrinsicParameters;
  EXPECT_EQ(std::memcmp(a, b, sizeof(IntrinsicParameters)), 0);
  KWB::HashValue ha;
  KWB::HashValue hb;
  QV::MixHashBytes(ha, a, sizeof *a);
  QV::MixHashBytes(hb, b, sizeof *b);
  EXPECT_EQ(ha, hb);
  IntrinsicParameters changed;
  changed.scaleY = 0.75f;
  // Resetting an altered record must restore padding too, since memcmp checks the result.
  QV::MakeDefaultIntrinsicParameters(changed);
  EXPECT_EQ(std::memcmp(&changed, a, sizeof changed), 0);
  EXPECT_EQ(a->blendMode, QV::kBlendMode_Normal);
}

TEST(IntrinsicParameters, RenderTransformEqualsComparesGeometryOnly) {
  struct Case {
    const char* name;
    void (*change)(IntrinsicParameters&);
    bool equal;
  } const cases[] = {
      {"position x", [](IntrinsicParameters& p) { p.positionX = 0.25f; }, false},
      {"position y", [](IntrinsicParameters& p) { p.positionY = 0.25f; }, false},
      {"anchor x", [](IntrinsicParameters& p) { p.anchorX = 0.0f; }, false},
      {"anchor y", [](IntrinsicParameters& p) { p.anchorY = 1.0f; }, false},
      {"scale x", [](IntrinsicParameters& p) { p.scaleX = 2.0f; }, false},
      {"scale y", [](IntrinsicParameters& p) { p.scaleY = 0.5f; }, false},
      {"rotation", [](IntrinsicParameters& p) { p.rotation = 1e-12; }, false},
      {"opacity", [](IntrinsicParameters& p) { p.opacity = 0.5f; }, false},
      {"anti-flicker", [](IntrinsicParameters& p) { p.filterAmount = 0.1; }, false},
      {"odd line", [](IntrinsicParameters& p) { p.shiftOneLine = 1; }, false},
      {"not a number", [](IntrinsicParameters& p) { p.rotation = std::numeric_limits<double>::quiet_NaN(); },
       false},
      {"blend mode", [](IntrinsicParameters& p) { p.blendMode = 3; }, true},
      {"blend opacity", [](IntrinsicParameters& p) { p.blendOpacity = 0.0f; }, true},
      {"negative zero rotation", [](IntrinsicParameters& p) { p.rotation = -0.0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntrinsicParameters changed;
    c.change(changed);
    // Both argument orders must agree. The rotation of 1e-12 shows there is no tolerance, while
    // -0.0 equals 0.0, which a byte comparison would deny.
    EXPECT_EQ(QV::RenderTransformEquals(IntrinsicParameters(), changed), c.equal);
    EXPECT_EQ(QV::RenderTransformEquals(changed, IntrinsicParameters()), c.equal);
  }
}

TEST(IntrinsicParameters, ReverseFieldType) {
  EXPECT_EQ(QV::ReverseFieldType(1), 2u);
  EXPECT_EQ(QV::ReverseFieldType(2), 1u);
  for (std::uint32_t other : {0u, 3u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(QV::ReverseFieldType(other), other);
}

TEST(IntrinsicParameters, NotANumberIsNotEqualEvenToItself) {
  IntrinsicParameters p;
  p.positionX = std::numeric_limits<float>::quiet_NaN();
  // Both arguments are one object, so a shortcut on equal addresses or equal bytes would answer
  // true.
  EXPECT_FALSE(QV::RenderTransformEquals(p, p));
}

TEST(IntrinsicParameters, IsFieldOrderType) {
  struct Case {
    std::uint32_t value;
    bool order;
  } const cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) EXPECT_EQ(QV::IsFieldOrderType(c.value), c.order) << c.value;
}

TEST(TickTimeRange, Direction) {
  EXPECT_EQ(YW::TickTimeRange::Direction(YW::TickTimeRange()), 0u);
  EXPECT_EQ(YW::TickTimeRange::Direction({0, 10}), 1u);
  EXPECT_EQ(YW::TickTimeRange::Direction({10, 0}), 2u);
  EXPECT_EQ(YW::TickTimeRange::Direction({-5, -5}), 0u);
  // End minus start is 2^63 here, one more than a signed 64-bit value holds, so the direction has
  // to come from comparing the ends, not from the sign of their difference.
  EXPECT_EQ(YW::TickTimeRange::Direction({std::numeric_limits<std::int64_t>::min(), 0}), 1u);
}

}  // namespace
