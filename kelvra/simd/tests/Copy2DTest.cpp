// Two-dimensional copy: both forms against a plain statement, with canaries
// around the destination.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using CopyFunction = Status (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t, std::int32_t,
                                std::int32_t);
const CopyFunction kForms[] = {&variants::Copy2DPlain, &variants::Copy2DVector};

// Random source bytes can equal this value, so the canary only proves that bytes outside the
// rectangle are untouched; the copied bytes are compared with the source.
constexpr std::uint8_t kCanary = 0x5a;

// The offsets are distances from a 16-byte boundary to the lowest-addressed row, which is the last
// row when the step is negative.
struct Case {
  const char* name;
  int width, height;
  int srcStep, dstStep;  // negative: rows run upwards from the first row
  int srcOffset, dstOffset;
};

// The large cases sit on both sides of 1 MiB: 1025 x 1024 is 1049600 bytes, 1024 x 1024 exactly
// 1048576.
const Case kCases[] = {
    {"one byte", 1, 1, 1, 1, 0, 0},
    {"short rows", 7, 5, 9, 13, 3, 1},
    {"100-byte row 5 past a boundary", 100, 3, 128, 112, 0, 5},
    {"row of 64 from odd source", 64, 4, 80, 64, 1, 0},
    {"4-byte aligned source", 200, 3, 212, 224, 4, 7},
    {"8-byte aligned source", 130, 2, 136, 144, 8, 0},
    {"upwards", 70, 6, -96, -80, 2, 3},
    {"contiguous plane", 720, 576, 720, 720, 0, 0},
    {"streamed, just above 1 MiB", 1025, 1024, 1040, 1025, 0, 3},
    {"not streamed, exactly 1 MiB", 1024, 1024, 1024, 1040, 0, 0},
    {"streamed contiguous", 1100, 1000, 1100, 1100, 1, 1},
    {"macroblock luma rows of 16", 16, 16, 1440, 1456, 3, 0},
    {"rows of 8 upwards", 8, 8, -40, -24, 1, 5},
    {"rows of 4", 4, 4, 6, 4, 2, 1},
    {"contiguous rows of 4", 4, 3, 4, 4, 0, 0},
};

TEST(Copy2DTest, BothFormsCopyExactlyTheRectangle) {
  std::mt19937 rng(2);
  for (const Case& c : kCases) {
    // The last row needs its width but no full step: 70 x 6 at step -96 spans 5 x 96 + 70 = 550
    // bytes. The extra 64 bytes below leave room for alignment, offset and a margin behind the
    // last row.
    const std::size_t srcSpan = static_cast<std::size_t>((c.height - 1) * std::abs(c.srcStep) + c.width);
    const std::size_t dstSpan = static_cast<std::size_t>((c.height - 1) * std::abs(c.dstStep) + c.width);
    std::vector<std::uint8_t> src(srcSpan + 64);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    // The outer % 16 turns a distance of 16 into 0 when the buffer is already aligned.
    std::uint8_t* srcBase =
        src.data() + (16 - reinterpret_cast<std::uintptr_t>(src.data()) % 16) % 16 + c.srcOffset;
    // With a negative step the first row has the highest address, here 5 x 96 = 480 bytes above
    // the base for the upwards case, and later rows descend to the base.
    const std::uint8_t* srcRow0 = c.srcStep < 0 ? srcBase + (c.height - 1) * -c.srcStep : srcBase;
    for (const CopyFunction copy : kForms) {
      // A new destination for each form keeps the second from passing on bytes the first one
      // wrote.
      std::vector<std::uint8_t> dst(dstSpan + 64, kCanary);
      std::uint8_t* dstBase =
          dst.data() + (16 - reinterpret_cast<std::uintptr_t>(dst.data()) % 16) % 16 + c.dstOffset;
      std::uint8_t* dstRow0 = c.dstStep < 0 ? dstBase + (c.height - 1) * -c.dstStep : dstBase;
      ASSERT_EQ(copy(srcRow0, c.srcStep, dstRow0, c.dstStep, c.width, c.height), kStatusOk) << c.name;
      // Marks the rectangle's bytes, so the scan below also covers the gaps between rows.
      std::vector<bool> inside(dst.size(), false);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          ASSERT_EQ(dstRow0[y * c.dstStep + x], srcRow0[y * c.srcStep + x]) << c.name << " row " << y;
          inside[static_cast<std::size_t>(dstRow0 + y * c.dstStep + x - dst.data())] = true;
        }
      }
      for (std::size_t i = 0; i < dst.size(); ++i) {
        if (!inside[i]) {
          ASSERT_EQ(dst[i], kCanary) << c.name << " wrote outside at " << i;
        }
      }
    }
  }
}

TEST(Copy2DTest, ChecksComeFirstAndWriteNothing) {
  std::uint8_t src[4] = {1, 2, 3, 4};
  for (const CopyFunction copy : kForms) {
    std::uint8_t dst[4] = {};
    EXPECT_EQ(copy(src, 4, dst, 4, 0, 1), kStatusBadSize);
    EXPECT_EQ(copy(src, 4, dst, 4, 4, -1), kStatusBadSize);
    // Width 0 is bad as well, so this status shows that pointers are checked before sizes.
    EXPECT_EQ(copy(nullptr, 4, dst, 4, 0, 1), kStatusNullPointer);
    EXPECT_EQ(copy(src, 4, nullptr, 4, 4, 1), kStatusNullPointer);
    for (const std::uint8_t b : dst) EXPECT_EQ(b, 0);
  }
}

}  // namespace
}  // namespace simd
