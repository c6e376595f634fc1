/*
 * Does the tick arithmetic for blending input fields over time. One group of functions measures
 * how much media time a requested field covers and finds the input instants on either side of a
 * request, with a linear share between them. The other splits a whole window into input periods
 * weighted by overlap. Those weights are raw ticks, so NormalizeSampleWeights has to run after the
 * last window is appended if shares are wanted.
 */
#include "Tapewell/Sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace YW {

namespace {

std::int64_t ScaledTicks(std::int64_t ticks, double speed) {
  const double scaled = std::fabs(speed) * static_cast<double>(ticks);
  // The negated comparison also catches NaN, so llround is never given a value that does not fit
  // 64 bits.
  if (!(scaled < 9.0e18)) return std::numeric_limits<std::int64_t>::max();
  return std::llround(scaled);
}

void Around(yulmediatypes::TickTime t, const yulmediatypes::FrameRate& rate, yulmediatypes::TickTime& before,
            yulmediatypes::TickTime& after) {
  const yulmediatypes::TickTime unit = rate.GetTicksPerFrame();
  if (unit <= 0) {
    before = after = t;
    return;
  }
  before = yulmediatypes::AlignToFrame(t, rate);
  after = before + unit;
}

}  // namespace

void CalculateDurationsInMediaTime(const yulmediatypes::FrameRate& inputFieldRate,
                                   const yulmediatypes::FrameRate& requestRate,
                                   const TickTimeRange& requested, double speed, std::int64_t& limit,
                                   std::int64_t& upperSpan, std::int64_t& lowerSpan) {
  limit = std::max<std::int64_t>(inputFieldRate.GetTicksPerFrame(), 0);
  std::int64_t field = std::max<std::int64_t>(requestRate.GetTicksPerFrame(), 0);
  // Halved in whole ticks before scaling: an interlaced frame of 1000 ticks at speed -1.5 gives
  // 500, then 750 for each field.
  if (TickTimeRange::Direction(requested) != 0) field /= 2;
  upperSpan = lowerSpan = ScaledTicks(field, speed);
}

void GetSamplesAroundTime(const TickTimeRange& requested, const yulmediatypes::FrameRate& inputFieldRate,
                          yulmediatypes::TickTime& a, yulmediatypes::TickTime& b, yulmediatypes::TickTime& c,
                          yulmediatypes::TickTime& d) {
  Around(requested.first, inputFieldRate, a, b);
  Around(requested.second, inputFieldRate, c, d);
}

float CalculateSampleWeight(yulmediatypes::TickTime instant, yulmediatypes::TickTime first,
                            yulmediatypes::TickTime second) {
  if (first == second) return 0.0f;
  // Converting before subtracting keeps distant instants from overflowing the integer type. The
  // quotient also holds when second is the earlier instant.
  const double weight = (static_cast<double>(instant) - static_cast<double>(first)) /
                        (static_cast<double>(second) - static_cast<double>(first));
  return static_cast<float>(std::clamp(weight, 0.0, 1.0));
}

void GetWeightedSamplesForRange(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                const yulmediatypes::FrameRate& inputFieldRate,
                                yulmediatypes::FieldType field, WeightedFieldSamples& out) {
  const yulmediatypes::TickTime unit = inputFieldRate.GetTicksPerFrame();
  if (unit <= 0) {
    out.push_back({{start, field}, 1.0});
    return;
  }
  // Without the swap, a window given end first would overlap no period and add nothing.
  if (end < start) std::swap(start, end);
  yulmediatypes::TickTime period = yulmediatypes::AlignToFrame(start, inputFieldRate);
  if (end == start) {
    out.push_back({{period, field}, 1.0});
    return;
  }
  // If fields start at multiples of 10, the window from 15 to 32 gives the periods 10, 20 and 30
  // with weights 5, 10 and 2.
  for (std::size_t taken = 0; period < end && taken < kMaxWindowSamples; ++taken) {
    const yulmediatypes::TickTime from = std::max(period, start);
    // Near the top of the tick range period + unit would overflow, so the window's end closes that
    // period, and the checked addition below then leaves the loop.
    const yulmediatypes::TickTime periodEnd =
        period > std::numeric_limits<yulmediatypes::TickTime>::max() - unit ? end : period + unit;
    const yulmediatypes::TickTime to = std::min(periodEnd, end);
    if (to > from) out.push_back({{period, field}, static_cast<double>(to - from)});
    if (__builtin_add_overflow(period, unit, &period)) break;
  }
}

void NormalizeSampleWeights(WeightedFieldSamples& samples) {
  double sum = 0.0;
  for (const auto& entry : samples) sum += entry.second;
  // This also covers an empty list.
  if (sum == 0.0) return;
  for (auto& entry : samples) entry.second /= sum;
}

}  // namespace YW
