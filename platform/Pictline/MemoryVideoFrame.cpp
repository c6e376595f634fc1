#include "Pictline/MemoryVideoFrame.h"

namespace PQ {

MemoryVideoFrame::MemoryVideoFrame(yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height,
                                   yulmediatypes::PixelAspectRatio aspect, std::int32_t bytesPerPixel)
    : format_(format),
      width_(width),
      height_(height),
      aspect_(aspect),
      rowBytes_((width * bytesPerPixel + 15) / 16 * 16),
      pixels_(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(height), 0) {}

}  // namespace PQ
