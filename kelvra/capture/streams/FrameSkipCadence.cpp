/*
 * Turns a lag level into the number of frames to advance per fetch, with a counter that spreads
 * the skips evenly at the levels that mix steps of 1 and 2.
 */
#include "capture/streams/FrameSkipCadence.h"

namespace qd::ctrl {

std::int32_t FrameSkipCadence::NextStep() {
  switch (level_.load()) {
    case 2: {
      // 2, 1, 1, 1: five frames in four steps.
      const std::int32_t counter = counter_.load() % 4 + 1;
      counter_ = counter;
      return counter == 1 ? 2 : 1;
    }
    case 3: {
      // The counter runs 1, 2, 1, 2, giving steps 2, 1, 2, 1: three frames in two steps, or 2/3
      // shown.
      const std::int32_t counter = counter_.load() == 1 ? 2 : 1;
      counter_ = counter;
      return counter == 1 ? 2 : 1;
    }
    case 4:
      return 2;
    case 5:
      return 3;
    default:
      return 1;
  }
}

double FrameSkipCadence::ShownFraction(std::int32_t level) {
  switch (level) {
    case 0:
      return 1.0;
    case 1:
      return 0.8;
    case 2:
      return 2.0 / 3.0;
    case 3:
      return 0.5;
    case 4:
      return 1.0 / 3.0;
    default:
      return 1.0;
  }
}

void FrameSkipCadence::Raise() {
  if (level_.load() < 5) ++level_;
  // Starts the new pattern at its first step, which at levels 2 and 3 is the skipping one.
  counter_ = 0;
}

void FrameSkipCadence::Reset() {
  level_ = 1;
  counter_ = 0;
  lastChange = 0;
}

}  // namespace qd::ctrl
