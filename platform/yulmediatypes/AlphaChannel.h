#pragma once

#include <cstdint>

namespace yulmediatypes {

// How the alpha of a frame's pixels is to be read.
enum AlphaChannel : std::uint32_t {
  kAlphaChannel_None = 0,
  // Colour samples independent of alpha.
  kAlphaChannel_Straight = 1,
  // Colour samples already multiplied by alpha.
  kAlphaChannel_Premultiplied = 2,
};

}  // namespace yulmediatypes
