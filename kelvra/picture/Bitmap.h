#pragma once

#include <cstddef>
#include <cstdint>

namespace qd {

// Memory for pixels: `size` plus 128 spare bytes, 16-byte aligned, so row
// converters may read a little past the last pixel. Null when out of memory.
void* AlignedAlloc(std::size_t size);
void AlignedFree(void* memory);

}  // namespace qd

namespace qd::bitmap {

// A four-character pixel-format code, first character in the lowest byte.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// How the stride and plane helpers lay out a pixel format.
enum class PlaneLayout {
  kPacked,  // one plane (also "QD60")
  kPlanar420,
  kPlanar411,
  kPlanar422,
  kPlanar444,
};

PlaneLayout LayoutOf(std::uint32_t fourcc);

// Bytes per pixel of plane 0 for a pixel-format code; 0 for codes we don't know.
std::uint16_t BytesPerPixel(std::uint32_t fourcc);

// The one image description every video path passes around. Plane 0 starts the
// single allocation; planes 1 and 2 point into it for planar formats.
struct bitmap_t {
  static constexpr std::uint16_t kNotOwned = 1;  // pixel memory belongs to somebody else
  static constexpr std::uint16_t kBottomUp = 2;  // rows stored last row first

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t rowBytes[8] = {};
  std::uint16_t bytesPerPixel = 0;
  std::uint16_t flags = kNotOwned;
  std::uint32_t fourcc = 0;
  std::uint8_t* planes[8] = {};
  float displayAspect = 1.0f;

  bitmap_t() = default;
  bitmap_t(const bitmap_t& other);
  bitmap_t(bitmap_t&& other) noexcept;
  bitmap_t& operator=(const bitmap_t& other);
  bitmap_t& operator=(bitmap_t&& other) noexcept;
  ~bitmap_t();

  bool HasPixels() const { return planes[0] != nullptr; }
  bool Owned() const { return (flags & kNotOwned) == 0; }

  // Releases owned pixel memory; memory that belongs to somebody else is left alone.
  void Free();
  // Free, then the empty record.
  void Reset();
  // Plane 0 stride = bytesPerPixel x width rounded up to `alignment`; chroma
  // strides follow from the format.
  void SetStride(std::uint32_t alignment);
  // Points the planes into `memory`, which holds `rows` rows (0 means height).
  void Attach(std::uint8_t* memory, bool owned, std::uint32_t rows = 0);
  // Allocates pixels for height + extraRows rows with the current strides.
  // False when memory could not be had (the record then has no pixels).
  bool Allocate(std::uint32_t extraRows = 0);
  // Copy assignment of geometry and pixels, every plane the format uses.
  void Assign(const bitmap_t& source);
  // Converts the pixels to the format `code` through the row converters and
  // returns true when the record now carries that code; false (record
  // unchanged) when no converter exists. A conversion that widens the pixels,
  // or reads a planar source, writes into a new block that the record does not
  // own: the caller frees plane 0 with AlignedFree afterwards. The result is
  // always stored top-down.
  bool ConvertFormat(std::uint32_t code);

  // Bytes of plane `plane` that hold pixels in one row, and its row count.
  std::size_t PlaneRowBytes(int plane) const;
  std::uint32_t PlaneRows(int plane) const;
  int PlaneCount() const;
};

// Fills columns x0..x1-1 of rows y0..y1-1 (counted from the top of the picture)
// with the colour 0xRRGGBB, for the RGB formats; other formats are untouched.
void FillRect(bitmap_t& bitmap, int x0, int y0, int x1, int y1, std::uint32_t rgb);

}  // namespace qd::bitmap
