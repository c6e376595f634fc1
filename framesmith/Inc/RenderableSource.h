#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// {AECA09FC-9C02-412D-AE18-E5DCDDA00B6B}
inline constexpr com::GUID kIID_IRenderableSource{
    0xAECA09FC, 0x9C02, 0x412D, {0xAE, 0x18, 0xE5, 0xDC, 0xDD, 0xA0, 0x0B, 0x6B}};

using SourcePrefetchList = std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>;

// One link of a media node's per-frame chain: a leaf that reads the media,
// or a source over another source that changes the frame or its timing.
// Times are pairs (the instant the upper field shows, the instant the lower
// field shows). Sources never change after their creator returns, so one
// chain serves any number of threads at once.
class IRenderableSource : public KWB::KWBUnknown {
 public:
  // The instants the frame this source would deliver for `requested` shows.
  virtual void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                             YW::TickTimeRange& out) = 0;
  // Appends the prefetchers rendering `times` needs; never removes any.
  virtual void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                             SourcePrefetchList& out) = 0;
  // Releases what `frame` holds, then renders into it. A failing call below
  // leaves as RenderRequestException (RenderFrameRequest.h) with that call's
  // result.
  virtual void Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) = 0;
  virtual yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) = 0;
  // The rate field instants step in: one field lasts one frame of it.
  virtual yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) = 0;
  virtual KWB::InterfaceRef<IRenderableSource>& GetSelfReference(
      KWB::InterfaceRef<IRenderableSource>& out) = 0;
};
using RenderableSourceRef = KWB::InterfaceRef<IRenderableSource>;

// The earlier instant of a pair: the frame's own time.
constexpr yulmediatypes::TickTime Earlier(const YW::TickTimeRange& times) {
  return times.first < times.second ? times.first : times.second;
}
constexpr YW::TickTimeRange Swapped(const YW::TickTimeRange& times) { return {times.second, times.first}; }
constexpr bool IsProgressive(const YW::TickTimeRange& times) { return times.first == times.second; }

}  // namespace QV
