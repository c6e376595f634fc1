#pragma once

#include <cstdint>

#include "Tapewell/VideoFrame.h"

namespace QV {

inline constexpr std::int32_t kMaxBlendSources = 10;

// Writes into `destination` the alpha-weighted mix of `count` sources
// (alpha = sum of w a, colour = sum of w c a / full alpha), over the common
// top-left region of all frames; in field mode only the lines of the first
// or `secondField` field (the upper field is the even lines). Weights are
// used as given. Returns false, leaving the destination as it was, for a
// count outside 1 to 10, a source in another pixel format than the
// destination, or a destination format without a kernel. An empty frame
// throws KWB::NullInterfaceException before anything is written.
bool BlendFrames(const YW::VideoFrameRef* sources, const double* weights, std::int32_t count,
                 const YW::VideoFrameRef& destination, bool fieldMode, bool secondField);

// One row of the 8-bit kernel: `width` pixels of `count` source rows into
// `destination`. `simd` takes the four-lane float path, else the integer one.
void BlendRow8u(const std::uint8_t* const* sources, const double* weights, std::int32_t count,
                std::uint8_t* destination, std::int32_t width, bool simd);

}  // namespace QV
