/*
 * Checks the blending of weighted source frames, first on single rows and then on whole frames.
 * The row test builds its expected bytes with a plain model of one pixel and holds one path of the
 * row kernel to them exactly, the other within one level. The frame tests fill small frames with a
 * constant pixel, blend, and read rows back, so expected values can be worked out by hand. One
 * test forces the processor answer with a setting that outlives the call and is changed back at
 * its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "KWBFoundation/ProcessorFeatures.h"
#include "framesmith/Inc/FrameBlend.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using framesmith_test::Fill;
using framesmith_test::MakeFrame;
using framesmith_test::Row;
using namespace yulmediatypes;

// The float path's arithmetic, one pixel in plain C++.
std::vector<std::uint8_t> ModelPixel(const std::vector<const std::uint8_t*>& pixels,
                                     const std::vector<double>& w) {
  // Colour lanes gather sample x weight x alpha and the alpha lane sample x weight, so a source
  // with zero alpha adds nothing to the colours and the result is premultiplied. The sums stay in
  // float and in source order, because the row test compares bytes exactly and another order could
  // round differently.
  float lanes[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float a = pixels[i][3];
    for (int c = 0; c < 4; ++c) {
      const float t = static_cast<float>(static_cast<long double>(pixels[i][c]) * w[i]);
      lanes[c] = lanes[c] + (c < 3 ? t * a : t * 1.0f);
    }
  }
  std::vector<std::uint8_t> out(4);
  for (int c = 0; c < 4; ++c) {
    // Colour lanes carry an extra factor of up to 255 from the alpha, which the constant, close to
    // 1/255, takes out again. Adding 0.5 before the cast rounds to nearest: a 255 sample with
    // alpha 128 and weight 0.5 sums to 16320, scales to about 64 and is stored as 64.
    const float scaled = (c < 3 ? lanes[c] * 0.003921568859368563f : lanes[c]) + 0.5f;
    out[static_cast<std::size_t>(c)] =
        static_cast<std::uint8_t>(std::clamp(static_cast<int>(scaled), 0, 255));
  }
  return out;
}

TEST(FrameBlend, RowsAgreeWithTheModelAtEveryAlignmentAndThePlainPathWithinOne) {
  std::mt19937 random(7);
  // 37 is 9 x 4 + 1, so a row does not divide into groups of two or four pixels and a remainder
  // has to be handled.
  constexpr int kWidth = 37;
  for (int count : {1, 2, 3, 10}) {
    std::vector<std::vector<std::uint8_t>> sources(static_cast<std::size_t>(count),
                                                   std::vector<std::uint8_t>(kWidth * 4));
    std::vector<const std::uint8_t*> rows;
    for (auto& s : sources) {
      for (auto& b : s) b = static_cast<std::uint8_t>(random());
      rows.push_back(s.data());
    }
    std::vector<double> weights(static_cast<std::size_t>(count));
    double total = 0;
    // Each weight is drawn from 1 to 100 and summed in the same step, so the total is above zero
    // and the division leaves weights that add up to one.
    for (auto& w : weights) total += (w = 1.0 + random() % 100);
    for (auto& w : weights) w /= total;
    std::vector<std::uint8_t> expected;
    for (int x = 0; x < kWidth; ++x) {
      std::vector<const std::uint8_t*> pixel;
      for (auto* r : rows) pixel.push_back(r + x * 4);
      const auto p = ModelPixel(pixel, weights);
      expected.insert(expected.end(), p.begin(), p.end());
    }
    // Sixteen spare bytes let the row start up to 12 bytes past the aligned address: 12 + 148 is
    // 160, within the 164 available. Steps of 4 cover each position a whole pixel can take against
    // a 16-byte boundary.
    alignas(16) std::uint8_t buffer[kWidth * 4 + 16];
    for (int offset : {0, 4, 8, 12}) {
      QV::BlendRow8u(rows.data(), weights.data(), count, buffer + offset, kWidth, true);
      EXPECT_EQ(std::memcmp(buffer + offset, expected.data(), expected.size()), 0) << count << " @" << offset;
    }
    QV::BlendRow8u(rows.data(), weights.data(), count, buffer, kWidth, false);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(buffer[i], expected[i], 1) << count << " " << i;
  }
}

// The float path exactly; the integer one may land one level off on a
// rounding boundary.
void ExpectPixel(const std::uint8_t* got, const std::uint8_t (&want)[4], int simd) {
  for (int c = 0; c < 4; ++c) {
    if (simd) {
      EXPECT_EQ(got[c], want[c]) << c;
    } else {
      EXPECT_NEAR(got[c], want[c], 1) << c;
    }
  }
}

TEST(FrameBlend, IdentityTransparencyAndHalves) {
  for (int simd : {1, 0}) {
    KWB::SetProcessorSupportsSSE2ForTesting(simd);
    const std::uint8_t opaque[4] = {10, 200, 255, 255};
    const std::uint8_t other[4] = {21, 100, 0, 255};
    const std::uint8_t clear[4] = {255, 255, 255, 0};
    YW::VideoFrameRef a = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 4);
    YW::VideoFrameRef b = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 4);
    YW::VideoFrameRef c = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 4);
    YW::VideoFrameRef out = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 4);
    Fill(a, opaque);
    Fill(b, other);
    Fill(c, clear);
    const YW::VideoFrameRef one[] = {a};
    const double full[] = {1.0};
    ASSERT_TRUE(QV::BlendFrames(one, full, 1, out, false, false));
    EXPECT_EQ(std::memcmp(Row(out, 3), opaque, 4), 0) << simd;
    // Half of a transparent source: only alpha halves, no colour enters.
    const YW::VideoFrameRef withClear[] = {a, c};
    const double halves[] = {0.5, 0.5};
    ASSERT_TRUE(QV::BlendFrames(withClear, halves, 2, out, false, false));
    // The opaque source gives 10, 200 and 255 at half weight: 5, 100 and 127.5, which rounds to
    // 128. The clear source's white is multiplied by its zero alpha and adds nothing.
    const std::uint8_t halfOpaque[4] = {5, 100, 128, 128};
    ExpectPixel(Row(out, 0), halfOpaque, simd);
    const YW::VideoFrameRef two[] = {a, b};
    ASSERT_TRUE(QV::BlendFrames(two, halves, 2, out, false, false));
    const std::uint8_t average[4] = {16, 150, 128, 255};  // 15.5 rounds up
    ExpectPixel(Row(out, 1), average, simd);
  }
  KWB::SetProcessorSupportsSSE2ForTesting(-1);
}

TEST(FrameBlend, CommonRegionFieldsAndRefusals) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  // A pixel that no blend of the white sources gives, so untouched places can be told from written
  // ones.
  const std::uint8_t mark[4] = {1, 2, 3, 4};
  YW::VideoFrameRef small = MakeFrame(kPixelFormat_BGRA_4444_8u, 3, 2);
  YW::VideoFrameRef big = MakeFrame(kPixelFormat_BGRA_4444_8u, 6, 7);
  YW::VideoFrameRef out = MakeFrame(kPixelFormat_BGRA_4444_8u, 5, 7);
  Fill(small, white);
  Fill(big, white);
  Fill(out, mark);
  const YW::VideoFrameRef both[] = {small, big};
  const double halves[] = {0.5, 0.5};
  ASSERT_TRUE(QV::BlendFrames(both, halves, 2, out, false, false));
  // The common region is 3 x 2, the smallest of each dimension. Column 2 of row 1 is its last
  // pixel, column 3 the first to its right and row 2 the first below it.
  EXPECT_EQ(std::memcmp(Row(out, 1) + 2 * 4, white, 4), 0);
  EXPECT_EQ(std::memcmp(Row(out, 1) + 3 * 4, mark, 4), 0) << "outside the smallest width";
  EXPECT_EQ(std::memcmp(Row(out, 2), mark, 4), 0) << "below the smallest height";

  // Second field of a 7-line frame from 7-line sources: lines 1, 3 and 5.
  Fill(out, mark);
  const YW::VideoFrameRef tall[] = {big};
  const double full[] = {1.0};
  ASSERT_TRUE(QV::BlendFrames(tall, full, 1, out, true, true));
  for (int y = 0; y < 7; ++y) {
    const bool written = y == 1 || y == 3 || y == 5;
    EXPECT_EQ(std::memcmp(Row(out, y), written ? white : mark, 4), 0) << y;
  }

  // Refused, nothing written: a format the kernels lack, a source of another
  // format (its rows are shorter or longer), counts outside 1 to 10.
  YW::VideoFrameRef floatOut = MakeFrame(kPixelFormat_BGRA_4444_32f, 3, 2);
  const YW::VideoFrameRef floatIn[] = {MakeFrame(kPixelFormat_BGRA_4444_32f, 3, 2)};
  EXPECT_FALSE(QV::BlendFrames(floatIn, full, 1, floatOut, false, false));
  Fill(out, mark);
  const YW::VideoFrameRef wide[] = {MakeFrame(kPixelFormat_BGRA_4444_16u, 6, 7)};
  EXPECT_FALSE(QV::BlendFrames(wide, full, 1, out, false, false));
  const YW::VideoFrameRef narrow[] = {small};
  YW::VideoFrameRef out16 = MakeFrame(kPixelFormat_BGRA_4444_16u, 3, 2);
  EXPECT_FALSE(QV::BlendFrames(narrow, full, 1, out16, false, false));
  EXPECT_FALSE(QV::BlendFrames(narrow, full, 0, out, false, false));
  std::vector<YW::VideoFrameRef> eleven(11, small);
  std::vector<double> w(11, 1.0 / 11);
  EXPECT_FALSE(QV::BlendFrames(eleven.data(), w.data(), 11, out, false, false));
  EXPECT_EQ(std::memcmp(Row(out, 0), mark, 4), 0);
  const YW::VideoFrameRef empty[] = {YW::VideoFrameRef()};
  // An empty reference raises an exception, unlike the refusals above, which return false.
  EXPECT_THROW(QV::BlendFrames(empty, full, 1, out, false, false), KWB::NullInterfaceException);
}

TEST(FrameBlend, SixteenAndThirtyTwoBitKernels) {
  YW::VideoFrameRef a = MakeFrame(kPixelFormat_BGRA_4444_16u, 2, 2);
  YW::VideoFrameRef b = MakeFrame(kPixelFormat_BGRA_4444_16u, 2, 2);
  YW::VideoFrameRef out = MakeFrame(kPixelFormat_BGRA_4444_16u, 2, 2);
  auto set16 = [](const YW::VideoFrameRef& f, std::uint16_t c0, std::uint16_t alpha) {
    for (int y = 0; y < 2; ++y) {
      auto* p = reinterpret_cast<std::uint16_t*>(Row(f, y));
      for (int x = 0; x < 2; ++x) {
        p[x * 4] = c0;
        p[x * 4 + 1] = 65535;
        p[x * 4 + 2] = 0;
        p[x * 4 + 3] = alpha;
      }
    }
  };
  set16(a, 65535, 65535);
  set16(b, 1000, 65535);
  const YW::VideoFrameRef one[] = {a};
  const double full[] = {1.0};
  ASSERT_TRUE(QV::BlendFrames(one, full, 1, out, false, false));
  const auto* p = reinterpret_cast<const std::uint16_t*>(Row(out, 1));
  EXPECT_EQ(p[0], 65535);
  EXPECT_EQ(p[1], 65535);
  EXPECT_EQ(p[3], 65535);
  const YW::VideoFrameRef two[] = {a, b};
  const double halves[] = {0.5, 0.5};
  ASSERT_TRUE(QV::BlendFrames(two, halves, 2, out, false, false));
  EXPECT_EQ(p[3], 65535) << "two opaque halves stay opaque";
  // The exact mean is 33267.5 and the integer division gives 33267, so the tolerance accepts
  // either rounding.
  EXPECT_NEAR(p[0], (65535 + 1000) / 2, 1);

  YW::VideoFrameRef f = MakeFrame(kPixelFormat_VUYA_4444_32f, 1, 1);
  YW::VideoFrameRef fo = MakeFrame(kPixelFormat_VUYA_4444_32f, 1, 1);
  auto* fp = reinterpret_cast<float*>(Row(f, 0));
  // Two values lie outside 0 to 1, and all four have exact binary forms, so the 16 bytes can be
  // compared directly.
  fp[0] = 0.25f;
  fp[1] = -0.5f;
  fp[2] = 1.5f;
  fp[3] = 1.0f;
  const YW::VideoFrameRef fone[] = {f};
  ASSERT_TRUE(QV::BlendFrames(fone, full, 1, fo, false, false));
  EXPECT_EQ(std::memcmp(Row(fo, 0), fp, 16), 0) << "no clamping, no scaling";
}

}  // namespace
