#include "Pictline/VideoFrames.h"

#include "Pictline/MemoryVideoFrame.h"

namespace PQ {

std::int32_t CreateVideoFrame(KWB::InterfaceRef<YW::IVideoFrame>& frame, yulmediatypes::PixelFormat format,
                              std::int32_t width, std::int32_t height, yulmediatypes::PixelAspectRatio aspect,
                              bool, bool) {
  frame.Reset();
  if (format != YW::kPixelFormat_BGRA_4444_8u) return -1;
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return -2;
  frame = KWB::InterfaceRef<YW::IVideoFrame>(new MemoryVideoFrame(format, width, height, aspect, 4));
  return 0;
}

}  // namespace PQ
