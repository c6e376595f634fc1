/*
 * Passes a video frame through unchanged once it has proved to offer both the buffer and the
 * layout interface.
 */
#include "Pictline/AddressableVideoFrame.h"

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"

namespace PQ {

std::int32_t MakeAddressableVideoFrame(const YW::VideoFrameRef& frame, YW::VideoFrameRef& result,
                                       yulmediatypes::PixelFormat /*wanted*/,
                                       yulmediatypes::RenderQuality /*quality*/) {
  // Cleared first so that every failure leaves it empty; result must therefore be a different
  // reference object from frame.
  result.Reset();
  if (!frame) return kResult_BadSize;
  const auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  const auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) return kResult_Unsupported;
  result = frame;
  return 0;
}

}  // namespace PQ
