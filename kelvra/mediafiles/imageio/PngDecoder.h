#pragma once

#include <cstddef>
#include <cstdint>

#include "com/Result.h"
#include "picture/Bitmap.h"

namespace qd::imageio {

// Our own PNG reader: walks the chunks of a whole file held in memory,
// inflates the image data with zlib and turns every colour type into 32-bit
// pixels, 21 (A8R8G8B8) when the picture has alpha or transparency, else 22.
// Pictures are 1 to 2879 pixels in either direction. One decoder serves one
// load on one thread.
class PngDecoder {
 public:
  static constexpr std::uint32_t kMaxSide = 2879;

  // S_OK with the picture in `target`; S_OK with `target` untouched when the
  // file holds no image data; E_FAIL for a header we do not take or data
  // that cannot be decoded (then `target` is untouched as well). Rows that a
  // CRC error or a cut-off file leaves without data are zero.
  com::HRESULT Decode(const std::uint8_t* data, std::size_t size, bitmap::bitmap_t& target);

 private:
  struct Pass {
    std::uint32_t width = 0;  // pixels
    std::uint32_t rows = 0;
    std::uint32_t rowBytes = 0;  // with the filter byte; 0 for an empty pass
    std::size_t offset = 0;      // start in the inflated data
  };

  bool ParseHeader();
  // The data length of the next chunk with the position at its data, or -1
  // at IEND, at the end of the data or at a damaged chunk.
  std::int64_t NextChunk(std::uint32_t* type);
  void ComputePasses();
  void ConvertRow(const std::uint8_t* row, std::uint32_t pass, std::uint32_t passRow,
                  bitmap::bitmap_t& target);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t colourType_ = 0;
  std::uint8_t depth_ = 0;
  std::uint8_t interlace_ = 0;
  bool alpha_ = false;
  std::uint32_t colourKey_ = 0;
  std::uint32_t bytesPerPixel_ = 0;  // of a complete pixel, at least 1
  Pass passes_[8];

  std::uint32_t palette_[256] = {};
  bool havePalette_ = false;
  std::uint8_t gamma_[256] = {};
  bool haveGamma_ = false;
};

}  // namespace qd::imageio
