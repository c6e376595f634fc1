/*
 * Pins down how a source's pixel format is chosen for a wanted one. A table of pairs checks
 * `FormatCanFeed`, and the second test checks the calls that work on whole lists, whose picks
 * follow the same feeding rule.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framesmith/Inc/SourceFormatMatching.h"

namespace {

using namespace yulmediatypes;

// The made-up formats share one code, so only their property bits can decide a result.
constexpr std::uint32_t kCode = MakeFourCC('T', 'E', 'S', 'T');
constexpr PixelFormat kFull8{kCode, 0};
constexpr PixelFormat kFull16{kCode, 2 << 1};
constexpr PixelFormat kFull32{kCode, (5 << 1) | 0x10};
constexpr PixelFormat kPacked8{kCode, 0x600};
constexpr PixelFormat kPacked16{kCode, (2 << 1) | 0x200};
constexpr PixelFormat kPacked32{kCode, (5 << 1) | 0x10 | 0x600};
// Differs from `kFull8` in the lowest bit alone.
constexpr PixelFormat kFull8NoAlpha{kCode, 1};
constexpr PixelFormat kOther{kCode, 3 << 1};

TEST(SourceFormatMatching, WhichFormatsFeedWhich) {
  struct Case {
    PixelFormat candidate, target;
    bool feeds;
  };
  // In these pairs no format feeds itself, none feeds a shallower one, and a packed target takes
  // nothing.
  const Case cases[] = {
      {kFull8, kFull8, false},
      {kPacked8, kFull8, true},
      {kFull8, kFull16, true},
      {kFull8, kFull32, true},
      {kFull16, kFull16, false},
      {kFull16, kFull32, true},
      {kFull16, kFull8, false},
      {kPacked16, kFull16, true},
      {kPacked16, kFull8, false},
      {kPacked32, kFull32, true},
      {kPacked32, kFull16, false},
      {kPacked8, kOther, true},
      {kFull8, kPacked8, false},
      {kPacked8, kPacked16, false},
      {kFull32, kPacked32, false},
      // The alpha bit must agree, except into full float.
      {kFull8NoAlpha, kFull16, false},
      {kFull8NoAlpha, kFull32, true},
      {kOther, kFull16, false},
  };
  for (const Case& c : cases) {
    // A failure prints the properties in decimal: 1536 -> 4 is `kPacked8` into `kFull16`, and 26
    // is `kFull32`.
    EXPECT_EQ(QV::FormatCanFeed(c.candidate, c.target), c.feeds)
        << c.candidate.properties << " -> " << c.target.properties;
  }
}

TEST(SourceFormatMatching, BestCandidateDeliveryAndFallback) {
  // The first that feeds, unless a 16-bit one of the same layout follows.
  EXPECT_EQ(
      QV::BestSourceFormat(kPixelFormat_BGRA_4444_32f, {kPixelFormat_BGRA_4444_8u, kPixelFormat_VUYA_4444_8u,
                                                        kPixelFormat_BGRA_4444_16u}),
      kPixelFormat_BGRA_4444_16u);
  // The 16-bit format has another layout than the VUYA one, so the first that feeds stays chosen.
  EXPECT_EQ(QV::BestSourceFormat(kPixelFormat_BGRA_4444_32f,
                                 {kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_16u}),
            kPixelFormat_VUYA_4444_8u);
  // A format does not feed itself and 16 bits do not feed 8, so nothing is left.
  EXPECT_EQ(QV::BestSourceFormat(kFull8, {kFull8, kFull16}), kPixelFormat_Invalid);

  EXPECT_TRUE(QV::SourceCanDeliver(kPixelFormat_BGRA_4444_16u, {}));
  EXPECT_TRUE(QV::SourceCanDeliver(kPixelFormat_VUYA_4444_8u, {kPixelFormat_V210_422_10u_709}));
  EXPECT_FALSE(QV::SourceCanDeliver(kPixelFormat_VUYA_4444_8u, {kPixelFormat_VUYA_4444_8u}));
  EXPECT_FALSE(QV::SourceCanDeliver(kPixelFormat_ARGB_4444_8u, {kPixelFormat_V210_422_10u_601}));

  // A format that feeds wins even when listed second; if none feeds, the first in the list is
  // taken, and an empty list gives Invalid.
  EXPECT_EQ(QV::SourceFormatFor(kFull16, {kFull32, kFull8}), kFull8);
  EXPECT_EQ(QV::SourceFormatFor(kFull8, {kFull32, kFull16}), kFull32);
  EXPECT_EQ(QV::SourceFormatFor(kFull8, {}), kPixelFormat_Invalid);
}

}  // namespace
