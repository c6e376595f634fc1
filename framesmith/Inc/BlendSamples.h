#pragma once

#include <cstdint>

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// The media frames mixed into one output frame and their weights: up to five
// at or before the time (the frame at the time first) and up to five after
// it, weights summing to 1.
struct BlendSamples {
  static constexpr int kMaxEachSide = 5;
  std::uint16_t earlierCount = 0;
  std::uint16_t laterCount = 0;
  yulmediatypes::TickTime earlierTimes[kMaxEachSide] = {};
  yulmediatypes::TickTime laterTimes[kMaxEachSide] = {};
  double earlierWeights[kMaxEachSide] = {};
  double laterWeights[kMaxEachSide] = {};
};

// 2^-(x / (r / 2))^2: a Gaussian over media frame periods, `r` wide.
double BlendSampleWeight(double x, double r);

// The samples for time `time` between `lower` (inclusive) and `upper`
// (exclusive) when media at `mediaRate` plays at `speed` into output at
// `outputRate` (either counted in fields when field-based). A rate without a
// frame duration (a still) gives the frame at the time alone.
BlendSamples ComputeBlendSamples(double speed, const yulmediatypes::FrameRate& mediaRate, bool mediaFields,
                                 yulmediatypes::TickTime time, yulmediatypes::TickTime lower,
                                 yulmediatypes::TickTime upper, const yulmediatypes::FrameRate& outputRate,
                                 bool outputFields);

}  // namespace QV
