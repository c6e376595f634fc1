/*
 * Checks the bitmap record itself: strides, plane placement, copying, ownership of pixel memory
 * and rectangle filling. Make builds an allocated picture, Paint fills it with a pattern that
 * depends on plane, row and column, and ExpectSamePicture compares two records as they are seen.
 * All three go through the same idea of a picture row, so records with different row order or
 * padding can still count as equal. Several tests then look at raw addresses to tell a copy from
 * shared memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picture/Bitmap.h"

namespace {

using qd::bitmap::bitmap_t;
using qd::bitmap::BytesPerPixel;
using qd::bitmap::FourCC;

bitmap_t Make(std::uint32_t code, std::uint32_t w, std::uint32_t h, std::uint32_t align = 16) {
  bitmap_t b;
  b.fourcc = code;
  b.width = w;
  b.height = h;
  b.bytesPerPixel = BytesPerPixel(code);
  // The stride depends on format, width and pixel size, and the block size on the stride, so this
  // order has to stay.
  b.SetStride(align);
  EXPECT_TRUE(b.Allocate(0));
  return b;
}

// Byte of plane p at (row, column) of the picture as seen from the top.
std::uint8_t& At(const bitmap_t& b, int p, std::uint32_t row, std::size_t col) {
  // The row is mirrored within its own plane: in a bottom-up QD40 picture of 16 rows, top row 0 is
  // stored row 15 for luma but row 7 for chroma.
  const std::uint32_t stored = (b.flags & bitmap_t::kBottomUp) ? b.PlaneRows(p) - 1 - row : row;
  return b.planes[p][static_cast<std::size_t>(stored) * b.rowBytes[p] + col];
}

// Paints through At, so the pattern follows the picture and not the storage order, and padding
// bytes are left alone.
void Paint(const bitmap_t& b) {
  for (int p = 0; p < b.PlaneCount(); ++p)
    for (std::uint32_t r = 0; r < b.PlaneRows(p); ++r)
      for (std::size_t c = 0; c < b.PlaneRowBytes(p); ++c)
        At(b, p, r, c) = static_cast<std::uint8_t>(r * 7 + c * 3 + p * 50);
}

void ExpectSamePicture(const bitmap_t& a, const bitmap_t& b) {
  // A failed ASSERT leaves just this helper, and the calling test goes on. Checking the plane
  // count first keeps the loops from reading a plane that one record lacks.
  ASSERT_EQ(a.PlaneCount(), b.PlaneCount());
  for (int p = 0; p < a.PlaneCount(); ++p)
    for (std::uint32_t r = 0; r < a.PlaneRows(p); ++r)
      for (std::size_t c = 0; c < a.PlaneRowBytes(p); ++c)
        ASSERT_EQ(At(a, p, r, c), At(b, p, r, c)) << "plane " << p << " row " << r << " col " << c;
}

TEST(BitmapTest, FreshRecordIsEmptyAndFreeingItDoesNothing) {
  bitmap_t b;
  EXPECT_EQ(b.bytesPerPixel, 0);
  EXPECT_EQ(b.flags, 1);
  EXPECT_FLOAT_EQ(b.displayAspect, 1.0f);
  EXPECT_FALSE(b.HasPixels());
  b.Free();
  EXPECT_EQ(b.flags, 1);
  EXPECT_FALSE(b.HasPixels());
}

TEST(BitmapTest, StridesFollowFormatAndAlignment) {
  struct Case {
    const char* code;
    std::uint32_t width, align;
    std::int32_t stride0, chroma;
  } cases[] = {
      {"YUY2", 720, 16, 1440, 0},  {"YUY2", 721, 16, 1456, 0},  {"QD41", 720, 16, 720, 180},
      {"QD40", 720, 16, 720, 360}, {"QD44", 100, 16, 112, 112}, {"BGR8", 10, 12, 36, 0},
      {"BGR8", 10, 1, 30, 0},
  };
  // YUY2 at 721 pixels needs 1442 bytes, rounded up to 1456. BGR8 needs 30, which becomes 36 for
  // an alignment of 12; that is not a power of two, so rounding with a bit mask would give a wrong
  // stride.
  for (const auto& c : cases) {
    bitmap_t b;
    std::memcpy(&b.fourcc, c.code, 4);
    b.width = c.width;
    b.bytesPerPixel = BytesPerPixel(b.fourcc);
    b.SetStride(c.align);
    EXPECT_EQ(b.rowBytes[0], c.stride0) << c.code << " " << c.width;
    EXPECT_EQ(b.rowBytes[1], c.chroma) << c.code;
    EXPECT_EQ(b.rowBytes[2], c.chroma) << c.code;
  }
}

TEST(BitmapTest, AllocatePlacesPlanarPlanesInOneBlock) {
  bitmap_t b = Make(FourCC("QD40"), 720, 480);
  ASSERT_EQ(b.rowBytes[0], 720);
  // The planes follow each other without gaps: 720 x 480 luma bytes, then 360 x 240 for each
  // chroma plane.
  EXPECT_EQ(b.planes[1], b.planes[0] + 720 * 480);
  EXPECT_EQ(b.planes[2], b.planes[1] + 360 * 240);
  EXPECT_TRUE(b.Owned());
  // The last byte of plane 2 plus the 128 spare bytes are ours to touch.
  b.planes[2][360 * 240 - 1 + 128] = 1;

  // QD42 halves the chroma width but keeps all 10 rows.
  bitmap_t c = Make(FourCC("QD42"), 64, 10);
  EXPECT_EQ(c.planes[2], c.planes[1] + 32 * 10);
}

TEST(BitmapTest, AssignKeepsPictureAcrossRowOrderInEveryPlane) {
  for (const char* code : {"YUY2", "QD40", "QD41", "QD42", "QD44"}) {
    SCOPED_TRACE(code);
    std::uint32_t fcc;
    std::memcpy(&fcc, code, 4);
    bitmap_t src = Make(fcc, 64, 16);
    src.flags |= bitmap_t::kBottomUp;
    Paint(src);
    bitmap_t dst = Make(fcc, 64, 16);
    // The target keeps its own top-down order, so the copy has to reverse the rows of each plane.
    dst.Assign(src);
    EXPECT_FALSE(dst.flags & bitmap_t::kBottomUp);
    ExpectSamePicture(dst, src);
    // Rows are reversed in memory.
    EXPECT_EQ(dst.planes[0][0], src.planes[0][static_cast<std::size_t>(src.rowBytes[0]) * 15]);
  }
}

TEST(BitmapTest, AssignOfOtherGeometryCopiesEveryPlane) {
  bitmap_t src = Make(FourCC("QD42"), 48, 8);
  Paint(src);
  // The target starts with another format and size, so it must take over the source's layout and
  // get a block of its own.
  bitmap_t dst = Make(FourCC("YUY2"), 8, 8);
  dst.Assign(src);
  EXPECT_EQ(dst.fourcc, FourCC("QD42"));
  EXPECT_TRUE(dst.Owned());
  EXPECT_NE(dst.planes[1], src.planes[1]);
  ExpectSamePicture(dst, src);

  // A copy-constructed record owns its own copy.
  bitmap_t copy(src);
  ExpectSamePicture(copy, src);
  EXPECT_NE(copy.planes[0], src.planes[0]);
}

TEST(BitmapTest, AssignIntoForeignMemoryCopiesInPlace) {
  bitmap_t src = Make(FourCC("QD40"), 32, 8);
  Paint(src);
  bitmap_t layout = Make(FourCC("QD40"), 32, 8);
  // Exactly the packed size, 256 luma bytes and two chroma planes of 64, so the copy has to keep
  // to the target's layout.
  std::vector<std::uint8_t> memory(32 * 8 + 16 * 4 * 2);
  bitmap_t dst = layout;
  dst.Attach(memory.data(), false);
  dst.Assign(src);
  EXPECT_EQ(dst.planes[0], memory.data());
  ExpectSamePicture(dst, src);
}

TEST(BitmapTest, AssignOfEmptySourceNeverFreesForeignMemory) {
  std::vector<std::uint8_t> memory(64 * 64);
  bitmap_t dst;
  dst.fourcc = FourCC("YUY2");
  dst.bytesPerPixel = 2;
  dst.width = 16;
  dst.height = 16;
  dst.SetStride(16);
  // Passing false marks the memory as not owned: the vector releases it, so the record may drop
  // the pointer but must not free it.
  dst.Attach(memory.data(), false);

  bitmap_t empty;
  empty.fourcc = FourCC("BGR8");
  empty.width = 3;
  dst.Assign(empty);  // would crash freeing `memory` if it were released
  EXPECT_FALSE(dst.HasPixels());
  EXPECT_EQ(dst.width, 3u);

  // Same geometry, empty source: an owned target is freed.
  bitmap_t owned = Make(FourCC("YUY2"), 16, 16);
  bitmap_t emptySame;
  emptySame.fourcc = FourCC("YUY2");
  emptySame.bytesPerPixel = 2;
  emptySame.width = emptySame.height = 16;
  emptySame.SetStride(16);
  owned.Assign(emptySame);
  EXPECT_FALSE(owned.HasPixels());
}

TEST(BitmapTest, SelfAssignAndMoveKeepPixels) {
  bitmap_t b = Make(FourCC("QD41"), 32, 4);
  Paint(b);
  std::uint8_t* p0 = b.planes[0];
  // Releasing the old block before copying would destroy the source here, as both are the same
  // record.
  b.Assign(b);
  EXPECT_EQ(b.planes[0], p0);
  bitmap_t moved(std::move(b));
  EXPECT_EQ(moved.planes[0], p0);
  EXPECT_TRUE(moved.Owned());
  // The moved-from record must let go of the block, or both destructors would free it.
  EXPECT_FALSE(b.HasPixels());  // NOLINT(bugprone-use-after-move)
}

TEST(BitmapTest, FillRectWritesOnlyRgbFormats) {
  bitmap_t d3d = Make(21, 4, 3, 4);
  std::memset(d3d.planes[0], 0, d3d.rowBytes[0] * 3);
  qd::bitmap::FillRect(d3d, 1, 1, 3, 2, 0x112233);
  std::uint32_t word;
  // Skips one row and one 4-byte pixel to reach (1, 1), the rectangle's first corner; the pixel
  // above it must stay 0.
  std::memcpy(&word, d3d.planes[0] + d3d.rowBytes[0] + 4, 4);
  EXPECT_EQ(word, 0x112233u);
  std::memcpy(&word, d3d.planes[0] + 4, 4);
  EXPECT_EQ(word, 0u);

  // BGR8 stores the colour's high byte first, 0x11 0x22 0x33, while format 20 below stores the
  // same colour as 0x33 0x22 0x11.
  bitmap_t bgr8 = Make(FourCC("BGR8"), 4, 3, 4);
  bgr8.flags |= bitmap_t::kBottomUp;
  std::memset(bgr8.planes[0], 0, bgr8.rowBytes[0] * 3);
  qd::bitmap::FillRect(bgr8, 0, 0, 1, 1, 0x112233);  // top row = last stored row
  const std::uint8_t* last = bgr8.planes[0] + bgr8.rowBytes[0] * 2;
  EXPECT_EQ(last[0], 0x11);
  EXPECT_EQ(last[1], 0x22);
  EXPECT_EQ(last[2], 0x33);

  bitmap_t d3d20 = Make(20, 2, 1, 4);
  qd::bitmap::FillRect(d3d20, 0, 0, 99, 99, 0x112233);  // clipped to the picture
  EXPECT_EQ(d3d20.planes[0][0], 0x33);
  EXPECT_EQ(d3d20.planes[0][2], 0x11);

  bitmap_t yuy2 = Make(FourCC("YUY2"), 4, 2);
  std::memset(yuy2.planes[0], 7, yuy2.rowBytes[0] * 2);
  // A format that FillRect does not handle is left as it was, so the bytes stay 7.
  qd::bitmap::FillRect(yuy2, 0, 0, 4, 2, 0xffffff);
  EXPECT_EQ(yuy2.planes[0][0], 7);
}

TEST(BitmapTest, BytesPerPixelTable) {
  // An unknown code gives 0. Planar codes such as QD52 count the luma plane alone, giving 1,
  // because chroma has strides of its own.
  EXPECT_EQ(BytesPerPixel(FourCC("ABCD")), 0);
  EXPECT_EQ(BytesPerPixel(FourCC("AY64")), 3);
  EXPECT_EQ(BytesPerPixel(36), 8);
  EXPECT_EQ(BytesPerPixel(33), 0);
  EXPECT_EQ(BytesPerPixel(35), 0);
  EXPECT_EQ(BytesPerPixel(20), 3);
  EXPECT_EQ(BytesPerPixel(114), 4);
  EXPECT_EQ(BytesPerPixel(101), 2);
  EXPECT_EQ(BytesPerPixel(52), 1);
  EXPECT_EQ(BytesPerPixel(FourCC("CFLT")), 16);
  EXPECT_EQ(BytesPerPixel(FourCC("BGR2")), 6);
  EXPECT_EQ(BytesPerPixel(FourCC("U709")), 2);
  EXPECT_EQ(BytesPerPixel(FourCC("QD52")), 1);
}

}  // namespace
