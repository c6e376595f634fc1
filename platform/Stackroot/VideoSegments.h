#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Tapewell/RenderableCutlist.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace JQ {

// A stretch of the segments and how a player can play it: 1 in real time,
// 2 not in real time, 4 in real time at reduced quality.
struct RealTimeSegment {
  yulmediatypes::TickTime start = 0;
  yulmediatypes::TickTime end = 0;
  std::int32_t status = 1;
  friend bool operator==(const RealTimeSegment&, const RealTimeSegment&) = default;
};

// The video segments a player plays: the pieces of a sequence, or of one
// clip, in time order, with the frame they fill and the renderable cutlist
// the render service renders them through.
// {DD0D9EEA-2665-4332-AF1B-8C9E56ECE56D}
inline constexpr com::GUID kIID_IVideoSegments{
    0xDD0D9EEA, 0x2665, 0x4332, {0xAF, 0x1B, 0x8C, 0x9E, 0x56, 0xEC, 0xE5, 0x6D}};
class IVideoSegments : public KWB::KWBUnknown {
 public:
  // The field order of the segments' frames; kFieldType_Any: the order of
  // whoever renders them.
  virtual yulmediatypes::FieldType GetFieldType() { return yulmediatypes::kFieldType_Any; }
  virtual FrameRect GetBounds() { return {}; }
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() {
    return yulmediatypes::kPixelAspectRatio_Square;
  }
  // Empty: nothing to render (black).
  virtual YW::RenderableCutlistRef GetRenderableCutlist() { return {}; }
  // The player's answer, from the start of time to its end, of what it can
  // play in real time.
  virtual void SetRealTimeStatus(const std::vector<RealTimeSegment>& /*segments*/) {}
};

}  // namespace JQ
