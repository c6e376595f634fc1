#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QBF {

// A thumbnail picture: 32-bit BGRA pixels, top row first, `stride` bytes
// from one row to the next. Thumbnails travel as a pointer that the receiver
// owns and gives back with DisposePicture; these three functions are the one
// place where the picture type is made and freed, so that another picture
// library can take their place without touching the providers.
struct Picture {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::ptrdiff_t>(y) * stride; }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::ptrdiff_t>(y) * stride; }
};

// A new transparent picture of width x height (1 to 16384 a side), or null
// for any other size.
Picture* NewPicture(int width, int height);
// Frees a picture made by NewPicture; null is ignored.
void DisposePicture(Picture* picture);
// Pictures made and not yet disposed of, in the whole process.
std::int64_t LivePictureCount();

}  // namespace QBF
