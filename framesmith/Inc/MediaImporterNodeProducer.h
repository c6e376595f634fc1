#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/RenderableCutlist.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "ingesthub/API/QV/Inc/MediaDocuments.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace QV {

// One frame asked of an importer's video media source: a time on the
// media's frame grid, a size in pixels and a pixel shape.
struct MediaImporterFrameRequest {
  ingesthub::MediaRationalTime time;
  ingesthub::MediaFrameSize size;
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
};

// The size a picture of `size` pixels of `aspect` takes in the request:
// the width corrected for the two pixel shapes and scaled, the height
// scaled; an odd width that came out narrower than both the source and an
// even requested width grows by one.
ingesthub::MediaFrameSize ComputeRequestSize(const ingesthub::MediaFrameSize& size,
                                             const yulmediatypes::PixelAspectRatio& aspect,
                                             const RenderParams& params);

// The render-graph node of the video of an importer's media stream that no
// sequence holds, finalized; every such node has the same identity, its
// frames are told apart by the source's frame identifiers.
void CreateMediaImporterNode(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<ingesthub::IMediaStream>& stream);

// Renders one frame of a media importer node: it never reads, it looks the
// frame up in the shared frame cache, where the node's prefetcher filed it,
// waiting up to ten times 10 ms of the process clock. Fixed after Create.
class MediaImporterNodeProducer : public IRenderableNodeProducer, public IRenderableNodePrefetchProvider {
 public:
  static void Create(RenderableNodeProducerRef& out, const KWB::InterfaceRef<ingesthub::IMediaStream>& stream,
                     const com::GUID& nodeID);

  std::int32_t AddRef() override { return ++mReferences; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // 0 with the cached frame; -1 without a video source or when the frame
  // did not arrive in time.
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& out) override;
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override;
  // Appends one MediaImporterNodePrefetcher for the frame.
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) override;

  // What the producer asks of the source for `times`.
  MediaImporterFrameRequest MakeFrameRequest(const YW::TickTimeRange& times,
                                             const RenderParams& params) const;

 private:
  MediaImporterNodeProducer(KWB::InterfaceRef<ingesthub::IMediaStream> stream, const com::GUID& nodeID);
  ~MediaImporterNodeProducer() override = default;

  KWB::InterfaceRef<ingesthub::IVideoMediaSource> VideoSource() const;

  KWB::InterfaceRef<ingesthub::IMediaStream> mStream;
  com::GUID mNodeID;
  std::atomic<std::int32_t> mReferences{0};
};

// {C2A9A413-35C9-43F3-9984-BE9804917C07}
inline constexpr com::GUID kIID_IMediaImporterNodePrefetch{
    0xC2A9A413, 0x35C9, 0x43F3, {0x99, 0x84, 0xBE, 0x98, 0x04, 0x91, 0x7C, 0x07}};

// Reads one frame of an importer's video media source ahead: asks for it
// asynchronously and files what arrives in the shared frame cache under
// the identifier the source gave for the request. It holds no frame; a
// frame under another identifier, an empty one or a failed read is not
// filed. The completion runs on the importer's thread and touches only the
// request handle.
class MediaImporterNodePrefetcher final : public KWB::KWBUnknown {
 public:
  static KWB::InterfaceRef<MediaImporterNodePrefetcher> Create(
      const KWB::InterfaceRef<ingesthub::IVideoMediaSource>& source,
      const MediaImporterFrameRequest& request);

  std::int32_t AddRef() override { return ++mReferences; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // Registers the frame with the shared cache (once), then 0 when it is
  // there already, else the source's answer to the read. One read at a
  // time: a start while one is outstanding answers 0 and asks nothing.
  std::int32_t StartPrefetch();
  // 0 with the cached frame, else kRenderResult_Unavailable.
  std::int32_t GetPrefetchedFrame(YW::VideoFrameRef& out);
  // The source's answer to cancelling the outstanding read; 0 without one.
  std::int32_t CancelPrefetch();
  com::GUID GetPrefetchKey() const { return mFrameID; }
  bool WaitForPrefetch(double /*seconds*/) { return false; }

  void OnFrameArrived(const KWB::InterfaceRef<YW::IVideoFrame>& frame, const yulcore::utility::Guid& id,
                      std::int32_t result);

 private:
  MediaImporterNodePrefetcher(KWB::InterfaceRef<ingesthub::IVideoMediaSource> source,
                              const MediaImporterFrameRequest& request);
  ~MediaImporterNodePrefetcher() override;

  KWB::InterfaceRef<ingesthub::IVideoMediaSource> mSource;
  MediaImporterFrameRequest mRequest;
  com::GUID mFrameID{};
  // 0: no read outstanding. The lock pairs the handle's store after the
  // read starts with the completion's clearing of it.
  std::mutex mHandleLock;
  std::atomic<std::int64_t> mRequestHandle{0};
  std::atomic<bool> mOutstanding{false};
  bool mDependencyRegistered = false;
  std::atomic<std::int32_t> mReferences{0};
};

}  // namespace QV
