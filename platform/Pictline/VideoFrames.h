#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/VideoFrame.h"

namespace PQ {

// The largest side of a frame this library makes.
inline constexpr std::int32_t kMaxFrameSide = 16384;

// Makes a frame in memory, its pixels zeroed; 0, or -1 for a format it does
// not make, -2 for a size it cannot have (`frame` is then empty). The two
// flags are the media layer's and change nothing here.
std::int32_t CreateVideoFrame(KWB::InterfaceRef<YW::IVideoFrame>& frame, yulmediatypes::PixelFormat format,
                              std::int32_t width, std::int32_t height, yulmediatypes::PixelAspectRatio aspect,
                              bool flag1 = false, bool flag2 = false);

}  // namespace PQ
