#pragma once

#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/RenderParams.h"

namespace QV {

// `frame`'s picture in a frame the caller may change and the image routines
// can address: a sequence-sized frame scaled into a new output frame, any
// other at its own size (a copy when it is shared, cached or read-only).
// Empty when no frame can be made; an empty frame throws
// KWB::NullInterfaceException.
YW::VideoFrameRef MakeWritableFrame(const YW::VideoFrameRef& frame, const RenderParams& params);

}  // namespace QV
