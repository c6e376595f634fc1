/*
 * Picks the media frames around a time that are blended into one output frame, and how much each
 * counts. ComputeBlendSamples walks back from the time, then forward, over the media's grid of
 * frames or fields, weighs each sample by its distance, and scales the weights to a sum of one.
 */
#include "framesmith/Inc/BlendSamples.h"

#include <cmath>

namespace QV {

namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

// Halving the ticks per frame makes each field a step of its own.
FrameRate Doubled(const FrameRate& rate, bool fields) {
  return fields ? FrameRate::Create(rate.GetTicksPerFrame() / 2) : rate;
}

}  // namespace

// A bell curve, 1 at x = 0 and one half at x = r / 2. With r = 2, x = 1 gives 0.5 and x = 2 gives
// 2^-4 = 0.0625. r must not be 0.
double BlendSampleWeight(double x, double r) {
  const double scaled = x / (0.5 * r);
  return std::pow(2.0, -(scaled * scaled));
}

BlendSamples ComputeBlendSamples(double speed, const FrameRate& mediaRate, bool mediaFields, TickTime time,
                                 TickTime lower, TickTime upper, const FrameRate& outputRate,
                                 bool outputFields) {
  BlendSamples samples;
  const FrameRate r1 = Doubled(mediaRate, mediaFields);
  const FrameRate r3 = Doubled(outputRate, outputFields);
  const TickTime unit = r1.GetTicksPerFrame();
  if (unit <= 0 || r3.GetTicksPerFrame() <= 0 || !std::isfinite(speed)) {
    // A still, or no output grid: the frame at the time as it stands.
    samples.earlierCount = 1;
    samples.earlierTimes[0] = time;
    samples.earlierWeights[0] = 1.0;
    return samples;
  }
  const double seconds = static_cast<double>(time) / static_cast<double>(yulmediatypes::kTicksPerSecond);
  const double p1 = static_cast<double>(unit) / static_cast<double>(yulmediatypes::kTicksPerSecond);
  const double p3 = speed * static_cast<double>(r3.GetTicksPerFrame()) /
                    static_cast<double>(yulmediatypes::kTicksPerSecond);
  // The curve widens when one output step spans more than one media step: speed 3 at equal rates
  // gives 3. Slow or backward playback keeps 1.
  const double width = p1 <= p3 ? p3 / p1 : 1.0;
  auto weightAt = [&](TickTime sample) {
    const double frameSeconds = static_cast<double>(yulmediatypes::ToFrame64(sample, r1)) * p1;
    return BlendSampleWeight((frameSeconds - seconds) / p1, width);
  };
  TickTime previous = time;
  for (int i = 0; i < BlendSamples::kMaxEachSide; ++i) {
    TickTime sample = time;
    if (i > 0) {
      // The first sample is the time itself, neither snapped nor tested against lower; later ones
      // are grid starts. With a unit of 10 and time 25 in frame 2, they are 25, 10, 0.
      sample = (yulmediatypes::ToFrame64(previous, r1) - 1) * unit;
      if (sample < lower) break;
    }
    samples.earlierTimes[i] = sample;
    samples.earlierWeights[i] = weightAt(sample);
    samples.earlierCount = static_cast<std::uint16_t>(i + 1);
    previous = sample;
  }
  previous = time;
  for (int i = 0; i < BlendSamples::kMaxEachSide; ++i) {
    const TickTime sample = (yulmediatypes::ToFrame64(previous, r1) + 1) * unit;
    if (sample >= upper) break;
    samples.laterTimes[i] = sample;
    samples.laterWeights[i] = weightAt(sample);
    samples.laterCount = static_cast<std::uint16_t>(i + 1);
    previous = sample;
  }
  double sum = 0.0;
  for (int i = 0; i < samples.earlierCount; ++i) sum += samples.earlierWeights[i];
  for (int i = 0; i < samples.laterCount; ++i) sum += samples.laterWeights[i];
  if (sum != 0.0) {
    for (int i = 0; i < samples.earlierCount; ++i) samples.earlierWeights[i] /= sum;
    for (int i = 0; i < samples.laterCount; ++i) samples.laterWeights[i] /= sum;
  }
  return samples;
}

}  // namespace QV
