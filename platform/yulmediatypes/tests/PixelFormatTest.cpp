/*
 * Checks the pixel format table, the choice of a nearest format and the text shown for pixel
 * aspect ratios. The table test walks the rows and holds each one's property bits against its
 * other fields. The selection test runs rows of wishes, a current format, offers and a quality
 * through one call, so the rows together spell out the order of preference.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "yulmediatypes/PixelFormat.h"

namespace {

using namespace yulmediatypes;

TEST(PixelFormat, TableRowsAreDistinctAndCarryTheirProperties) {
  // A format is identified by its code together with its properties; two rows may share one of
  // them but not both.
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  for (const PixelFormatInfo& info : GetPixelFormatTable()) {
    SCOPED_TRACE(info.name);
    EXPECT_TRUE(seen.insert({info.format.fourCC, info.format.properties}).second) << "listed twice";
    // Compares addresses, so the lookup has to return this very row of the table and not merely an
    // equal one.
    EXPECT_EQ(FindPixelFormatInfo(info.format), &info);
    const std::uint32_t p = info.format.properties;
    const bool packed = (p & kPixelFormatProperty_LayoutMask) != 0;
    // Formats without an alpha sample say so in bit 0 and in the alpha field.
    EXPECT_EQ((p & kPixelFormatProperty_NoAlpha) != 0, (p & kPixelFormatProperty_AlphaMask) == 0);
    // Shared chroma never comes in rows of whole pixels.
    EXPECT_EQ(packed, (p & kPixelFormatProperty_PackingMask) != 0);
    const std::uint32_t sample = p & kPixelFormatProperty_SampleMask;
    // Only 8 and 32 bits are tied to a sample class here; rows of other depths pass without this
    // check.
    if (info.bitsPerSample == 8) {
      EXPECT_EQ(sample, kPixelFormatProperty_Sample8u);
    }
    if (info.bitsPerSample == 32) {
      EXPECT_EQ(sample, kPixelFormatProperty_Sample32f);
      EXPECT_NE(p & kPixelFormatProperty_Float, 0u);
    }
    EXPECT_FALSE(info.rgb && (p & kPixelFormatProperty_Rec709)) << "709 is a YUV matrix";
  }
  // Neither Any nor Invalid has a row, so the lookup returns null for them and its callers must be
  // ready for that, as Select4444PixelFormat is when it treats an unknown format as RGB.
  EXPECT_EQ(FindPixelFormatInfo(kPixelFormat_Any), nullptr);
  EXPECT_EQ(FindPixelFormatInfo(kPixelFormat_Invalid), nullptr);
  EXPECT_NE(kPixelFormat_Any, kPixelFormat_Invalid);
  // Bit 0 and both layout bits on the half-width 4:2:2 formats, whose packing
  // class is 9 or 10.
  for (const PixelFormat& f : {kPixelFormat_YUY2_422_8u_601, kPixelFormat_UYVY_422_8u_709}) {
    // 0x601 is bit 0 plus bits 9 and 10. The packing class sits in bits 13 to 16, which is why the
    // mask 0x1E000 is shifted down by 13.
    EXPECT_EQ(f.properties & 0x601u, 0x601u);
    const std::uint32_t packing = (f.properties & 0x1E000u) >> 13;
    EXPECT_TRUE(packing == 9 || packing == 10);
  }
  // The code holds its letters from the lowest byte up: 0x42, 0x47, 0x52, 0x41 are B, G, R, A.
  EXPECT_EQ(kPixelFormat_BGRA_4444_8u.fourCC, 0x41524742u);
}

// A current format that is both wanted and offered wins outright. Otherwise the choice falls to a
// wish or an offer near the current format or the first wish, and the quality settles what counts
// as near.
TEST(PixelFormat, SelectNearest) {
  const PixelFormat bgra8 = kPixelFormat_BGRA_4444_8u, bgra16 = kPixelFormat_BGRA_4444_16u,
                    bgra32 = kPixelFormat_BGRA_4444_32f, vuya8 = kPixelFormat_VUYA_4444_8u,
                    vuya709 = kPixelFormat_VUYA_4444_8u_709, vuya32 = kPixelFormat_VUYA_4444_32f,
                    yuy2 = kPixelFormat_YUY2_422_8u_601, any = kPixelFormat_Any, none = kPixelFormat_Invalid;
  struct Case {
    const char* what;
    std::vector<PixelFormat> wishes;
    PixelFormat current;
    // An empty list rules nothing out: the current format may stay under Any, and a wish may be
    // taken as it is. Several rows use a list holding just the invalid format, where the wish
    // nearest the current one is expected.
    std::vector<PixelFormat> offers;
    RenderQuality quality;
    // Set in one row, where the caller converts by itself: the 16-bit wish comes back although
    // only an 8-bit format is offered.
    bool always;
    PixelFormat expected;
  };
  // Some rows differ mainly in quality. From 16-bit BGRA with 8-bit and float BGRA wished for,
  // full quality goes up to float and reduced quality goes down to 8 bits. For a float VUYA wish,
  // reduced quality keeps YUV with YUY2 while full quality takes float BGRA; the expected offer
  // stands second in both rows, so taking the first offer would fail.
  const Case cases[] = {
      {"current wanted and offered stays",
       {bgra8, vuya8},
       vuya8,
       {bgra8, vuya8},
       kRenderQuality_Full,
       false,
       vuya8},
      {"current under Any stays", {any}, yuy2, {}, kRenderQuality_Full, false, yuy2},
      {"current not offered moves to the wish offered",
       {bgra8, vuya8},
       vuya8,
       {bgra8},
       kRenderQuality_Full,
       false,
       bgra8},
      {"first wish offered without a current",
       {vuya8, bgra8},
       none,
       {bgra8, vuya8},
       kRenderQuality_Full,
       false,
       vuya8},
      {"wish nearest the current", {vuya32, bgra8}, bgra16, {}, kRenderQuality_Full, false, bgra8},
      {"stream's format nearest the request",
       {vuya8, bgra16, bgra32},
       bgra8,
       {none},
       kRenderQuality_Reduced,
       false,
       bgra16},
      {"stream's format nearest, full quality keeps depth",
       {vuya8, bgra8, bgra32},
       bgra16,
       {none},
       kRenderQuality_Full,
       false,
       bgra32},
      {"stream's format nearest, reduced quality saves time",
       {vuya8, bgra8, bgra32},
       bgra16,
       {none},
       kRenderQuality_Reduced,
       false,
       bgra8},
      {"Any wanted takes the offer nearest the current",
       {any},
       vuya709,
       {bgra8, vuya8},
       kRenderQuality_Full,
       false,
       vuya8},
      {"Any wanted without a current takes the first offer",
       {any},
       none,
       {yuy2, bgra8},
       kRenderQuality_Full,
       false,
       yuy2},
      {"unoffered wish when the caller converts", {bgra16}, none, {vuya8}, kRenderQuality_Full, true, bgra16},
      {"offer nearest the first wish",
       {vuya709, bgra8},
       none,
       {bgra32, vuya8},
       kRenderQuality_Full,
       false,
       vuya8},
      {"offer nearest a YUV wish, reduced quality keeps YUV",
       {vuya32},
       none,
       {bgra32, yuy2},
       kRenderQuality_Reduced,
       false,
       yuy2},
      {"offer nearest a YUV wish, full quality keeps depth and alpha",
       {vuya32},
       none,
       {yuy2, bgra32},
       kRenderQuality_Full,
       false,
       bgra32},
      {"no wish at all is Any", {}, none, {bgra8}, kRenderQuality_Full, false, bgra8},
      {"nothing to choose from", {any}, none, {}, kRenderQuality_Full, false, none},
      {"only invalid wishes", {none}, none, {bgra8}, kRenderQuality_Full, false, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelFormat got = SelectNearestPixelFormat(c.wishes, c.current, c.offers, c.quality, c.always);
    EXPECT_EQ(got, c.expected) << std::hex << got.fourCC << " " << got.properties;
  }
}

// Ratios show at most four decimals, rounded, with trailing zeros dropped but one decimal kept:
// 1/8 is 0.125 and 2/1 is 2.0. 99999/100000 rounds to 1.0000 and so shows as 1.0. Any, unknown and
// negative ratios give an empty text.
TEST(PixelAspectRatio, DisplayStrings) {
  struct Case {
    PixelAspectRatio ratio;
    const char16_t* text;
  };
  const Case cases[] = {
      {kPixelAspectRatio_Square, u"1.0"},
      {kPixelAspectRatio_DVNTSC, u"0.9091"},
      {kPixelAspectRatio_DVNTSCWide, u"1.2121"},
      {kPixelAspectRatio_DVPAL, u"1.0926"},
      {kPixelAspectRatio_DVPALWide, u"1.4568"},
      {kPixelAspectRatio_DVCProHD, u"1.5"},
      {kPixelAspectRatio_HDAnamorphic1080, u"1.3333"},
      {{2, 1}, u"2.0"},
      {{1, 8}, u"0.125"},
      {{99999, 100000}, u"1.0"},
      {kPixelAspectRatio_Any, u""},
      {kPixelAspectRatio_Unknown, u""},
      {{-4, 3}, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ratio.GetDisplayString(), c.text) << c.ratio.numerator << "/" << c.ratio.denominator;
  // Both show as empty text, so only the comparison can tell them apart.
  EXPECT_NE(kPixelAspectRatio_Unknown, kPixelAspectRatio_Any);
}

}  // namespace
