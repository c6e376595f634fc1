/*
 * Manages pixel memory for packed and planar pictures, and fills rectangles in a few packed
 * formats. The format code decides everything else: LayoutOf gives the plane arrangement, from
 * which strides, plane offsets and block sizes are worked out. All planes lie in one block that
 * starts at planes[0], and a flag tells whether the bitmap owns that block or only views it. Size,
 * format and strides have to be set before Allocate or Attach, which compute the plane pointers
 * from them. Copies go through Assign, which reuses the present layout where it fits.
 */
#include "picture/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace qd {

// Leaves at least 128 spare bytes behind the requested size and rounds up to 16: for 100 bytes,
// 100 + 128 = 228 becomes 240. Returns null when memory runs out; release the block with
// AlignedFree.
void* AlignedAlloc(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t total = (size + 128 + 15) & ~static_cast<std::size_t>(15);
  return std::aligned_alloc(16, total);
}

void AlignedFree(void* memory) { std::free(memory); }

}  // namespace qd

namespace qd::bitmap {

// A code that is not listed counts as packed, so a new planar format must be added here or it gets
// a single plane.
PlaneLayout LayoutOf(std::uint32_t fourcc) {
  switch (fourcc) {
    case FourCC("QD40"):
    case FourCC("QD50"):
    case FourCC("YV12"):
      return PlaneLayout::kPlanar420;
    case FourCC("QD41"):
    case FourCC("QD51"):
      return PlaneLayout::kPlanar411;
    case FourCC("QD42"):
    case FourCC("QD52"):
    case FourCC("YV16"):
      return PlaneLayout::kPlanar422;
    case FourCC("QD44"):
    case FourCC("QD54"):
      return PlaneLayout::kPlanar444;
    default:
      return PlaneLayout::kPacked;
  }
}

// For planar formats this is the size of a sample in the first plane, not an average over all
// planes. Unknown codes give 0, which makes the computed row size 0 as well.
std::uint16_t BytesPerPixel(std::uint32_t fourcc) {
  switch (fourcc) {
    case FourCC("QD40"):
    case FourCC("QD50"):
    case FourCC("QD41"):
    case FourCC("QD51"):
    case FourCC("QD42"):
    case FourCC("QD52"):
    case FourCC("QD44"):
    case FourCC("QD54"):
    case FourCC("YV12"):
    case FourCC("YV16"):
    case FourCC("QD60"):
      return 1;
    case FourCC("YUY2"):
    case FourCC("YVYU"):
    case FourCC("uyvy"):
    case FourCC("uyv7"):
    case FourCC("U709"):
    case FourCC("PBPR"):
      return 2;
    case FourCC("BGR8"):
    case FourCC("Y444"):
    case FourCC("Y709"):
    case FourCC("AY64"):
      return 3;
    case FourCC("AYUV"):
    case FourCC("YA14"):
    case FourCC("YA94"):
    case FourCC("AL16"):
    case FourCC("CMYK"):
    case FourCC("CMYB"):
    case FourCC("A8XK"):
    case FourCC("LFLT"):
      return 4;
    case FourCC("BGR2"):
      return 6;
    case FourCC("CFLT"):
      return 16;
    default:
      break;
  }
  // Four-character codes are far larger than this, so what is left below 115 are plain numeric
  // format codes.
  if (fourcc >= 115) return 0;
  switch (fourcc) {
    case 20:
      return 3;
    case 21:
    case 22:
    case 31:
    case 32:
    case 34:
    case 62:
    case 63:
    case 64:
    case 67:
    case 71:
    case 75:
    case 77:
    case 79:
    case 102:
    case 114:
      return 4;
    case 23:
    case 24:
    case 25:
    case 26:
    case 29:
    case 30:
    case 40:
    case 51:
    case 60:
    case 61:
    case 70:
    case 73:
    case 80:
    case 81:
    case 101:
      return 2;
    case 27:
    case 28:
    case 41:
    case 50:
    case 52:
      return 1;
    case 36:
      return 8;
    default:
      return 0;
  }
}

bitmap_t::bitmap_t(const bitmap_t& other) { Assign(other); }

// The assignment starts by calling Free on this new object, so the member defaults have to
// describe a bitmap that owns nothing.
bitmap_t::bitmap_t(bitmap_t&& other) noexcept { *this = std::move(other); }

bitmap_t& bitmap_t::operator=(const bitmap_t& other) {
  Assign(other);
  return *this;
}

bitmap_t& bitmap_t::operator=(bitmap_t&& other) noexcept {
  if (this == &other) return *this;
  Free();
  width = other.width;
  height = other.height;
  std::copy(std::begin(other.rowBytes), std::end(other.rowBytes), rowBytes);
  bytesPerPixel = other.bytesPerPixel;
  flags = other.flags;
  fourcc = other.fourcc;
  std::copy(std::begin(other.planes), std::end(other.planes), planes);
  displayAspect = other.displayAspect;
  // The memory travels with the move; the source keeps a view it no longer owns.
  other.flags |= kNotOwned;
  // Reset calls Free, so the flag has to be set first; otherwise the block that this bitmap just
  // took over would be released.
  other.Reset();
  return *this;
}

bitmap_t::~bitmap_t() { Free(); }

// Does nothing for a view, whose plane pointers stay set. Only planes[0] is released because the
// other planes point into the same block.
void bitmap_t::Free() {
  if (!Owned()) return;
  AlignedFree(planes[0]);
  std::fill(std::begin(planes), std::end(planes), nullptr);
  // Clears the remaining flags too, row order among them.
  flags &= kNotOwned;
}

void bitmap_t::Reset() {
  Free();
  width = 0;
  height = 0;
  std::fill(std::begin(rowBytes), std::end(rowBytes), 0);
  bytesPerPixel = 0;
  flags = kNotOwned;
  fourcc = 0;
  // Needed for views, whose pointers Free leaves in place.
  std::fill(std::begin(planes), std::end(planes), nullptr);
  displayAspect = 1.0f;
}

// Needs width, bytesPerPixel and fourcc. For 101 pixels of 3 bytes a row takes 303 bytes:
// alignment 4 gives 304, alignment 6 gives 306, and 0 or 1 leaves 303.
void bitmap_t::SetStride(std::uint32_t alignment) {
  std::uint32_t stride = static_cast<std::uint32_t>(bytesPerPixel) * width;
  if (alignment > 1) {
    // The mask rounds correctly only for powers of two; other alignments take the division below.
    if ((alignment & (alignment - 1)) == 0) {
      stride = (stride + alignment - 1) & ~(alignment - 1);
    } else {
      stride = (stride + alignment - 1) / alignment * alignment;
    }
  }
  rowBytes[0] = static_cast<std::int32_t>(stride);
  // Stays -1 for packed formats, which leaves the strides of the second and third plane untouched.
  std::int32_t chroma = -1;
  switch (LayoutOf(fourcc)) {
    case PlaneLayout::kPlanar420:
    case PlaneLayout::kPlanar422:
      // Derived from the aligned first stride and not aligned again: 304 is a multiple of 16, but
      // its half, 152, is not.
      chroma = rowBytes[0] / 2;
      break;
    case PlaneLayout::kPlanar411:
      chroma = rowBytes[0] / 4;
      break;
    case PlaneLayout::kPlanar444:
      chroma = rowBytes[0];
      break;
    case PlaneLayout::kPacked:
      break;
  }
  if (chroma >= 0) {
    rowBytes[1] = chroma;
    rowBytes[2] = chroma;
  }
}

void bitmap_t::Attach(std::uint8_t* memory, bool owned, std::uint32_t rows) {
  // Unlike Free, attaching keeps the other flag bits (row order among them).
  if (Owned()) AlignedFree(planes[0]);
  std::fill(std::begin(planes), std::end(planes), nullptr);
  planes[0] = memory;
  flags = static_cast<std::uint16_t>(owned ? (flags & ~kNotOwned) : (flags | kNotOwned));
  // `rows` is the number of rows the memory holds per full-height plane, which exceeds the height
  // when extra rows were allocated; 0 stands for the height.
  if (rows == 0) rows = height;
  const PlaneLayout layout = LayoutOf(fourcc);
  if (layout == PlaneLayout::kPacked || memory == nullptr) return;
  // For 4:2:0 with strides 640, 320, 320 and 480 rows, the second plane starts at 640 * 480 =
  // 307200 and the third at 307200 + 320 * 240 = 384000.
  planes[1] = planes[0] + static_cast<std::size_t>(rowBytes[0]) * rows;
  const std::uint32_t chromaRows = layout == PlaneLayout::kPlanar420 ? rows / 2 : rows;
  planes[2] = planes[1] + static_cast<std::size_t>(rowBytes[1]) * chromaRows;
}

// Makes room for height + extraRows rows per full-height plane. On failure it returns false, and
// the bitmap has by then lost its former memory and holds no pixels, while size and strides
// remain.
bool bitmap_t::Allocate(std::uint32_t extraRows) {
  const std::size_t rows = static_cast<std::size_t>(height) + extraRows;
  // A negative stride counts as 0; converted directly to size_t it would ask for a huge block.
  const std::size_t s0 = static_cast<std::size_t>(std::max(rowBytes[0], 0));
  const std::size_t s12 =
      static_cast<std::size_t>(std::max(rowBytes[1], 0)) + static_cast<std::size_t>(std::max(rowBytes[2], 0));
  std::size_t bytes = s0 * rows;
  switch (LayoutOf(fourcc)) {
    case PlaneLayout::kPlanar420:
      bytes += s12 * (rows / 2);
      break;
    case PlaneLayout::kPlanar411:
    case PlaneLayout::kPlanar422:
    case PlaneLayout::kPlanar444:
      bytes += s12 * rows;
      break;
    case PlaneLayout::kPacked:
      break;
  }
  auto* memory = static_cast<std::uint8_t*>(AlignedAlloc(bytes));
  // Must use the same row count as the size above, or the later planes would start at the wrong
  // offsets. Attach also releases the block owned so far.
  Attach(memory, memory != nullptr, static_cast<std::uint32_t>(rows));
  return memory != nullptr;
}

int bitmap_t::PlaneCount() const { return LayoutOf(fourcc) == PlaneLayout::kPacked ? 1 : 3; }

// The bytes that hold pixels, without the padding that rowBytes may include. A packed format gives
// 0 for any plane but the first.
std::size_t bitmap_t::PlaneRowBytes(int plane) const {
  const std::size_t luma = static_cast<std::size_t>(bytesPerPixel) * width;
  if (plane == 0) return luma;
  switch (LayoutOf(fourcc)) {
    case PlaneLayout::kPlanar420:
    case PlaneLayout::kPlanar422:
      return luma / 2;
    case PlaneLayout::kPlanar411:
      return luma / 4;
    case PlaneLayout::kPlanar444:
      return luma;
    case PlaneLayout::kPacked:
      break;
  }
  return 0;
}

std::uint32_t bitmap_t::PlaneRows(int plane) const {
  // An odd height rounds down: 481 rows have 240 chroma rows.
  if (plane > 0 && LayoutOf(fourcc) == PlaneLayout::kPlanar420) return height / 2;
  return height;
}

namespace {

// Copies the pixel rows of one plane, each side walked in its own row order so
// that a bottom-up side and a top-down side still show the same picture.
void CopyPlaneRows(const bitmap_t& to, const bitmap_t& from, int plane) {
  const std::size_t bytes = to.PlaneRowBytes(plane);
  const std::uint32_t rows = to.PlaneRows(plane);
  if (bytes == 0 || rows == 0) return;
  std::uint8_t* dst = to.planes[plane];
  const std::uint8_t* src = from.planes[plane];
  std::ptrdiff_t dstStep = to.rowBytes[plane];
  std::ptrdiff_t srcStep = from.rowBytes[plane];
  // Starts at the last stored row and walks backwards: with 4 rows and a stride of 16 the offsets
  // are 48, 32, 16, 0.
  if (to.flags & bitmap_t::kBottomUp) {
    dst += dstStep * (rows - 1);
    dstStep = -dstStep;
  }
  if (from.flags & bitmap_t::kBottomUp) {
    src += srcStep * (rows - 1);
    srcStep = -srcStep;
  }
  for (std::uint32_t r = 0; r < rows; ++r, dst += dstStep, src += srcStep) std::memcpy(dst, src, bytes);
}

}  // namespace

// Copies in one of two ways: with the same shape it keeps this bitmap's memory, strides and row
// order and copies row by row; otherwise it takes over the source's layout and allocates anew. If
// allocation fails, no pixels are copied, and callers learn of it only by checking for pixels.
void bitmap_t::Assign(const bitmap_t& source) {
  if (this == &source) return;
  const int planeCount = source.PlaneCount();

  bool sameShape = width == source.width && height == source.height && fourcc == source.fourcc &&
                   bytesPerPixel == source.bytesPerPixel;
  // Copy row by row into our own layout only when our rows can hold a row of
  // pixels and are no wider than the source's.
  for (int p = 0; sameShape && p < planeCount; ++p) {
    // With 1920 bytes of pixels per row, our stride of 1920 against the source's 2048 is kept,
    // while 2048 against 1920 leads to a new layout.
    sameShape =
        rowBytes[p] <= source.rowBytes[p] && static_cast<std::size_t>(rowBytes[p]) >= PlaneRowBytes(p);
  }

  if (sameShape) {
    if (!source.HasPixels()) {
      Free();
      return;
    }
    // Existing memory is overwritten in place, so copying into a view changes the pixels of the
    // memory it points to.
    if (!HasPixels() && !Allocate(0)) return;
    for (int p = 0; p < planeCount; ++p) CopyPlaneRows(*this, source, p);
    return;
  }

  Free();
  width = source.width;
  height = source.height;
  fourcc = source.fourcc;
  bytesPerPixel = source.bytesPerPixel;
  displayAspect = source.displayAspect;
  std::copy(std::begin(source.rowBytes), std::end(source.rowBytes), rowBytes);
  flags = static_cast<std::uint16_t>(source.flags & ~kNotOwned);
  // Free leaves a view's pointers set, and the not-owned flag has just been cleared. Without this,
  // Attach could take the foreign block for our own and release it.
  std::fill(std::begin(planes), std::end(planes), nullptr);
  if (!source.HasPixels()) return;
  if (!Allocate(0)) return;
  // Same strides and row order on both sides: each plane is one block.
  for (int p = 0; p < planeCount; ++p) {
    // Covers the padding of each row but not extra rows the source may have been allocated with.
    const std::size_t bytes = static_cast<std::size_t>(std::max(rowBytes[p], 0)) * PlaneRows(p);
    if (bytes != 0 && source.planes[p] != nullptr) std::memcpy(planes[p], source.planes[p], bytes);
  }
}

// Fills from x0, y0 up to but not including x1, y1, with y counted from the top of the picture.
// The colour is 0xRRGGBB. Formats other than the four tested below are left unchanged.
void FillRect(bitmap_t& bitmap, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
  if (!bitmap.HasPixels() || y0 >= y1 || x0 >= x1) return;
  // Keep the rectangle on the picture.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, static_cast<int>(bitmap.width));
  y1 = std::min(y1, static_cast<int>(bitmap.height));
  if (y0 >= y1 || x0 >= x1) return;

  const std::uint8_t r = static_cast<std::uint8_t>(rgb >> 16);
  const std::uint8_t g = static_cast<std::uint8_t>(rgb >> 8);
  const std::uint8_t b = static_cast<std::uint8_t>(rgb);
  // Selects how a pixel is written: 0 stores red first in three bytes, 1 stores blue first in
  // three bytes, 2 stores the 32-bit value whole.
  int kind;
  if (bitmap.fourcc == FourCC("BGR8")) {
    kind = 0;
  } else if (bitmap.fourcc == 20) {
    kind = 1;
  } else if (bitmap.fourcc == 21 || bitmap.fourcc == 22) {
    kind = 2;
  } else {
    return;
  }
  for (int y = y0; y < y1; ++y) {
    // In a bottom-up bitmap the top row is stored last: with a height of 480, y = 0 is stored row
    // 479.
    const int stored = (bitmap.flags & bitmap_t::kBottomUp) ? static_cast<int>(bitmap.height) - 1 - y : y;
    std::uint8_t* row = bitmap.planes[0] + static_cast<std::ptrdiff_t>(stored) * bitmap.rowBytes[0];
    for (int x = x0; x < x1; ++x) {
      if (kind == 0) {
        std::uint8_t* p = row + 3 * x;
        p[0] = r, p[1] = g, p[2] = b;
      } else if (kind == 1) {
        std::uint8_t* p = row + 3 * x;
        p[0] = b, p[1] = g, p[2] = r;
      } else {
        // The top byte of rgb is written along with the colour, so a caller who needs a certain
        // value in the fourth byte has to pass it in.
        std::memcpy(row + 4 * x, &rgb, 4);
      }
    }
  }
}

}  // namespace qd::bitmap
