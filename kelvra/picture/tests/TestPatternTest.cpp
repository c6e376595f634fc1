/*
 * Paints the numbered test patterns into bitmaps and compares selected bytes with fixed levels.
 * The full-size checks go through Pattern, which returns a painted bitmap of 720 by 480 by
 * default, and read it back with Word, Luma or Rgb, depending on whether the pattern is packed YUV
 * or 24-bit. The edge cases build a bitmap by hand, in the order size, format, stride, memory, and
 * then call a painter directly. The expected numbers depend on the sizes used, because bar, band
 * and step borders are fractions of the width and height.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "picture/PatternPainters.h"
#include "picture/PixelFormat.h"
#include "picture/TestPattern.h"

namespace {

using namespace qd::bitmap;

// Only the size is set here; the format, stride and pixel memory that the tests read come from
// MakePatternBitmap.
bitmap_t Pattern(std::uint32_t code, std::uint32_t width = 720, std::uint32_t height = 480) {
  bitmap_t b;
  b.width = width;
  b.height = height;
  MakePatternBitmap(b, code);
  return b;
}

// A 4-byte word holds two neighbouring pixels of packed YUV, so word w covers pixels 2w and 2w +
// 1, and a 720-pixel row has words 0 to 359. The memcpy puts no demand on alignment. Nothing
// checks the range.
std::uint32_t Word(const bitmap_t& b, std::uint32_t word, std::uint32_t row) {
  std::uint32_t v;
  std::memcpy(&v, b.planes[0] + static_cast<std::size_t>(row) * b.rowBytes[0] + 4 * word, 4);
  return v;
}

// Luma sits in the even bytes of a row and chroma in the odd ones, so this fits the 2-byte
// formats; 24-bit pictures need Rgb.
std::uint8_t Luma(const bitmap_t& b, std::uint32_t x, std::uint32_t row) {
  return b.planes[0][static_cast<std::size_t>(row) * b.rowBytes[0] + 2 * x];
}

// Bytes B, G, R of a 24-bit pixel.
std::vector<int> Rgb(const bitmap_t& b, std::uint32_t x, std::uint32_t row) {
  const std::uint8_t* p = b.planes[0] + static_cast<std::size_t>(row) * b.rowBytes[0] + 3 * x;
  // Widened to int, so that gtest prints the levels as numbers when a comparison fails.
  return {p[0], p[1], p[2]};
}

TEST(TestPattern, FormatsAndStridesOfTheFifteenPatterns) {
  // The index is the pattern code, so the order of this table matters.
  const std::uint32_t formats[15] = {20,        fmt::YUY2, fmt::YUY2, fmt::YUY2, fmt::U709,
                                     fmt::U709, fmt::YUY2, fmt::YUY2, fmt::YUY2, fmt::YUY2,
                                     20,        20,        20,        20,        20};
  for (std::uint32_t code = 0; code < 15; ++code) {
    const bitmap_t b = Pattern(code);
    EXPECT_EQ(b.fourcc, formats[code]) << code;
    EXPECT_EQ(b.bytesPerPixel, BytesPerPixel(formats[code])) << code;
    // Rows are padded to a multiple of 4 bytes. At 720 pixels the padding is nil: 3 bytes a pixel
    // give 2160 and 2 bytes give 1440.
    EXPECT_EQ(b.rowBytes[0], (b.bytesPerPixel * 720 + 3) & ~3) << code;
  }
  EXPECT_EQ(TestPatternFormat(15), 0u);

  bitmap_t none;
  none.width = 720, none.height = 480, none.fourcc = 7;
  PaintTestPattern(none, 2);
  EXPECT_EQ(none.fourcc, 7u) << "no pixel memory: untouched";
  // An unknown code on a bitmap that does have memory clears the format and the pixel size, unlike
  // the case above, where the 7 survives.
  bitmap_t b = Pattern(2);
  PaintTestPattern(b, 15);
  EXPECT_EQ(b.fourcc, 0u);
  EXPECT_EQ(b.bytesPerPixel, 0);
  // The 100 bytes are far below the 1440 a row needs. The new format is still recorded, but no
  // pixel is written: pattern 2 starts with luma 180 and pattern 8 with 16, so a stray write would
  // show.
  bitmap_t narrow = Pattern(2);
  narrow.rowBytes[0] = 100;
  const std::uint32_t before = Word(narrow, 0, 0);
  PaintTestPattern(narrow, 8);
  EXPECT_EQ(narrow.fourcc, fmt::YUY2);
  EXPECT_EQ(Word(narrow, 0, 0), before) << "rows too short: untouched";
}

TEST(TestPattern, ColourBarsAt720By480) {
  // Both sets share one layout and differ in levels. The zeros in bottom stand for the second and
  // fifth parts, which are split further and checked on their own.
  struct Set {
    std::uint32_t code;
    std::uint32_t top[7], bottom[6];
  } sets[] = {
      {2,
       {YuvWord(180, 128, 128), YuvWord(161, 44, 142), YuvWord(131, 156, 44), YuvWord(112, 72, 58),
        YuvWord(84, 184, 198), YuvWord(65, 100, 212), YuvWord(35, 212, 114)},
       {YuvWord(58, 182, 44), 0, YuvWord(58, 211, 182), YuvWord(16, 128, 128), 0, YuvWord(16, 128, 128)}},
      {5,
       {YuvWord(190, 128, 128), YuvWord(210, 16, 146), YuvWord(170, 166, 16), YuvWord(145, 54, 34),
        YuvWord(106, 202, 222), YuvWord(81, 90, 240), YuvWord(41, 240, 110)},
       {YuvWord(128, 182, 44), 0, YuvWord(128, 211, 182), YuvWord(16, 128, 128), 0, YuvWord(16, 128, 128)}},
  };
  const std::uint32_t black = YuvWord(16, 128, 128);
  // Exclusive bar ends in words: 360 * (i + 1) / 7 rounded down, so the second bar ends at 102
  // (102.86) and the bars are 51 or 52 words wide.
  const std::uint32_t barEnds[7] = {51, 102, 154, 205, 257, 308, 360};
  for (const Set& s : sets) {
    const bitmap_t b = Pattern(s.code);
    for (std::uint32_t i = 0; i < 7; ++i) {
      const std::uint32_t first = i == 0 ? 0 : barEnds[i - 1], last = barEnds[i] - 1;
      // Row 320 still belongs to the top band; the middle band starts at 321.
      for (std::uint32_t row : {0u, 320u}) {
        EXPECT_EQ(Word(b, first, row), s.top[i]) << s.code << " bar " << i;
        EXPECT_EQ(Word(b, last, row), s.top[i]) << s.code << " bar " << i;
      }
      // The middle band mirrors the top colours under the even bars and is black under the odd
      // ones: bar 0 shows top[6], bar 2 shows top[4].
      for (std::uint32_t row : {321u, 359u})
        EXPECT_EQ(Word(b, first, row), (i & 1) ? black : s.top[6 - i]) << s.code << " middle bar " << i;
    }
    // Bottom band from row 360: sixths of 60 words; the second and the fifth in thirds.
    const std::uint32_t second[3] = {YuvWord(245, 128, 128), YuvWord(235, 128, 128), YuvWord(225, 128, 128)};
    const std::uint32_t fifth[3] = {YuvWord(7, 128, 128), YuvWord(16, 128, 128), YuvWord(26, 128, 128)};
    for (std::uint32_t row : {360u, 479u}) {
      for (std::uint32_t part : {0u, 2u, 3u, 5u}) {
        EXPECT_EQ(Word(b, part * 60, row), s.bottom[part]);
        EXPECT_EQ(Word(b, part * 60 + 59, row), s.bottom[part]);
      }
      // Each third is 20 words wide, so the second part changes level at words 60, 80 and 100, and
      // the fifth at 240, 260 and 280.
      for (std::uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(Word(b, 60 + 20 * j, row), second[j]);
        EXPECT_EQ(Word(b, 60 + 20 * j + 19, row), second[j]);
        EXPECT_EQ(Word(b, 240 + 20 * j, row), fifth[j]);
      }
    }
  }
  // One row high: all bottom band; an odd width leaves the last pixel alone.
  bitmap_t thin;
  thin.width = 15, thin.height = 1, thin.fourcc = fmt::YUY2, thin.bytesPerPixel = 2;
  thin.SetStride(4);
  thin.Allocate(0);
  // The fill value makes untouched bytes visible. Fifteen pixels hold seven whole words, 28 bytes,
  // so bytes 28 and 29 are the odd last pixel.
  std::memset(thin.planes[0], 0xAB, thin.rowBytes[0]);
  PaintTestPattern(thin, 2);
  EXPECT_EQ(Word(thin, 0, 0), YuvWord(58, 182, 44));
  EXPECT_EQ(thin.planes[0][28], 0xAB);
  EXPECT_EQ(thin.planes[0][29], 0xAB);
}

TEST(TestPattern, RampsStepsAndSweep) {
  {  // 8: smooth ramp, 16 falling steps from row 160, 8 rising steps from row 320.
    // The bands are thirds of 480 rows, so rows 159, 160, 319 and 320 catch a border that is off
    // by one.
    const bitmap_t b = Pattern(8);
    EXPECT_EQ(Luma(b, 0, 0), 16);
    EXPECT_EQ(Luma(b, 719, 159), 235);
    EXPECT_EQ(Luma(b, 0, 160), 235);
    EXPECT_EQ(Luma(b, 719, 319), 16);
    EXPECT_EQ(Luma(b, 0, 320), 16);
    EXPECT_EQ(Luma(b, 719, 479), 235);
    EXPECT_EQ(b.planes[0][1], 128);
  }
  {  // Grey steps 16 to 235 in 10.
    bitmap_t b;
    b.width = 10, b.height = 1, b.fourcc = fmt::YUY2, b.bytesPerPixel = 2;
    b.SetStride(4);
    b.Allocate(0);
    PaintLumaSteps(b, 0, 1, 16, 235, 10);
    // Ten levels have nine gaps of 219 / 9 = 24.33, and fractions are dropped: 16 + 2 * 24.33 =
    // 64.67 gives 64. The last level lands exactly on 235.
    const int levels[10] = {16, 40, 64, 89, 113, 137, 162, 186, 210, 235};
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(Luma(b, x, 0), levels[x]);
    // A one-pixel ramp and a one-step ramp paint their first level.
    bitmap_t one;
    one.width = 1, one.height = 1, one.fourcc = 20, one.bytesPerPixel = 3;
    one.SetStride(4);
    one.Allocate(0);
    const std::uint8_t from[3] = {7, 8, 9}, to[3] = {200, 0, 100};
    PaintRGBRamp(0, 1, one, from, to);
    EXPECT_EQ(Rgb(one, 0, 0), (std::vector<int>{7, 8, 9}));
    // The end colours are swapped, so a call that painted nothing would leave 7, 8, 9 and fail.
    PaintRGBSteps(to, from, one, 0, 1, 1);
    EXPECT_EQ(Rgb(one, 0, 0), (std::vector<int>{200, 0, 100}));
    PaintLumaSteps(b, 0, 1, 50, 60, 1);
    EXPECT_EQ(Luma(b, 9, 0), 50);
  }
  {  // 9: every row the same, 123 at the left edge.
    const bitmap_t b = Pattern(9);
    EXPECT_EQ(Luma(b, 0, 0), 123);
    // 1440 bytes are the 720 visible pixels of one row.
    EXPECT_EQ(std::memcmp(b.planes[0], b.planes[0] + 300 * b.rowBytes[0], 1440), 0);
    EXPECT_EQ(Luma(b, 1, 0), 123);
  }
  {  // 10 to 12 and 13, 14 in bytes B, G, R.
    const bitmap_t red = Pattern(10);
    EXPECT_EQ(Rgb(red, 0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Rgb(red, 719, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Rgb(red, 0, 160), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Rgb(red, 719, 479), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Rgb(Pattern(12), 719, 0), (std::vector<int>{255, 0, 0}));
    const bitmap_t smooth = Pattern(13);
    EXPECT_EQ(Rgb(smooth, 0, 120), (std::vector<int>{0, 255, 0})) << "second quarter starts green";
    // The exact level is 255 - 255 * 359 / 719 = 127.7, and 128 is expected.
    EXPECT_EQ(Rgb(smooth, 359, 120), (std::vector<int>{0, 128, 0})) << "and darkens evenly";
    EXPECT_EQ(Rgb(smooth, 719, 239), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Rgb(smooth, 0, 360), (std::vector<int>{255, 255, 255}));
    const bitmap_t steps = Pattern(14);
    // Sixteen steps over 720 pixels are 45 wide, so pixel 44 ends the first. The drop per step is
    // 255 / 15 = 17, giving 238.
    EXPECT_EQ(Rgb(steps, 44, 120), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Rgb(steps, 45, 120), (std::vector<int>{0, 238, 0}));
    EXPECT_EQ(Rgb(steps, 719, 120), (std::vector<int>{0, 0, 0}));
  }
}

TEST(TestPattern, WheelsAndRadialFields) {
  const bitmap_t hue = Pattern(0);
  EXPECT_EQ(Rgb(hue, 360, 0), (std::vector<int>{255, 0, 0})) << "the top of the wheel";
  const bitmap_t wheel = Pattern(1);
  EXPECT_EQ(Luma(wheel, 360, 240), 235) << "full luma at the centre";
  EXPECT_EQ(Luma(wheel, 0, 0), 16) << "none outside the circle";
  // Pixel 360 is even and so starts a word, where U is byte 1 and V is byte 3. Straight up, U is
  // neutral and V is at its limit.
  EXPECT_EQ(wheel.planes[0][100 * wheel.rowBytes[0] + 2 * 360 + 1], 128) << "U straight above the centre";
  EXPECT_EQ(wheel.planes[0][100 * wheel.rowBytes[0] + 2 * 360 + 3], 255) << "V straight above the centre";
  EXPECT_EQ(wheel.planes[0][240 * wheel.rowBytes[0] + 2 * 600 + 1], 255) << "U to the right";
  const bitmap_t linear = Pattern(6), curved = Pattern(7);
  EXPECT_EQ(Luma(linear, 360, 240), 235);
  EXPECT_EQ(Luma(linear, 0, 0), 16);
  EXPECT_EQ(Luma(curved, 360, 240), 234);
  EXPECT_EQ(Luma(curved, 0, 0), 16);
  // Pixel 540 lies halfway from the centre to the right edge, so the linear field is midway
  // between 16 and 235: 125.5, expected as 126.
  EXPECT_EQ(Luma(linear, 540, 240), 126);
  EXPECT_EQ(Luma(curved, 540, 240), 188) << "the curve stays bright further out";
}

}  // namespace
