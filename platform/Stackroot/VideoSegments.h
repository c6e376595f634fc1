#pragma once

#include "KWBFoundation/KWBUnknown.h"

namespace JQ {

// The video segments a player plays: the pieces of a sequence, or of one
// clip, in time order. Named by the player's creation; what a player reads
// of them comes with the segment handling.
class IVideoSegments : public KWB::KWBUnknown {};

}  // namespace JQ
