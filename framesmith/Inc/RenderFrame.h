#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framesmith/Inc/RenderFrameRequest.h"

namespace QV {

// What a client renders: the producer of its frames (empty: black), the
// frame rectangle and pixel aspect ratio of its sequence, and the read-ahead
// it offers for a frame (appends the prefetchers of what `params` shows;
// empty: nothing to read ahead).
struct RenderSource {
  using PrefetchProvider =
      std::function<void(const RenderParams& params, std::vector<RenderableNodePrefetchPtr>& prefetchers)>;
  RenderableNodeProducerRef producer;
  // Without a producer: the segments whose cutlist renders, the one of
  // their cutlists the render object's source flags choose.
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  KWB::ParamRect bounds;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{1, 1};
  PrefetchProvider prefetchers;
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
  // What the setters below store; every request is built from one whole set.
  struct Settings {
    yulmediatypes::RenderQuality renderQuality = yulmediatypes::kRenderQuality_Full;
    std::int32_t deinterlaceQuality = -1;
    KWB::ParamRect outputRect;
    yulmediatypes::PixelAspectRatio outputRatio{1, 1};
    KWB::ParamRect sourceRect;
    yulmediatypes::PixelAspectRatio sourceRatio{};
    std::uint32_t fieldType = 0;
    std::uint32_t cacheFlags = 10;
    bool deinterlace = false;
    bool compositeOnBlack = true;
    std::weak_ptr<IRenderFrameClient> client;
    KWB::ImmutableString stationId;
    // Offered each frame first (an accelerated sequence renderer); empty:
    // the queue renders every frame.
    KWB::InterfaceRef<KWB::KWBUnknown> acceleratedInvoker;
    // Handed to requests as their render option; -1: every track.
    std::int32_t renderOption = -1;
    // Which of the source's cutlists requests render (CutlistSelector).
    bool useFirstSource = false;
    bool useThirdSource = false;

    // The requests' cutlist selector: 0 (the provider's first cutlist)
    // with useFirstSource, else 1 (the third) with useThirdSource, else 3
    // (the second).
    std::int32_t CutlistSelector() const { return useFirstSource ? 0 : useThirdSource ? 1 : 3; }
  };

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
  // The same with a whole set of settings instead of the stored ones and a
  // request id the caller drew from NextRenderRequestID (so it can file
  // the request before the queue may answer it). For callers on several
  // threads that each need their own settings; the stored ones are not
  // touched.
  std::int32_t RenderVideoFrameWith(const Settings& settings, std::int32_t requestId,
                                    yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                    const RenderSource& source,
                                    const std::vector<yulmediatypes::PixelFormat>& formats, bool synchronous,
                                    std::uint32_t priority, std::int32_t clientTag, YW::VideoFrameRef& frame);
  const Settings& GetSettings() const { return settings_; }
  // The cached frame of this request, whatever the cache flags say.
  bool FetchRenderedFrameFromCache(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                   const RenderSource& source,
                                   const std::vector<yulmediatypes::PixelFormat>& formats,
                                   YW::VideoFrameRef& frame);
  void CancelAllOutstandingAsyncRequests();
  void CancelOneOutstandingAsyncRequest(std::int32_t requestId);

  // Read-ahead. A prefetch is a request nobody hears of: priority 900, the
  // source's own rectangle and shape (whatever SetSourceRect says), a new
  // request id each; the queue reads its media ahead, then renders it into
  // the shared cache as the cache flags say. Negative times are refused
  // with std::invalid_argument.
  //
  // Queues a prefetch of `time` in `formats` at `rate`, and remembers a
  // non-empty format list and a rate other than the default for the calls
  // below. Nothing is queued without a live queue.
  void PrefetchMediaWithRenderParameters(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                         const RenderSource& source,
                                         const std::vector<yulmediatypes::PixelFormat>& formats);
  // The same with the remembered formats and rate; nothing before a format
  // list was remembered.
  void PrefetchMedia(yulmediatypes::TickTime time, const RenderSource& source);
  // Stops what the request of these values reads ahead: the prefetches of
  // this object queued for the same frame (same key) are cancelled in the
  // queue, wherever they wait.
  void CancelPrefetchMediaWithRenderParameters(yulmediatypes::TickTime time,
                                               const yulmediatypes::FrameRate& rate,
                                               const RenderSource& source,
                                               const std::vector<yulmediatypes::PixelFormat>& formats);
  void ReservedPrefetchOperation(const RenderSource&) {}
  // Fetches on this thread every media frame the render of `time` needs
  // (with the remembered formats and rate) into the shared cache. False
  // before any format list was remembered, and at the first prefetcher that
  // cannot give its frame (what came before stays cached). A null
  // prefetcher throws KWB::NullInterfaceException.
  bool PrefetchSegmentFrames(yulmediatypes::TickTime time, const RenderSource& source);

  void SetRenderQuality(yulmediatypes::RenderQuality quality) { settings_.renderQuality = quality; }
  void SetDeinterlaceQuality(std::int32_t quality) { settings_.deinterlaceQuality = quality; }
  void SetOutputRect(const KWB::ParamRect& rect, const yulmediatypes::PixelAspectRatio& ratio) {
    settings_.outputRect = rect;
    settings_.outputRatio = ratio;
  }
  // All zero: the source's own bounds and ratio.
  void SetSourceRect(const KWB::ParamRect& rect, const yulmediatypes::PixelAspectRatio& ratio) {
    settings_.sourceRect = rect;
    settings_.sourceRatio = ratio;
  }
  // -1 (invalid) is refused with std::invalid_argument; 3 is stored as 0.
  void SetFieldType(std::int32_t fieldType);
  void SetCacheFlags(std::uint32_t flags) { settings_.cacheFlags = flags; }
  // Renders only the field each requested time falls in.
  void SetDeinterlace(bool deinterlace) { settings_.deinterlace = deinterlace; }
  // The previous value.
  bool SetCompositeOnBlack(bool composite);
  void SetClient(const std::shared_ptr<IRenderFrameClient>& client) { settings_.client = client; }
  // The station told of renders' ends while no client is live.
  void SetStationID(const KWB::ImmutableString& station) { settings_.stationId = station; }
  void SetAcceleratedInvoker(const KWB::InterfaceRef<KWB::KWBUnknown>& invoker) {
    settings_.acceleratedInvoker = invoker;
  }
  // Renders only the compositor tracks up to this index; -1 every track.
  void SetRenderOption(std::int32_t option) { settings_.renderOption = option; }
  // Which cutlist of the source renders; see Settings::CutlistSelector.
  void SetUseFirstSource(bool on) { settings_.useFirstSource = on; }
  void SetUseThirdSource(bool on) { settings_.useThirdSource = on; }

 private:
  std::int32_t Render(const Settings& settings, std::int32_t requestId, yulmediatypes::TickTime time,
                      const yulmediatypes::FrameRate& rate, const RenderSource& source,
                      const std::vector<yulmediatypes::PixelFormat>& formats, bool synchronous,
                      std::uint32_t priority, std::int32_t clientTag, YW::VideoFrameRef& frame,
                      std::int32_t* requestIdOut);
  RenderFrameRequest BuildRequest(const Settings& settings, yulmediatypes::TickTime time,
                                  const yulmediatypes::FrameRate& rate, const RenderSource& source,
                                  const std::vector<yulmediatypes::PixelFormat>& formats,
                                  std::uint32_t priority, std::int32_t clientTag, std::int32_t requestId,
                                  bool sourceBounds = false) const;
  RenderFrameRequest BuildPrefetchRequest(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate,
                                          const RenderSource& source,
                                          const std::vector<yulmediatypes::PixelFormat>& formats) const;

  // The ids of the prefetches queued, by request key; a prefetch leaves
  // when the queue has answered it. Shared with the requests' callbacks,
  // which may outlive the object.
  struct PrefetchBook {
    std::mutex mutex;
    struct KeyOrder {
      bool operator()(const com::GUID& a, const com::GUID& b) const {
        return std::memcmp(&a, &b, sizeof a) < 0;
      }
    };
    std::multimap<com::GUID, std::int32_t, KeyOrder> ids;
  };

  Settings settings_;

  // The remembered prefetch formats and rate.
  void Remembered(std::vector<yulmediatypes::PixelFormat>& formats, yulmediatypes::FrameRate& rate) const;
  // Guards the remembered prefetch formats and rate.
  mutable std::mutex lock_;
  std::vector<yulmediatypes::PixelFormat> lastRequestedFormats_;
  yulmediatypes::FrameRate lastFrameRate_ = yulmediatypes::kFrameRate_Zero;
  std::shared_ptr<PrefetchBook> prefetchBook_ = std::make_shared<PrefetchBook>();
};

}  // namespace QV
