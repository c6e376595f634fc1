#pragma once

#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/RowConverter.h"

namespace qd::imageio {

// Hands a bitmap's rows to an encoder, top of the picture first, converted
// into the encoder's row format. Planar pictures are interleaved on the way;
// a bottom-up bitmap is walked from its last stored row.
class SaveRows {
 public:
  // False when no row converter leads from the bitmap's format to `target`
  // (a packed format is always taken as it is when the two are equal) or
  // the bitmap has no pixels.
  bool Open(const bitmap::bitmap_t& bitmap, std::uint32_t target);

  // Converts picture row `y` (0 = top) into `out`, which holds at least a
  // row of the target format.
  void Convert(std::uint32_t y, void* out);

  // A stored row as it is, for encoders that write the bitmap's own bytes.
  const std::uint8_t* Stored(std::uint32_t y) const;

 private:
  const bitmap::bitmap_t* bitmap_ = nullptr;
  bitmap::RowConverter convert_ = nullptr;
  bitmap::RowInterleaver interleave_ = nullptr;
  std::vector<std::uint8_t> packed_;
  std::size_t copyBytes_ = 0;
};

}  // namespace qd::imageio
