#pragma once

#include "KWBFoundation/KWBUnknown.h"
#include "yulmediatypes/FieldType.h"

namespace JQ {

// The video segments a player plays: the pieces of a sequence, or of one
// clip, in time order. Named by the player's creation; what a player reads
// of them comes with the segment handling.
// {DD0D9EEA-2665-4332-AF1B-8C9E56ECE56D}
inline constexpr com::GUID kIID_IVideoSegments{
    0xDD0D9EEA, 0x2665, 0x4332, {0xAF, 0x1B, 0x8C, 0x9E, 0x56, 0xEC, 0xE5, 0x6D}};
class IVideoSegments : public KWB::KWBUnknown {
 public:
  // The field order of the segments' pictures (progressive unless told).
  virtual yulmediatypes::FieldType GetFieldType() { return yulmediatypes::kFieldType_Progressive; }
};

}  // namespace JQ
