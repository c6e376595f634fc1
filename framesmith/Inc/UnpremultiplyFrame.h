#pragma once

#include <cstdint>

#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/RenderQuality.h"

namespace QV {

// Whether `frame` is one UnpremultiplyFrame changes: its medium's alpha is
// premultiplied (`alphaKind` 2), and the frame is a plain 4:4:4:4 picture
// (no packed layout, no bit 0 in its properties) with alpha and rows the
// image routines can address.
bool FrameNeedsUnpremultiply(const YW::VideoFrameRef& frame, std::uint32_t alphaKind);

// Premultiplied colour undone in a writable copy of `frame` (the frame
// itself when it may be changed): against black by converting from the
// premultiplied variant of its format, against any other matte colour
// (0x00RRGGBB, as sources give it) by the matte routine; the result's alpha
// is straight. Any other frame comes back as it is, the same object.
// Throws KWB::NullInterfaceException for an empty frame or when no copy
// can be made.
YW::VideoFrameRef UnpremultiplyFrame(const YW::VideoFrameRef& frame, std::uint32_t alphaKind,
                                     std::uint32_t matteColour, yulmediatypes::RenderQuality quality);

}  // namespace QV
