#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framesmith/Inc/RenderFrameRequest.h"

namespace QV {

// What a client renders: the producer of its frames (empty: black) and the
// frame rectangle and pixel aspect ratio of its sequence.
struct RenderSource {
  RenderableNodeProducerRef producer;
  KWB::ParamRect bounds;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{1, 1};
};

// Result codes of a render object.
inline constexpr std::int32_t kRenderFrame_Queued = 0x200D0001;

// The next id from the process's request counter; the first is 2.
std::int32_t NextRenderRequestID();

// One client's way to render frames: its settings go into every request it
// builds; a frame in the shared cache is answered on the caller's thread,
// anything else through the render frame queue, synchronously (the call
// waits) or not (the client hears the result). Settings are not locked: set
// them from the thread that renders. Any number of threads may render
// synchronously through one object at once; each request has its own event.
class RenderFrame {
 public:
  RenderFrame() = default;
  // Cancels what this object still has waiting in the queue.
  ~RenderFrame();
  RenderFrame(const RenderFrame&) = delete;
  RenderFrame& operator=(const RenderFrame&) = delete;

  // kRenderResult_Rendered with `frame` (cached, or a synchronous render),
  // kRenderFrame_Queued for an asynchronous request, kRenderResult_Failed
  // without a frame (no queue, or the render gave none). Throws
  // std::invalid_argument for an empty format list and the request's own
  // refusals (an output rectangle not set, say).
  std::int32_t RenderVideoFrame(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                const RenderSource& source,
                                const std::vector<yulmediatypes::PixelFormat>& formats, bool synchronous,
                                std::uint32_t priority, std::int32_t clientTag, YW::VideoFrameRef& frame,
                                std::int32_t* requestId);
  // The cached frame of this request, whatever the cache flags say.
  bool FetchRenderedFrameFromCache(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                   const RenderSource& source,
                                   const std::vector<yulmediatypes::PixelFormat>& formats,
                                   YW::VideoFrameRef& frame);
  void CancelAllOutstandingAsyncRequests();
  void CancelOneOutstandingAsyncRequest(std::int32_t requestId);

  void SetRenderQuality(yulmediatypes::RenderQuality quality) { renderQuality_ = quality; }
  void SetDeinterlaceQuality(std::int32_t quality) { deinterlaceQuality_ = quality; }
  void SetOutputRect(const KWB::ParamRect& rect, const yulmediatypes::PixelAspectRatio& ratio) {
    outputRect_ = rect;
    outputRatio_ = ratio;
  }
  // All zero: the source's own bounds and ratio.
  void SetSourceRect(const KWB::ParamRect& rect, const yulmediatypes::PixelAspectRatio& ratio) {
    sourceRect_ = rect;
    sourceRatio_ = ratio;
  }
  // -1 (invalid) is refused with std::invalid_argument; 3 is stored as 0.
  void SetFieldType(std::int32_t fieldType);
  void SetCacheFlags(std::uint32_t flags) { cacheFlags_ = flags; }
  // The previous value.
  bool SetCompositeOnBlack(bool composite);
  void SetClient(const std::shared_ptr<IRenderFrameClient>& client) { client_ = client; }

 private:
  RenderFrameRequest BuildRequest(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                  const RenderSource& source,
                                  const std::vector<yulmediatypes::PixelFormat>& formats,
                                  std::uint32_t priority, std::int32_t clientTag,
                                  std::int32_t requestId) const;

  yulmediatypes::RenderQuality renderQuality_ = yulmediatypes::kRenderQuality_Full;
  std::int32_t deinterlaceQuality_ = -1;
  KWB::ParamRect outputRect_;
  yulmediatypes::PixelAspectRatio outputRatio_{1, 1};
  KWB::ParamRect sourceRect_;
  yulmediatypes::PixelAspectRatio sourceRatio_{};
  std::uint32_t fieldType_ = 0;
  std::uint32_t cacheFlags_ = 10;
  bool compositeOnBlack_ = true;
  std::weak_ptr<IRenderFrameClient> client_;
};

}  // namespace QV
