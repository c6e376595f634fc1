// The two kernels of IR_Motion's 8-bit bilinear path draw the same bytes:
// the processor's best is chosen at start-up, and the AVX2 one (eight
// pixels at a time, gathered taps) must equal the SSE2 one (a pixel at a
// time) for every geometry, region, field pass, format and picture edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Stillmill/Motion.h"

namespace {

using stillmill::MotionKernel;

// Pixels of random colour, most of them opaque; a tenth transparent or
// half covered, so the kernels hand those to the general path.
std::vector<std::uint8_t> Picture(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  // The seed is fixed and the standard fixes mt19937's sequence, so a failing case gets the same
  // picture on the next run.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    for (int k = 0; k < 3; ++k) bytes[i + k] = static_cast<std::uint8_t>(random());
    // Of the 20 picks, 0 gives alpha 0, 1 gives 128 and the other eighteen give 255.
    const std::uint32_t pick = random() % 20;
    bytes[i + 3] = pick == 0 ? 0 : pick == 1 ? 128 : 255;
  }
  return bytes;
}

// One call of IR_Motion as a table row. The members from `format` on have defaults, so a row lists
// only twelve values and a case changes the rest by name.
struct Motion {
  const char* name;
  std::int32_t sw, sh, dw, dh;
  float anchorX, anchorY, positionX, positionY, scaleX, scaleY;
  double rotation;
  std::uint32_t format = IR_PixelFormat_BGRA_8u;
  std::int32_t passMode = 0;
  std::uint32_t fieldType = 0;
  std::int32_t hasLower = 1;
  IR_Rect region{0, 0, 0, 0};  // all zero: the whole source
  std::int32_t num = 1, den = 1;
  float opacity = 1.0f;
  std::int32_t quality = 1;
};

// The destination comes by value: each call draws over its own copy, so both kernels start from
// the same bytes.
std::vector<std::uint8_t> Draw(const Motion& m, const std::vector<std::uint8_t>& source,
                               std::vector<std::uint8_t> destination) {
  const bool whole = m.region.left == 0 && m.region.top == 0 && m.region.right == 0 && m.region.bottom == 0;
  // EXPECT and not ASSERT, since a failing ASSERT returns without a value and this function must
  // return one. Rows are the width times 4 because the formats used here, BGRA and VUYA, take four
  // bytes a pixel.
  EXPECT_EQ(IR_Motion(source.data(), m.sw * 4, m.sw, m.sh, m.format, 0, whole ? nullptr : &m.region,
                      destination.data(), m.dw * 4, m.dw, m.dh, m.format, m.fieldType, m.num, m.den,
                      m.anchorX, m.anchorY, m.positionX, m.positionY, m.scaleX, m.scaleY, m.rotation,
                      m.opacity, m.hasLower, 0.0, 1, m.passMode, m.quality),
            IR_OK);
  return destination;
}

TEST(MotionKernels, TheProcessorsBestIsChosenAndAvx2EqualsSse2ByteForByte) {
  // Must run before UseMotionKernel changes the kernel, and before the skip, so that a processor
  // without AVX2 still has its choice checked.
  EXPECT_EQ(stillmill::CurrentMotionKernel(),
            __builtin_cpu_supports("avx2") ? MotionKernel::kAvx2 : MotionKernel::kSse2);
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  // The cases built below copy motions[3] by index; a row put in ahead of it would change the
  // geometry of them all.
  const std::vector<Motion> motions = {
      {"turned 10 degrees, 1080 lines", 1920, 1080, 1920, 1080, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 10.0},
      {"straight, same size", 203, 97, 203, 97, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.0},
      {"shifted a fraction", 203, 97, 211, 101, 0.5f, 0.5f, 0.5013f, 0.4977f, 1, 1, 0.0},
      {"turned back and shrunk", 333, 211, 301, 187, 0.3f, 0.7f, 0.5f, 0.5f, 0.61f, 0.43f, -37.5},
      {"grown past the frame", 64, 48, 301, 187, 0.5f, 0.5f, 0.5f, 0.5f, 7.3f, 5.1f, 23.0},
      {"a quarter turn", 160, 90, 97, 171, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 90.0},
      {"upside down, mirrored", 160, 90, 160, 90, 0.5f, 0.5f, 0.5f, 0.5f, -1, 1, 180.0},
      {"mostly outside", 160, 90, 160, 90, 0.0f, 0.0f, 0.93f, 0.91f, 1, 1, 3.0},
      {"one column of source", 1, 40, 33, 40, 0.5f, 0.5f, 0.5f, 0.5f, 9, 1, 0.0},
      {"two columns of source", 2, 40, 33, 40, 0.5f, 0.5f, 0.5f, 0.5f, 9, 1, 1.0},
      {"narrower than eight", 50, 50, 7, 50, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 12.0},
  };
  std::vector<Motion> cases = motions;
  Motion region = motions[3];
  region.name = "a region of the source";
  region.region = {17, 9, 250, 190};
  cases.push_back(region);
  Motion vuya = motions[3];
  vuya.name = "VUYA 709, field passes";
  vuya.format = IR_PixelFormat_VUYA_709;
  vuya.passMode = 1;
  vuya.fieldType = 2;
  cases.push_back(vuya);
  // Keeps fieldType 2 and the geometry of the case before; only the pass mode and the format
  // change.
  vuya.passMode = 2;
  vuya.format = IR_PixelFormat_VUYA_601;
  cases.push_back(vuya);
  Motion nonSquare = motions[3];
  nonSquare.name = "non-square pixels, nothing below";
  nonSquare.num = 10;
  nonSquare.den = 11;
  nonSquare.hasLower = 0;
  cases.push_back(nonSquare);
  // Paths the kernels do not take draw the same too.
  Motion faded = motions[3];
  faded.name = "half opacity";
  faded.opacity = 0.5f;
  cases.push_back(faded);
  Motion bicubic = motions[3];
  bicubic.name = "bicubic";
  bicubic.quality = 3;
  cases.push_back(bicubic);

  // Each case takes two seeds, 1 and 2 for the first, 3 and 4 for the next, so the source and the
  // picture below it differ.
  std::uint32_t seed = 1;
  for (const Motion& m : cases) {
    SCOPED_TRACE(m.name);
    const std::vector<std::uint8_t> source = Picture(m.sw, m.sh, seed++);
    const std::vector<std::uint8_t> below = Picture(m.dw, m.dh, seed++);
    // If a switch were refused and the test went on, both pictures could come from one kernel and
    // their equality would prove nothing.
    ASSERT_TRUE(stillmill::UseMotionKernel(MotionKernel::kSse2));
    const std::vector<std::uint8_t> sse2 = Draw(m, source, below);
    ASSERT_TRUE(stillmill::UseMotionKernel(MotionKernel::kAvx2));
    const std::vector<std::uint8_t> avx2 = Draw(m, source, below);
    // Two untouched pictures would be equal too, so `drawn` counts the bytes that no longer match
    // the picture below.
    std::size_t differing = 0, drawn = 0;
    for (std::size_t i = 0; i < sse2.size(); ++i) {
      differing += sse2[i] != avx2[i];
      drawn += sse2[i] != below[i];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, 0u) << "the motion drew nothing";
  }
}

}  // namespace
