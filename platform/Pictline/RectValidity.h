#pragma once

#include "Tapewell/Rect.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"

namespace PQ {

// Whether frames of `format` can be made over `rect` with `aspect`: a rect
// of positive area from (0, 0) inside the frame library's largest side,
// 4:2:2 and 4:2:0 ones of even width (4:2:0 also of even height), a DV
// format only at its own picture size, an aspect of positive terms.
bool RectIsValidForPixelFormat(const yulmediatypes::PixelFormat& format, const YW::Rect& rect,
                               const yulmediatypes::PixelAspectRatio& aspect);

}  // namespace PQ
