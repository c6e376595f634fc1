#include "yulmediatypes/Pulldown.h"

namespace yulmediatypes {

namespace {

// Position in the five-frame pattern of the video frame holding each film
// frame of a group, and whether its first field lies one frame earlier.
struct FilmFrame {
  std::int64_t position;
  bool split;
};
constexpr FilmFrame kGroup[4] = {{0, false}, {1, false}, {3, true}, {4, false}};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// The video frame, counted from the pattern's first AA frame, of film frame
// `index` counted from that frame's A.
std::int64_t PatternFrame(std::int64_t index, bool* split) {
  const std::int64_t group = FloorDiv(index, 4);
  const FilmFrame& f = kGroup[index - group * 4];
  *split = f.split;
  return group * 5 + f.position;
}

}  // namespace

TickTime MapPulldownFrameTo2997Frame(TickTime filmTime, const FrameRate& videoRate, PulldownCadence cadence,
                                     bool* split) {
  bool splitFrame = false;
  const TickTime videoTicks = videoRate.GetTicksPerFrame();
  if (cadence < kPulldownCadence_AA || cadence > kPulldownCadence_DD || videoTicks <= 0) {
    if (split) *split = false;
    return filmTime;
  }
  const std::int64_t phase = cadence - kPulldownCadence_AA;
  // The first film frame whose every field is at or after the clip's start.
  std::int64_t first = 0;
  for (;; ++first) {
    const std::int64_t frame = PatternFrame(first, &splitFrame) - phase;
    if (frame - (splitFrame ? 1 : 0) >= 0) break;
  }
  const TickTime filmTicks = videoTicks * 5 / 4;
  const std::int64_t film = FloorDiv(filmTime, filmTicks);
  const std::int64_t frame = PatternFrame(first + film, &splitFrame) - phase;
  if (split) *split = splitFrame;
  return frame * videoTicks;
}

}  // namespace yulmediatypes
