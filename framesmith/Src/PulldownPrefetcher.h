#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/VideoSource.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// The read-ahead of a film frame that a stream removing 2:3 pulldown builds
// from two video frames: both are read ahead, and the frame is the later
// one (made writable) with the earlier one's field merged in, made once and
// kept until the read-ahead ends.
class PulldownPrefetcher : public IRenderableNodePrefetch {
 public:
  // `earlier` and `later` may not be empty (else the calls throw
  // KWB::NullInterfaceException).
  PulldownPrefetcher(RenderableNodePrefetchPtr earlier, RenderableNodePrefetchPtr later)
      : earlier_(std::move(earlier)), later_(std::move(later)) {}

  // Both reads start, the earlier first; 0.
  std::int32_t BeginPrefetch() override;
  // 0 and the merged frame; kRenderResult_Unavailable when either frame
  // is missing or the merge fails (nothing kept then).
  std::int32_t FetchFrame(YW::VideoFrameRef& frame) override;
  void EndPrefetch() override;
  // The queue waits its usual time and no longer.
  bool WantsMoreTime(double) override { return false; }

 private:
  void Require() const;

  RenderableNodePrefetchPtr earlier_;
  RenderableNodePrefetchPtr later_;
  YW::VideoFrameRef merged_;
};

// The read-ahead of one clip frame: a pulldown prefetcher for a film frame
// split over two video frames, else the media's own read-ahead of the one
// frame (none when the source offers none). `hash` is the frame's cache
// key; a merged frame gets a new one each time, so no cached frame ever
// answers for it.
struct ClipFramePrefetch {
  RenderableNodePrefetchPtr prefetch;
  com::GUID hash{};
  bool split = false;
};
// Throws KWB::NullInterfaceException for a stream without its media side.
ClipFramePrefetch ChooseClipFramePrefetch(const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                                          const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                          const JQ::FrameFormat& format, yulmediatypes::TickTime time);

}  // namespace QV
