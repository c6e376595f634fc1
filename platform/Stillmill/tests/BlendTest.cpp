/*
 * Checks picture mixing sample by sample: IR_CrossDissolve on two pictures and IR_Accumulate on a
 * weighted list. Small ramp pictures give results that can be worked out by hand, while large
 * random ones are compared with a scalar model of the fixed-point sum. Rows carry padding filled
 * with a marker, so writes past the visible width show up. Refused format mixes, saturation and an
 * empty source list are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Stillmill/Blend.h"
#include "Stillmill/ImageRenderer.h"

namespace {

// Rows of 7 pixels (not a multiple of the 16-sample step) with 4 bytes of
// padding, so that both the vector and the tail paths run.
constexpr std::int32_t kWidth = 7;
// 28 bytes of samples and 4 of padding make 32 bytes a row.
constexpr std::int32_t kRowBytes = kWidth * 4 + 4;
constexpr std::int32_t kRows = 3;

// Each sample is base + x + y, and the padding is 0xEE. With the bases used here the largest value
// is 200 + 27 + 2 = 229, so nothing wraps and two pictures differ by the same amount at every
// sample.
std::vector<std::uint8_t> Picture(std::uint8_t base) {
  std::vector<std::uint8_t> p(kRowBytes * kRows, 0xEE);
  for (std::int32_t y = 0; y < kRows; ++y)
    for (std::int32_t x = 0; x < kWidth * 4; ++x)
      p[y * kRowBytes + x] = static_cast<std::uint8_t>(base + x + y);
  return p;
}

// The inputs differ by 100 everywhere, so the expected offset is the amount times 100, rounded:
// 0.333 gives 33. Amounts outside 0 to 1 act as the nearer end, so -3 returns the first picture
// and 7 the second.
TEST(BlendTest, CrossDissolveMixesEverySampleAndLeavesPaddingAlone) {
  const std::vector<std::uint8_t> a = Picture(10), b = Picture(110);
  struct Case {
    float amount;
    int offset;  // expected output minus the first picture
  } cases[] = {{0.0f, 0}, {1.0f, 100}, {0.25f, 25}, {0.333f, 33}, {-3.0f, 0}, {7.0f, 100}};
  for (const Case& c : cases) {
    // 0x55 differs from the 0xEE in the sources' padding, so copied padding would be noticed as
    // well as overwritten padding.
    std::vector<std::uint8_t> out(kRowBytes * kRows, 0x55);
    ASSERT_EQ(IR_CrossDissolve(a.data(), kRowBytes, IR_PixelFormat_VUYA_601, b.data(), kRowBytes,
                               IR_PixelFormat_VUYA_601, out.data(), kRowBytes, IR_PixelFormat_VUYA_601,
                               kWidth, kRows, c.amount, 4),
              IR_OK);
    for (std::int32_t y = 0; y < kRows; ++y) {
      for (std::int32_t x = 0; x < kWidth * 4; ++x)
        ASSERT_EQ(out[y * kRowBytes + x], a[y * kRowBytes + x] + c.offset)
            << c.amount << " " << x << "," << y;
      EXPECT_EQ(out[y * kRowBytes + kWidth * 4], 0x55);
    }
  }
  // Sources of two different formats must be refused, even though both have four bytes a pixel.
  std::vector<std::uint8_t> out(kRowBytes * kRows);
  EXPECT_EQ(IR_CrossDissolve(a.data(), kRowBytes, IR_PixelFormat_VUYA_601, b.data(), kRowBytes,
                             IR_PixelFormat_BGRA_8u, out.data(), kRowBytes, IR_PixelFormat_VUYA_601, kWidth,
                             kRows, 0.5f, 4),
            IR_ErrUnsupported);
}

// The fixed-point sum each sample must get, whatever vector path runs:
// weight fractions of 65536 (1 held at 65535), each product's high 16 bits
// summed with saturation, a half added, 8 bits dropped.
std::uint8_t FixedSum(const std::vector<const std::uint8_t*>& rows, const std::vector<double>& weights,
                      std::size_t x) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto w =
        static_cast<std::uint32_t>(std::min(65535.0f, static_cast<float>(weights[i]) * 65536.0f + 0.5f));
    // The product needs unsigned arithmetic: at most 255 * 256 * 65535 = 4278124800, which fits 32
    // unsigned bits but not 31. For sample 100 at weight 0.5 it is 25600 * 32768 >> 16 = 12800,
    // and two such terms come back to 100.
    sum += (static_cast<std::uint32_t>(rows[i][x]) * 256u * w) >> 16;
  }
  // Both limits are needed: a sum held at 65535 becomes 65663 after the half is added, and
  // dropping 8 bits leaves 256, one more than a byte can hold.
  return static_cast<std::uint8_t>(
      std::min<std::uint32_t>(255u, (std::min<std::uint32_t>(sum, 65535u) + 128u) >> 8));
}

// Two rows, and a picture large enough to be written around the caches,
// both into a 32-byte aligned output and one 4 bytes off it.
TEST(BlendTest, WideRowsGetTheFixedPointSumOnEveryPathAndCount) {
  constexpr std::int32_t kWide = 517;  // 2068 samples: many vector steps and a tail
  // 2068 + 12 = 2080 bytes is a multiple of 32, so every row has the same alignment as the first,
  // and an offset of 4 misaligns them all.
  constexpr std::int32_t kWideRowBytes = kWide * 4 + 12;
  struct Shape {
    std::int32_t rows;
    std::size_t offset;
  } shapes[] = {{2, 0}, {2030, 0}, {2030, 4}};
  // Some sets sum to more than one (0.7 + 0.7 and 0.9 + 0.6 + 0.4), so bright samples reach the
  // saturation; the pairs with 1.0 and 0.0 exercise the weight held at 65535.
  const std::vector<std::vector<double>> cases = {{0.5, 0.5}, {1.0 / 6, 5.0 / 6}, {1.0, 0.0},     {0.0, 1.0},
                                                  {0.7, 0.7}, {0.25, 0.25, 0.5},  {0.9, 0.6, 0.4}};
  for (const Shape& shape : shapes) {
    const std::size_t bytes = static_cast<std::size_t>(kWideRowBytes) * shape.rows;
    std::mt19937 random(11);
    std::vector<std::vector<std::uint8_t>> pictures(3, std::vector<std::uint8_t>(bytes));
    for (auto& picture : pictures)
      for (auto& byte : picture) byte = static_cast<std::uint8_t>(random());
    // The 64 spare bytes cover up to 31 skipped for alignment plus the offset of 4.
    std::vector<std::uint8_t> memory(bytes + 64);
    // The outer remainder turns a skip of 32 into 0 when the memory is already aligned.
    std::uint8_t* const out =
        memory.data() + (32 - reinterpret_cast<std::uintptr_t>(memory.data()) % 32) % 32 + shape.offset;
    for (const auto& weights : cases) {
      const auto count = static_cast<std::int32_t>(weights.size());
      std::vector<const void*> sources;
      std::vector<const std::uint8_t*> rows;
      for (std::int32_t i = 0; i < count; ++i) sources.push_back(pictures[i].data());
      const std::vector<std::int32_t> strides(weights.size(), kWideRowBytes);
      const std::vector<std::uint32_t> formats(weights.size(), IR_PixelFormat_BGRA_8u);
      // Refilled for each weight set, so a sample left unwritten cannot pass on the previous set's
      // result.
      std::fill_n(out, bytes, 0x55);
      ASSERT_EQ(IR_Accumulate(sources.data(), strides.data(), formats.data(), weights.data(), count, out,
                              kWideRowBytes, IR_PixelFormat_BGRA_8u, kWide, shape.rows, 4),
                IR_OK);
      for (std::int32_t y = 0; y < shape.rows; ++y) {
        rows.clear();
        for (std::int32_t i = 0; i < count; ++i) rows.push_back(pictures[i].data() + y * kWideRowBytes);
        for (std::int32_t x = 0; x < kWide * 4; ++x)
          ASSERT_EQ(out[y * kWideRowBytes + x], FixedSum(rows, weights, x))
              << count << " sources, first weight " << weights[0] << " at " << x << "," << y << " of "
              << shape.rows << " rows, offset " << shape.offset;
        ASSERT_EQ(out[y * kWideRowBytes + kWide * 4], 0x55);
      }
    }
  }
}

TEST(BlendTest, AccumulateSumsWeightsAndWritesBlackForNoSources) {
  const std::vector<std::uint8_t> a = Picture(10), b = Picture(110), c = Picture(200);
  const void* sources[3] = {a.data(), b.data(), c.data()};
  const std::int32_t strides[3] = {kRowBytes, kRowBytes, kRowBytes};
  const std::uint32_t formats[3] = {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u};
  const double weights[3] = {0.5, 0.25, 0.25};
  std::vector<std::uint8_t> out(kRowBytes * kRows);
  ASSERT_EQ(IR_Accumulate(sources, strides, formats, weights, 3, out.data(), kRowBytes,
                          IR_PixelFormat_BGRA_8u, kWidth, kRows, 5),
            IR_OK);
  for (std::int32_t y = 0; y < kRows; ++y)
    for (std::int32_t x = 0; x < kWidth * 4; ++x) {
      const int i = y * kRowBytes + x;
      // With bases 10, 110 and 200 the sum is 82.5 + x + y, halfway between two levels at every
      // sample, so the tolerance of 0.5 accepts either neighbour.
      const double want = 0.5 * a[i] + 0.25 * b[i] + std::min(255.0, 0.25 * c[i]);
      ASSERT_NEAR(out[i], std::min(255.0, want), 0.5) << x << "," << y;
    }
  // Weights above one saturate.
  const double heavy[1] = {3.0};
  // The source is the third picture, whose first sample is 200; three times that must be held to
  // 255. FixedSum does not model this case: it holds the weight just below one and would give 200.
  ASSERT_EQ(IR_Accumulate(sources + 2, strides, formats, heavy, 1, out.data(), kRowBytes,
                          IR_PixelFormat_BGRA_8u, kWidth, kRows, 5),
            IR_OK);
  EXPECT_EQ(out[0], 255);

  // With a count of 0 the source arrays may be null and the output becomes opaque black: zero
  // colour in BGRA, but chroma 128 and luma 16 in VUYA.
  struct Black {
    std::uint32_t format;
    std::uint8_t pixel[4];
  } blacks[] = {{IR_PixelFormat_BGRA_8u, {0, 0, 0, 255}}, {IR_PixelFormat_VUYA_709, {128, 128, 16, 255}}};
  for (const Black& black : blacks) {
    ASSERT_EQ(IR_Accumulate(nullptr, nullptr, nullptr, nullptr, 0, out.data(), kRowBytes, black.format,
                            kWidth, kRows, 5),
              IR_OK);
    for (std::int32_t y = 0; y < kRows; ++y)
      for (std::int32_t x = 0; x < kWidth * 4; ++x) ASSERT_EQ(out[y * kRowBytes + x], black.pixel[x % 4]);
  }
}

}  // namespace
