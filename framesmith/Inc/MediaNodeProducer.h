#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/Media.h"
#include "Stackroot/VideoSegmentNode.h"
#include "Tapewell/TimeTransform.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "framesmith/Inc/RenderableSource.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// What a media node hands each of its producers.
struct MediaNodeSettings {
  // Top of the node's source chain; empty: the producer's other ways.
  RenderableSourceRef sourceChain;
  // What the clip plays: answers JQ::IVideoSegments (the media's frame,
  // pixel shape and field order), a nested sequence also
  // YW::IRenderableCutlistProvider.
  KWB::InterfaceRef<KWB::KWBUnknown> segments;
  // Imported media without a source chain: the medium and its stream,
  // rendered as a one-clip imported segment by the render service.
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  KWB::InterfaceRef<JQ::IVideoStreamFormat> stream;
  std::uint32_t trackIndex = 0;
  bool scaleToFrame = false;
  yulmediatypes::TickTime clipIn = 0;
  yulmediatypes::TickTime clipOut = 0;
  // Added to both requested instants.
  yulmediatypes::TickTime contentOffset = 0;
  std::uint32_t frameHoldMode = 0;
  bool frameHoldDeinterlace = false;
  bool reverseFieldDominance = false;
  std::uint32_t fieldProcessing = 0;
  bool frameBlend = false;
  double speed = 1.0;
  YW::TimeTransformRef timeTransform;
  bool offline = false;
  bool pending = false;
  bool backwards = false;
  bool still = false;
  // When valid, every request shows this instant (a still range's start).
  yulmediatypes::TickTime freezeTime = yulmediatypes::kTime_Invalid;
};

// The request a media node's source chain gets: the media's instants, the
// fitted size, the media's frame as the full frame, every track; scaled to
// the frame, both scales the smaller of the two the fit used.
RenderParams DeriveSourceParams(const RenderParams& request, const YW::TickTimeRange& pair,
                                const JQ::FrameRect& fitRect, const JQ::FrameRect& mediaRect,
                                const yulmediatypes::PixelAspectRatio& mediaAspect, bool scaleToFrame);

// Renders one frame of a media node: through its source chain, as the
// offline (2) or pending (1) still at the fitted size, imported media
// without a chain as a one-clip segment of the render service (in the
// first format the media gives without further work), or, for a nested
// sequence, the node its cutlist shows (the second cutlist when the
// request's selector is set, in the frame and in its hash alike) through
// the shared frame cache. Fixed after Create; one render thread at a time.
class MediaNodeProducer : public IRenderableNodeProducer, public IRenderableNodePrefetchProvider {
 public:
  static void Create(RenderableNodeProducerRef& out, const MediaNodeSettings& settings,
                     const com::GUID& nodeID);

  std::int32_t AddRef() override { return ++mReferences; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // 0 with a frame; kRenderResult_Unavailable (and no frame) without one.
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& out) override;
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override;
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) override;

 private:
  MediaNodeProducer(const MediaNodeSettings& settings, const com::GUID& nodeID)
      : mSettings(settings), mNodeID(nodeID) {}
  ~MediaNodeProducer() override = default;

  struct Prepared;
  Prepared Prepare(const YW::TickTimeRange& times, const RenderParams& params) const;
  // The one-clip imported segment imported media without a chain is
  // rendered (and read ahead) as.
  std::shared_ptr<const JQ::ImportedVideoSegmentNode> ImportedSegment(bool deinterlace) const;
  std::int32_t RenderImportedMedia(const Prepared& p, const RenderParams& params,
                                   YW::VideoFrameRef& out) const;

  MediaNodeSettings mSettings;
  com::GUID mNodeID;
  std::atomic<std::int32_t> mReferences{0};
};

}  // namespace QV
