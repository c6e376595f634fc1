#pragma once

#include <cstdint>
#include <functional>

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

// The bytes a frame of `format` at that size holds (a DV format's whatever
// is asked), as CreateVideoFrame would make it; 0 when it would refuse.
std::int64_t VideoFrameBytes(yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height);

// The same over `bytes` of memory the caller lends (a pool buffer a plug-in
// reads into, so that nothing is copied after): its pixels are left as they
// are, and `release` runs once the frame is gone. Also kResult_BadSize when
// `bytes` is short of the layout; `release` runs at once on any refusal.
std::int32_t CreateVideoFrameOver(YW::VideoFrameRef& frame, yulmediatypes::PixelFormat format,
                                  std::int32_t width, std::int32_t height,
                                  yulmediatypes::PixelAspectRatio aspect, std::uint8_t* memory,
                                  std::int64_t bytes, std::function<void()> release);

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
