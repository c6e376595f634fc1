#pragma once

#include <cstdint>

#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"

namespace PQ {

// A frame whose pixels the image routines can reach row by row through its
// buffer and layout faces, at `frame`'s own size. Every frame this library
// makes is one already, so `result` becomes `frame` itself and the wanted
// format is only a wish (0). A frame without both faces gives
// kResult_Unsupported and an empty result; an empty frame kResult_BadSize.
std::int32_t MakeAddressableVideoFrame(const YW::VideoFrameRef& frame, YW::VideoFrameRef& result,
                                       yulmediatypes::PixelFormat wanted,
                                       yulmediatypes::RenderQuality quality);

}  // namespace PQ
