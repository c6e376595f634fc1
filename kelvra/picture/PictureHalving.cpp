/*
 * Makes half-size copies by averaging neighbouring bytes of the same channel. Each routine first
 * has Describe write the new size, format and row order into the destination, and only then checks
 * through ShapeOf whether the pixels can be averaged. The destination is therefore described even
 * when its pixels stay as they were. Odd sizes round down: 5 columns give 2, and the fifth is not
 * read.
 */
#include "picture/PictureHalving.h"

#include "picture/PixelFormat.h"

namespace qd::bitmap {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

enum class Shape { kNone, kBytes, kLumaFirst, kChromaFirst };

enum Op { kWidth = 1, kHeight = 2, kBoth = 4 };

// How a format is averaged, and which of the three routines handle it.
Shape ShapeOf(u32 code, Op op) {
  // Some answers depend on the routine: 51 and 60 are averaged only by HalveBoth, U709 only by the
  // two single-axis routines.
  switch (code) {
    case fmt::A8:
    case fmt::L8:
    case fmt::A8R8G8B8:
    case fmt::X8R8G8B8:
    case fmt::R8G8B8:
    case fmt::BGR8:
    case fmt::Y444:
      return Shape::kBytes;
    case 51:
    case 60:
      return op == kBoth ? Shape::kBytes : Shape::kNone;
    case fmt::YUY2:
    case fmt::YVYU:
    case fmt::PBPR:
      return Shape::kLumaFirst;
    case fmt::U709:
      return op == kBoth ? Shape::kNone : Shape::kLumaFirst;
    case fmt::UYVY:
      return Shape::kChromaFirst;
    default:
      return Shape::kNone;
  }
}

// The destination keeps its own stride, planes and ownership bit. The row-order bit must follow
// the source because rows are paired and written in stored order.
void Describe(bitmap_t* dst, const bitmap_t* src, u32 width, u32 height) {
  dst->width = width;
  dst->height = height;
  dst->bytesPerPixel = src->bytesPerPixel;
  dst->fourcc = src->fourcc;
  dst->flags =
      static_cast<std::uint16_t>((dst->flags & ~bitmap_t::kBottomUp) | (src->flags & bitmap_t::kBottomUp));
}

// The offset is signed, so a negative stride steps backwards from plane 0.
const u8* Row(const bitmap_t* b, u32 y) {
  return b->planes[0] + static_cast<std::ptrdiff_t>(y) * b->rowBytes[0];
}
u8* Row(bitmap_t* b, u32 y) { return b->planes[0] + static_cast<std::ptrdiff_t>(y) * b->rowBytes[0]; }

// One output row from one or two input rows (`b` may equal `a`), half width.
void HalveRow(u8* out, const u8* a, const u8* b, u32 outWidth, u32 bpp, Shape shape, bool twoRows) {
  // With one input row the last two arguments are ignored. Means round down: 10 and 11 give 10.
  auto avg = [twoRows](u32 p, u32 q, u32 r, u32 s) {
    return static_cast<u8>(twoRows ? (p + q + r + s) >> 2 : (p + q) >> 1);
  };
  if (shape == Shape::kBytes) {
    for (u32 x = 0; x < outWidth; ++x)
      for (u32 c = 0; c < bpp; ++c) {
        const u32 i = 2 * x * bpp + c, j = i + bpp;
        out[x * bpp + c] = avg(a[i], a[j], b[i], b[j]);
      }
    return;
  }
  // 4:2:2: every output pair from two input pairs (8 bytes).
  const u32 luma = shape == Shape::kLumaFirst ? 0 : 1, chroma = 1 - luma;
  // With luma first, input bytes 0 and 2 make output 0, 4 and 6 make output 2, and chroma 1 and 5
  // make 1, 3 and 7 make 3. Only whole output pairs are written, so an outWidth of 5 fills four
  // pixels.
  for (u32 k = 0; k < outWidth / 2; ++k) {
    const u8* p = a + 8 * k;
    const u8* q = b + 8 * k;
    u8* o = out + 4 * k;
    o[luma] = avg(p[luma], p[luma + 2], q[luma], q[luma + 2]);
    o[luma + 2] = avg(p[luma + 4], p[luma + 6], q[luma + 4], q[luma + 6]);
    o[chroma] = avg(p[chroma], p[chroma + 4], q[chroma], q[chroma + 4]);
    o[chroma + 2] = avg(p[chroma + 2], p[chroma + 6], q[chroma + 2], q[chroma + 6]);
  }
}

}  // namespace

void HalveWidth(bitmap_t* dst, const bitmap_t* src) {
  const u32 w = src->width / 2;
  Describe(dst, src, w, src->height);
  const Shape shape = ShapeOf(src->fourcc, kWidth);
  if (shape == Shape::kNone || w == 0 || !src->HasPixels() || !dst->HasPixels()) return;
  for (u32 y = 0; y < src->height; ++y)
    HalveRow(Row(dst, y), Row(src, y), Row(src, y), w, src->bytesPerPixel, shape, false);
}

void HalveHeight(bitmap_t* dst, const bitmap_t* src) {
  const u32 h = src->height / 2;
  Describe(dst, src, src->width, h);
  // The shape serves only as a yes or no here: a byte and the one below it belong to the same
  // channel in each handled format, so the loop needs no layout.
  if (ShapeOf(src->fourcc, kHeight) == Shape::kNone || !src->HasPixels() || !dst->HasPixels()) return;
  const u32 bytes = src->width * src->bytesPerPixel;
  for (u32 y = 0; y < h; ++y) {
    const u8* a = Row(src, 2 * y);
    const u8* b = Row(src, 2 * y + 1);
    u8* o = Row(dst, y);
    for (u32 i = 0; i < bytes; ++i) o[i] = static_cast<u8>((a[i] + b[i]) >> 1);
  }
}

void HalveBoth(bitmap_t* dst, const bitmap_t* src) {
  const u32 w = src->width / 2, h = src->height / 2;
  Describe(dst, src, w, h);
  const Shape shape = ShapeOf(src->fourcc, kBoth);
  if (shape == Shape::kNone || w == 0 || !src->HasPixels() || !dst->HasPixels()) return;
  for (u32 y = 0; y < h; ++y)
    HalveRow(Row(dst, y), Row(src, 2 * y), Row(src, 2 * y + 1), w, src->bytesPerPixel, shape, true);
}

}  // namespace qd::bitmap
