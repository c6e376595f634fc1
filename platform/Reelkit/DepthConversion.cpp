/*
 * Widens bitmap rows to four bytes a pixel. The three converting functions share EachRow, which
 * walks rows and pixels and hands each pixel to a small lambda that knows the source format;
 * Copy32 needs no conversion and copies whole rows. Nothing is checked or allocated, so the caller
 * must supply buffers that cover the given rows.
 */
#include "Reelkit/DepthConversion.h"

#include <cstring>

namespace Reelkit {

namespace {

template <class Pixel>
void EachRow(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
             void* destination, std::int32_t destinationRowBytes, Pixel pixel) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::int32_t y = 0; y < rows; ++y) {
    // Widened before multiplying, since 40000 rows of 60000 bytes would overflow 32 bits. Row
    // bytes are signed, so a negative value steps backwards through memory.
    const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(y) * sourceRowBytes;
    std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * destinationRowBytes;
    for (std::int32_t x = 0; x < width; ++x, d += 4) pixel(s, x, d);
  }
}

}  // namespace

void DepthCon8To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                   void* destination, std::int32_t destinationRowBytes, const std::uint8_t* palette) {
  EachRow(source, sourceRowBytes, width, rows, destination, destinationRowBytes,
          [palette](const std::uint8_t* s, std::int32_t x, std::uint8_t* d) {
            // Index 2 reads the entry at bytes 8 to 10. The palette's length is not checked, so it
            // must cover every index in the picture.
            const std::uint8_t* entry = palette + s[x] * 4;
            d[0] = entry[0], d[1] = entry[1], d[2] = entry[2], d[3] = 255;
          });
}

void DepthCon16To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                    void* destination, std::int32_t destinationRowBytes) {
  EachRow(source, sourceRowBytes, width, rows, destination, destinationRowBytes,
          [](const std::uint8_t* s, std::int32_t x, std::uint8_t* d) {
            const unsigned word = s[x * 2] | s[x * 2 + 1] << 8;
            // Five bits to eight: the top bits repeated below.
            const auto widen = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
            // Repeating the top bits makes 31 become 248 | 7 = 255 and 16 become 128 | 4 = 132, so
            // full intensity stays full and 0 stays 0.
            d[0] = widen(word & 31), d[1] = widen(word >> 5 & 31), d[2] = widen(word >> 10 & 31), d[3] = 255;
          });
}

void DepthCon24To32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
                    void* destination, std::int32_t destinationRowBytes) {
  EachRow(source, sourceRowBytes, width, rows, destination, destinationRowBytes,
          [](const std::uint8_t* s, std::int32_t x, std::uint8_t* d) {
            d[0] = s[x * 3], d[1] = s[x * 3 + 1], d[2] = s[x * 3 + 2], d[3] = 255;
          });
}

void Copy32(const void* source, std::int32_t sourceRowBytes, std::int32_t width, std::int32_t rows,
            void* destination, std::int32_t destinationRowBytes) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  // Goes row by row because the two row sizes may differ, and leaves padding bytes untouched. The
  // fourth byte is copied too, not set to 255.
  for (std::int32_t y = 0; y < rows; ++y)
    std::memcpy(out + static_cast<std::ptrdiff_t>(y) * destinationRowBytes,
                in + static_cast<std::ptrdiff_t>(y) * sourceRowBytes, static_cast<std::size_t>(width) * 4);
}

}  // namespace Reelkit
