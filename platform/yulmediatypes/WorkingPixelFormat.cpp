/*
 * Picks the four-channel working format for a picture from its table entry, its property bits and
 * the render quality. Quality is tested first, then depth, then RGB against YUV, with Rec. 709
 * looked at last.
 */
#include "yulmediatypes/WorkingPixelFormat.h"

namespace yulmediatypes {

PixelFormat Select4444PixelFormat(const PixelFormat& format, RenderQuality quality) {
  if (quality >= kRenderQuality_FullLinear) return kPixelFormat_BGRP_4444_32f_Linear;
  const PixelFormatInfo* info = FindPixelFormatInfo(format);
  const bool rgb = info == nullptr || info->rgb;
  const bool rec709 = (format.properties & kPixelFormatProperty_Rec709) != 0;
  enum { k8, k16, k32 } depth = k8;
  // Depth rises above 8 bits only with a table entry, so a format missing from the table works in
  // 8-bit BGRA even if its Float bit is set.
  if (info != nullptr && quality >= kRenderQuality_High) {
    if ((format.properties & kPixelFormatProperty_Float) != 0) {
      depth = k32;
    } else if (info->bitsPerSample > 8) {
      depth = k16;
    }
  }
  switch (depth) {
    case k32:
      if (rgb) return kPixelFormat_BGRA_4444_32f;
      return rec709 ? kPixelFormat_VUYA_4444_32f_709 : kPixelFormat_VUYA_4444_32f;
    case k16:
      return rgb ? kPixelFormat_BGRA_4444_16u : kPixelFormat_VUYA_4444_16u;
    case k8:
      break;
  }
  if (rgb) return kPixelFormat_BGRA_4444_8u;
  return rec709 ? kPixelFormat_VUYA_4444_8u_709 : kPixelFormat_VUYA_4444_8u;
}

}  // namespace yulmediatypes
