#pragma once

#include <cstdint>

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace yulmediatypes {

// Where a clip of 2:3 pulldown starts in the pattern. Four film frames A B C
// D fill five video frames, the fields running A A, B B, B C, C D, D D; the
// cadence names the pair the clip's first video frame holds.
enum PulldownCadence : std::uint32_t {
  kPulldownCadence_None = 0,
  kPulldownCadence_AA = 1,
  kPulldownCadence_BB = 2,
  kPulldownCadence_BC = 3,
  kPulldownCadence_CD = 4,
  kPulldownCadence_DD = 5,
};

// The time of the video frame (of `videoRate`, the pulled-down rate) that
// holds the film frame at `filmTime`, a time on the grid of film frames
// lasting five fourths of a video frame. Film frames count from the first
// one whose fields all lie in the clip. `split` says whether the film frame's
// other field lies in the video frame before the one returned (the C frame).
// Without a cadence or a rate the time comes back unchanged and unsplit.
TickTime MapPulldownFrameTo2997Frame(TickTime filmTime, const FrameRate& videoRate, PulldownCadence cadence,
                                     bool* split);

}  // namespace yulmediatypes
