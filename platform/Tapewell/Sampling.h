#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Tapewell/TickTimeRange.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

// Where the pictures of a frame blended over time come from: the spans in
// media time one output field covers, the input field instants around an
// instant with the share of each, and the input fields inside a window with
// theirs. See README.md for the arithmetic.
namespace YW {

// One field of the input at one instant; field 1 the upper, 2 the lower.
// Ordered by instant, then field.
struct FieldSampleKey {
  yulmediatypes::TickTime instant = 0;
  yulmediatypes::FieldType field = yulmediatypes::kFieldType_Progressive;
  friend constexpr auto operator<=>(const FieldSampleKey&, const FieldSampleKey&) = default;
};
using WeightedFieldSamples = std::vector<std::pair<FieldSampleKey, double>>;

// The media time one field of the request covers at `speed` (one frame of
// `requestRate` for a progressive request, half of one for an interlaced
// one, times |speed|), the same for both fields; `limit` is one field of
// `inputFieldRate`. All in ticks; a rate without duration counts 0.
void CalculateDurationsInMediaTime(const yulmediatypes::FrameRate& inputFieldRate,
                                   const yulmediatypes::FrameRate& requestRate,
                                   const TickTimeRange& requested, double speed, std::int64_t& limit,
                                   std::int64_t& upperSpan, std::int64_t& lowerSpan);

// The input field instants at or before (a, c) and after (b, d) each
// requested instant: a, b around the upper field's, c, d around the lower's.
// Without a field duration every instant is the requested one.
void GetSamplesAroundTime(const TickTimeRange& requested, const yulmediatypes::FrameRate& inputFieldRate,
                          yulmediatypes::TickTime& a, yulmediatypes::TickTime& b, yulmediatypes::TickTime& c,
                          yulmediatypes::TickTime& d);

// The share of `second` at `instant`: (instant - first) / (second - first)
// held to [0, 1]; 0 when the two are one instant.
float CalculateSampleWeight(yulmediatypes::TickTime instant, yulmediatypes::TickTime first,
                            yulmediatypes::TickTime second);

// The most samples one window gives: a speed from project data may ask for
// a window of millions of fields.
inline constexpr std::size_t kMaxWindowSamples = 4096;

// Appends to `out` every input field period of `inputFieldRate` that
// overlaps [start, end), keyed by its start and `field`, weighted by the
// ticks of the overlap, at most kMaxWindowSamples of them. An empty window
// takes the one field it starts in.
void GetWeightedSamplesForRange(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                const yulmediatypes::FrameRate& inputFieldRate,
                                yulmediatypes::FieldType field, WeightedFieldSamples& out);

// Rescales the weights to sum to 1 (left alone when they sum to 0).
void NormalizeSampleWeights(WeightedFieldSamples& samples);

}  // namespace YW
