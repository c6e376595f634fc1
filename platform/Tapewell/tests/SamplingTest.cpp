/*
 * Checks how media time is divided into field samples: the span one request covers, the samples on
 * either side of an instant, and the weights of those a window overlaps. Window weights are
 * collected first and normalised in place afterwards, so they add up to 1.
 */
#include <gtest/gtest.h>

#include "Tapewell/Sampling.h"

namespace {

using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

const FrameRate k50{50, 1};
const FrameRate k60{60, 1};
// Reads k50, so it must stay defined after it.
const TickTime k50Field = k50.GetTicksPerFrame();

// A request with two different times spans half its frame; speed counts by size, so -2 gives two
// media fields, not minus two.
TEST(SamplingTest, SpansAreOneRequestFieldAtTheSpeed) {
  struct Case {
    FrameRate request;
    YW::TickTimeRange times;
    double speed;
    std::int64_t span;
  } cases[] = {
      {k60, {0, 0}, 1.0, k60.GetTicksPerFrame()},
      {k60, {0, 100}, 1.0, k60.GetTicksPerFrame() / 2},
      {k50, {0, 0}, -2.0, 2 * k50Field},
      {k50, {0, 0}, 0.0, 0},
      {yulmediatypes::kFrameRate_Zero, {0, 0}, 1.0, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output left unwritten fails.
    std::int64_t limit = -1, upper = -1, lower = -1;
    YW::CalculateDurationsInMediaTime(k50, c.request, c.times, c.speed, limit, upper, lower);
    EXPECT_EQ(limit, k50Field);
    EXPECT_EQ(upper, c.span) << c.speed;
    EXPECT_EQ(lower, c.span) << c.speed;
  }
}

TEST(SamplingTest, SamplesAroundAnInstantAndTheirWeights) {
  TickTime a, b, c, d;
  YW::GetSamplesAroundTime({k50Field / 4, k50Field}, k50, a, b, c, d);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, k50Field);
  EXPECT_EQ(c, k50Field);
  EXPECT_EQ(d, 2 * k50Field);
  EXPECT_FLOAT_EQ(YW::CalculateSampleWeight(k50Field / 4, a, b), 0.25f);
  EXPECT_FLOAT_EQ(YW::CalculateSampleWeight(-5, 0, 10), 0.0f);
  EXPECT_FLOAT_EQ(YW::CalculateSampleWeight(15, 0, 10), 1.0f);
  EXPECT_FLOAT_EQ(YW::CalculateSampleWeight(3, 3, 3), 0.0f);
  // Just before zero the earlier sample is -k50Field: the division rounds down, not towards zero.
  YW::GetSamplesAroundTime({-1, -1}, k50, a, b, c, d);
  EXPECT_EQ(a, -k50Field);
  EXPECT_EQ(b, 0);
}

TEST(SamplingTest, WindowWeightsAreTheOverlapsNormalised) {
  YW::WeightedFieldSamples list;
  // Covers half of the first field and all of the second: 0.5 to 1, hence 1/3 and 2/3.
  YW::GetWeightedSamplesForRange(k50Field / 2, 2 * k50Field, k50, yulmediatypes::kFieldType_LowerFirst, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, (YW::FieldSampleKey{0, yulmediatypes::kFieldType_LowerFirst}));
  EXPECT_EQ(list[1].first.instant, k50Field);
  YW::NormalizeSampleWeights(list);
  EXPECT_DOUBLE_EQ(list[0].second, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(list[1].second, 2.0 / 3.0);

  YW::WeightedFieldSamples empty;
  // A window of no length still yields the one sample it falls in.
  YW::GetWeightedSamplesForRange(k50Field + 1, k50Field + 1, k50, yulmediatypes::kFieldType_UpperFirst,
                                 empty);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].first.instant, k50Field);
  YW::WeightedFieldSamples none;
  YW::NormalizeSampleWeights(none);
  EXPECT_TRUE(none.empty());
}

TEST(SamplingTest, AHugeWindowStopsAtItsCap) {
  YW::WeightedFieldSamples list;
  YW::GetWeightedSamplesForRange(0, std::numeric_limits<TickTime>::max(), k50,
                                 yulmediatypes::kFieldType_UpperFirst, list);
  EXPECT_EQ(list.size(), YW::kMaxWindowSamples);
}

}  // namespace
