#pragma once

#include <atomic>
#include <cstdint>

namespace qd::ctrl {

// Which frames a player shows when it falls behind: level 1 shows every
// frame, each level above skips more in a fixed pattern (shown fractions 1,
// 0.8, 2/3, 0.5 and 1/3 for levels 1 to 5). Levels only rise during one
// playback. The fetch thread steps, the presenting thread raises and reads
// the level: every field is atomic.
class FrameSkipCadence {
 public:
  // Frames to step forward for the next fetch.
  std::int32_t NextStep();
  // The fraction of frames the level after `level` shows.
  static double ShownFraction(std::int32_t level);
  void Raise();
  void Reset();
  std::int32_t Level() const { return level_.load(); }

  // The profiler's count when the level last changed.
  std::atomic<std::int32_t> lastChange{0};

 private:
  std::atomic<std::int32_t> level_{1};
  std::atomic<std::int32_t> counter_{0};
};

}  // namespace qd::ctrl
