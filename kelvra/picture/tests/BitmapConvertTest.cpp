/*
 * Checks bitmap_t::ConvertFormat by comparing its pictures with what the row converters give for
 * the same rows, or with values worked out from the painted pattern. Each conversion test fills a
 * source, keeps a copy or a formula for it, converts the record in place and then compares row by
 * row. The tests also pin down who owns the resulting block, which decides whether the test must
 * free it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "picture/Bitmap.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace {

using qd::bitmap::bitmap_t;
namespace fmt = qd::bitmap::fmt;

bitmap_t MakeYuy2(std::uint32_t width, std::uint32_t height) {
  bitmap_t b;
  b.width = width;
  b.height = height;
  b.fourcc = fmt::YUY2;
  b.bytesPerPixel = qd::bitmap::BytesPerPixel(fmt::YUY2);
  b.SetStride(16);
  EXPECT_TRUE(b.Allocate());
  // Bytes run from 16 to 215 and each row is shifted by 13 from the one above, so a row taken from
  // the wrong place shows up: byte 0 is 16 in row 0 and 29 in row 1.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < b.PlaneRowBytes(0); ++x)
      b.planes[0][y * b.rowBytes[0] + x] = static_cast<std::uint8_t>(16 + (x * 7 + y * 13) % 200);
  return b;
}

TEST(BitmapConvert, RelabelsEmptyAndSameCodeWithoutTouchingMemory) {
  bitmap_t empty;
  EXPECT_TRUE(empty.ConvertFormat(fmt::YUY2));
  EXPECT_EQ(empty.fourcc, fmt::YUY2);
  bitmap_t b = MakeYuy2(32, 4);
  std::uint8_t* before = b.planes[0];
  EXPECT_TRUE(b.ConvertFormat(fmt::YUY2));
  EXPECT_EQ(b.planes[0], before);
  // An unknown code must fail and leave the old label, so that it still describes the pixels.
  EXPECT_FALSE(b.ConvertFormat(qd::bitmap::FourCC("ZZZZ")));
  EXPECT_EQ(b.fourcc, fmt::YUY2);
}

// Widening to 32-bit RGB: every row equals the row converter's own output,
// the block is the caller's and the result is top-down.
TEST(BitmapConvert, WideningMatchesTheRowConverterRowByRow) {
  for (bool bottomUp : {false, true}) {
    bitmap_t b = MakeYuy2(40, 6);
    // The copy has its own block and is taken before the flag is set, so it still holds the source
    // rows in storage order after b is converted. For the bottom-up case, picture row 0 is then
    // stored row 5.
    bitmap_t original = b;
    if (bottomUp) b.flags |= bitmap_t::kBottomUp;
    ASSERT_TRUE(b.ConvertFormat(21));
    EXPECT_EQ(b.fourcc, 21u);
    EXPECT_EQ(b.bytesPerPixel, 4);
    EXPECT_FALSE(b.Owned()) << "a widened picture's block belongs to the caller";
    EXPECT_EQ(b.flags & bitmap_t::kBottomUp, 0);
    const qd::bitmap::RowConverter row = qd::bitmap::GetRowConverter(21, fmt::YUY2);
    std::vector<std::uint8_t> want(40 * 4);
    for (std::uint32_t y = 0; y < 6; ++y) {
      const std::uint32_t storedRow = bottomUp ? 5 - y : y;
      // The whole row goes through in one call, as in the conversion, because blocks of sixteen
      // pixels round differently from single pairs.
      row(want.data(), original.planes[0] + storedRow * original.rowBytes[0], 40);
      EXPECT_EQ(std::memcmp(b.planes[0] + y * b.rowBytes[0], want.data(), want.size()), 0) << "row " << y;
    }
    // The record does not own the widened block, so its destructor will not release it.
    qd::AlignedFree(b.planes[0]);
  }
}

// A conversion that keeps the pixel size but whose padded stride outgrows
// unpadded rows is not done in place (it would overwrite rows not yet read);
// the result is still right and the record owns the new block.
TEST(BitmapConvert, ConversionWithAWiderStrideStaysCorrect) {
  bitmap_t b;
  b.width = 22;
  b.height = 5;
  b.fourcc = fmt::UYVY;
  b.bytesPerPixel = 2;
  b.rowBytes[0] = 44;  // unpadded rows
  ASSERT_TRUE(b.Allocate());
  // As 31 is odd, the 220 bytes all differ modulo 256, and a pixel read after being overwritten
  // cannot match by chance.
  for (std::uint32_t i = 0; i < 44 * 5; ++i) b.planes[0][i] = static_cast<std::uint8_t>(i * 31);
  bitmap_t original = b;
  ASSERT_TRUE(b.ConvertFormat(fmt::YUY2));
  EXPECT_TRUE(b.Owned());
  EXPECT_EQ(b.rowBytes[0], 48);
  const qd::bitmap::RowConverter row = qd::bitmap::GetRowConverter(fmt::YUY2, fmt::UYVY);
  std::vector<std::uint8_t> want(44);
  for (std::uint32_t y = 0; y < 5; ++y) {
    row(want.data(), original.planes[0] + y * 44, 22);
    EXPECT_EQ(std::memcmp(b.planes[0] + y * b.rowBytes[0], want.data(), 44), 0) << "row " << y;
  }
}

// A 4:2:0 planar picture becomes packed 4:2:2 with each chroma row serving
// two picture rows; the block belongs to the caller.
TEST(BitmapConvert, PlanarSourceSharesChromaRowsBetweenPairsOfRows) {
  bitmap_t b;
  b.width = 16;
  b.height = 4;
  b.fourcc = fmt::QD40;
  b.bytesPerPixel = qd::bitmap::BytesPerPixel(fmt::QD40);
  b.SetStride(16);
  ASSERT_TRUE(b.Allocate());
  // Luma stays within 16 to 79, U within 100 to 117 and V within 200 to 217, so mixed-up planes
  // cannot pass. Picture row 3, pixels 6 and 7, must give lumas 70 and 71 with U 113 and V 213
  // from chroma row 1.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      b.planes[0][y * b.rowBytes[0] + x] = static_cast<std::uint8_t>(16 + y * 16 + x);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      b.planes[1][y * b.rowBytes[1] + x] = static_cast<std::uint8_t>(100 + y * 10 + x);
      b.planes[2][y * b.rowBytes[2] + x] = static_cast<std::uint8_t>(200 + y * 10 + x);
    }
  ASSERT_TRUE(b.ConvertFormat(fmt::YUY2));
  EXPECT_FALSE(b.Owned());
  for (std::uint32_t y = 0; y < 4; ++y) {
    const std::uint8_t* row = b.planes[0] + y * b.rowBytes[0];
    for (std::uint32_t x = 0; x < 16; x += 2) {
      const std::uint8_t expectY0 = static_cast<std::uint8_t>(16 + y * 16 + x);
      const std::uint8_t expectY1 = static_cast<std::uint8_t>(expectY0 + 1);
      const std::uint8_t u = static_cast<std::uint8_t>(100 + (y / 2) * 10 + x / 2);
      const std::uint8_t v = static_cast<std::uint8_t>(200 + (y / 2) * 10 + x / 2);
      EXPECT_EQ(row[2 * x], expectY0);
      EXPECT_EQ(row[2 * x + 2], expectY1);
      EXPECT_EQ(row[2 * x + 1], u) << y << " " << x;
      EXPECT_EQ(row[2 * x + 3], v) << y << " " << x;
    }
  }
  qd::AlignedFree(b.planes[0]);
}

}  // namespace
