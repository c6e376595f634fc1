#pragma once

#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"

namespace yulmediatypes {

// The 4:4:4:4 format to work on pictures of `format` in: BGRA for RGB and
// unknown formats, VUYA for YUV ones (Rec. 709 kept where a 709 VUYA of that
// depth exists), at the format's own depth (8u; 10 and 16 bits as 16u; float
// as 32f). Below quality 3 every picture works in 8 bits; at quality 5 every
// picture works in linear premultiplied float BGRP.
PixelFormat Select4444PixelFormat(const PixelFormat& format, RenderQuality quality);

}  // namespace yulmediatypes
