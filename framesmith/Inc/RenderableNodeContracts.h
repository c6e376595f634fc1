#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/TickTimeRange.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "yulmediatypes/TickTime.h"

// Faces of render-graph nodes beside the producer and prefetch ones
// (RenderableNodeProducer.h), and the helpers their producers share.
namespace QV {

// {A9D2871E-52C9-42F2-AC11-72C0FDBF5CD3}
inline constexpr com::GUID kIID_IRenderableNodeIntrinsicParameterProvider{
    0xA9D2871E, 0x52C9, 0x42F2, {0xAC, 0x11, 0x72, 0xC0, 0xFD, 0xBF, 0x5C, 0xD3}};

// A layer's built-in motion and opacity at an instant of its own time;
// implementations start from MakeDefaultIntrinsicParameters.
class IRenderableNodeIntrinsicParameterProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime& time,
                                              IntrinsicParameters& out) = 0;
};

// The ranges that lie in both sorted lists of disjoint half-open ranges,
// into `out` (cleared first). After each pair the list whose range ends
// first moves on (both when they end together), so no overlap is lost.
void IntersectRangeLists(const std::vector<YW::TickTimeRange>& a, const std::vector<YW::TickTimeRange>& b,
                         std::vector<YW::TickTimeRange>& out);

}  // namespace QV
