#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/FrameLayout.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/RenderQuality.h"

namespace PQ {

inline constexpr std::int32_t kResult_UnknownFormat = -1;
inline constexpr std::int32_t kResult_BadSize = -2;
inline constexpr std::int32_t kResult_OutOfMemory = -3;

// Makes a frame in memory, its pixels zeroed: every format of the media
// types' table and the DV formats (whose size is the DV frame's whatever
// is asked). 0, or kResult_UnknownFormat, kResult_BadSize (a side of 0 or
// less, a side above kMaxFrameSide, or a buffer above kMaxFrameBytes, all
// reckoned in 64 bits), kResult_OutOfMemory; `frame` is empty then. The two
// flags are the media layer's and change nothing here.
std::int32_t CreateVideoFrame(YW::VideoFrameRef& frame, yulmediatypes::PixelFormat format, std::int32_t width,
                              std::int32_t height, yulmediatypes::PixelAspectRatio aspect, bool flag1 = false,
                              bool flag2 = false);

// A frame with `frame`'s picture and description that its caller alone may
// change: `frame` itself when the caller's reference is the only one and the
// frame is neither cached nor read-only, else a copy (never cached or
// read-only). Empty for an empty frame or one that cannot be copied. The
// quality is the media layer's and changes nothing for a copy of the same
// format.
YW::VideoFrameRef MakeWriteableVideoFrame(const YW::VideoFrameRef& frame,
                                          yulmediatypes::RenderQuality quality);

// Copies the pixels of `source` into `destination`, a frame of the same
// format and size, plane by plane and row by row. False otherwise, or when
// `destination` may not change.
bool CopyFramePixels(YW::IVideoFrame& source, YW::IVideoFrame& destination);

}  // namespace PQ
