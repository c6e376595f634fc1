#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "yulmediatypes/TickTime.h"

namespace JQ {
class ImportedVideoSegmentNode;
}

namespace QV {

// The read-ahead of one frame of a media node's video source: the frame the
// source identifies for (time, format, settings) is taken from the shared
// frame cache, or fetched into it (on the source's asynchronous face, else
// on the video-source prefetcher's executor), or read at once when asked
// for and still missing. Prefetchers of one frame share one fetch through
// a process-wide table of fetches in flight; a prefetcher holds at most one
// count there and gives it back when it takes its frame, cancels or dies.
// A frame without an identifier never enters the table or the cache.
//
// One caller uses a prefetcher at a time; the fetch's completion, on
// another thread, touches only the shared result slot.
class MediaNodePrefetcher;

// The frame's read is still under way (ours; a prefetcher that is not ready).
inline constexpr std::int32_t kPrefetchResult_NotReady = static_cast<std::int32_t>(0xA00F0008u);

// {2600A513-1D97-426C-8126-4E0F67C1EB1F} (ours): a media node's prefetcher
// as the render graph's prefetch lists carry it, a counted object the
// render queue takes the prefetcher out of.
inline constexpr com::GUID kIID_IMediaNodePrefetch{
    0x2600A513, 0x1D97, 0x426C, {0x81, 0x26, 0x4E, 0x0F, 0x67, 0xC1, 0xEB, 0x1F}};
class MediaNodePrefetchObject final : public KWB::KWBUnknown {
 public:
  // The counted object holding `prefetcher` (empty for none).
  static KWB::InterfaceRef<KWB::KWBUnknown> Wrap(std::shared_ptr<MediaNodePrefetcher> prefetcher);
  // The prefetcher `object` holds, when it is one of these.
  static std::shared_ptr<MediaNodePrefetcher> Unwrap(const KWB::InterfaceRef<KWB::KWBUnknown>& object);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

 private:
  explicit MediaNodePrefetchObject(std::shared_ptr<MediaNodePrefetcher> prefetcher)
      : prefetcher_(std::move(prefetcher)) {}
  ~MediaNodePrefetchObject() = default;
  const std::shared_ptr<MediaNodePrefetcher> prefetcher_;
  std::atomic<std::int32_t> references_{0};
};

class MediaNodePrefetcher : public IRenderableNodePrefetch {
 public:
  // A prefetcher when the source serves frame requests or fetches
  // asynchronously, else none. An empty source gives none.
  static std::shared_ptr<MediaNodePrefetcher> CreateFor(
      const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source, const JQ::FrameFormat& format,
      yulmediatypes::TickTime time, const YW::BinaryData& settings);

  MediaNodePrefetcher(const MediaNodePrefetcher&) = delete;
  MediaNodePrefetcher& operator=(const MediaNodePrefetcher&) = delete;
  ~MediaNodePrefetcher() override;

  // Registers the frame with the shared cache, takes it from there or joins
  // (or starts) its fetch. The asynchronous face's start result, else 0.
  std::int32_t StartPrefetch();
  // 0 with the frame (from the cache, else read now). While a read of it
  // is still under way on the prefetcher's executor (this prefetcher's own
  // or the one it joined), kPrefetchResult_NotReady: asked again later,
  // the frame is in the cache. Without a frame: the failed fetch's result
  // when one failed, else kRenderResult_Unavailable.
  std::int32_t GetPrefetchedFrame(YW::VideoFrameRef& out);
  // Gives back this prefetcher's count (the last one cancels an
  // asynchronous fetch), lets go of the frame and the cache registration.
  void CancelPrefetch();
  const com::GUID& GetPrefetchKey() const { return mFrameID; }
  // The asynchronous face's wait; false at once without one.
  bool WaitForPrefetch(double seconds);

  std::int32_t BeginPrefetch() override { return StartPrefetch(); }
  std::int32_t FetchFrame(YW::VideoFrameRef& frame) override { return GetPrefetchedFrame(frame); }
  void EndPrefetch() override { CancelPrefetch(); }
  bool WantsMoreTime(double seconds) override { return WaitForPrefetch(seconds); }

  // The table of fetches in flight: prefetchers waiting for `id` (0 when
  // none), and the number of frames waited for.
  static std::uint32_t InFlightCount(const com::GUID& id);
  static std::size_t InFlightFrameCount();

 private:
  MediaNodePrefetcher(const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                      const JQ::FrameFormat& format, yulmediatypes::TickTime time,
                      const YW::BinaryData& settings);
  void GiveBackInFlight();

  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> mVideoSource;
  KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource> mAsyncSource;
  JQ::FrameFormat mFormat;
  yulmediatypes::TickTime mTime = 0;
  YW::BinaryData mOpaqueData;
  com::GUID mFrameID;
  bool mDependencyRegistered = false;
  // This prefetcher holds a count for mFrameID in the table.
  bool mInFlight = false;
  YW::VideoFrameRef mFrame;
  // The failed result of a fetch, written by its completion on the
  // executor's thread; shared so that a completion after the prefetcher
  // is gone writes into live memory.
  std::shared_ptr<std::atomic<std::int32_t>> mFetchResult;
};

// The read-ahead of the frame a one-clip imported segment shows at media
// `time` (the segment's time scale applied), asked of its stream's video
// source in `format` at the fitted size and pixel shape, in the field order
// and quality asked; the source completes the format for the unscaled
// time. None when the source can read no frame ahead.
std::shared_ptr<MediaNodePrefetcher> MakeMediaPrefetcher(
    const JQ::ImportedVideoSegmentNode& segment, yulmediatypes::RenderQuality quality,
    std::uint32_t fieldType, yulmediatypes::TickTime time, const JQ::FrameRect& fitRect,
    const yulmediatypes::PixelAspectRatio& aspect, const yulmediatypes::PixelFormat& format);

}  // namespace QV
