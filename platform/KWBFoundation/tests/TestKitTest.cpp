#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "KWBFoundation/TestKit.h"

namespace {

TEST(TimingStatistics, SplitsTheMiddleSamplesFromTheOutliers) {
  struct Case {
    std::vector<std::int64_t> samples;
    KWB::TimingStatistics::Split split;
  };
  std::vector<std::int64_t> twenty;
  for (int i = 1; i <= 18; ++i) twenty.push_back(10);
  twenty.push_back(1);
  twenty.push_back(1000);
  const Case cases[] = {
      {{}, {}},
      // Of 20, 18 are normal, one high and one low.
      {twenty, {10e-6, 1000e-6, 1e-6, 1000e-6, 1e-6, 18, 1, 1}},
      // Of 3, 3 (2.7 rounded) are normal.
      {{3, 1, 2}, {2e-6, 0, 0, 3e-6, 1e-6, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    KWB::TimingStatistics statistics(50000);
    for (std::int64_t sample : c.samples) statistics.AddSample(sample);
    const auto split = statistics.SplitOutliers(0.9);
    EXPECT_DOUBLE_EQ(split.averageSeconds, c.split.averageSeconds);
    EXPECT_DOUBLE_EQ(split.highAverageSeconds, c.split.highAverageSeconds);
    EXPECT_DOUBLE_EQ(split.lowAverageSeconds, c.split.lowAverageSeconds);
    EXPECT_DOUBLE_EQ(split.maximumSeconds, c.split.maximumSeconds);
    EXPECT_DOUBLE_EQ(split.minimumSeconds, c.split.minimumSeconds);
    EXPECT_EQ(split.normalCount, c.split.normalCount);
    EXPECT_EQ(split.highCount, c.split.highCount);
    EXPECT_EQ(split.lowCount, c.split.lowCount);
  }
  // Many samples with repeats, in no order: each part is what a full sort
  // puts there.
  std::mt19937 random(7);
  std::vector<std::int64_t> many(1001);
  for (std::int64_t& sample : many) sample = static_cast<std::int64_t>(random() % 40);
  KWB::TimingStatistics large(many.size());
  for (std::int64_t sample : many) large.AddSample(sample);
  std::sort(many.begin(), many.end());
  const auto averageOf = [&](std::size_t from, std::size_t to) {
    return std::accumulate(many.begin() + from, many.begin() + to, 0.0) / static_cast<double>(to - from) /
           1e6;
  };
  const auto split = large.SplitOutliers(0.9);
  ASSERT_EQ(split.lowCount, 50u);
  ASSERT_EQ(split.normalCount, 901u);
  EXPECT_DOUBLE_EQ(split.lowAverageSeconds, averageOf(0, 50));
  EXPECT_DOUBLE_EQ(split.averageSeconds, averageOf(50, 951));
  EXPECT_DOUBLE_EQ(split.highAverageSeconds, averageOf(951, 1001));
  EXPECT_DOUBLE_EQ(split.minimumSeconds, static_cast<double>(many.front()) / 1e6);
  EXPECT_DOUBLE_EQ(split.maximumSeconds, static_cast<double>(many.back()) / 1e6);

  KWB::TimingStatistics statistics(4);
  statistics.AddSample(2);
  statistics.AddSample(4);
  EXPECT_DOUBLE_EQ(statistics.AverageSeconds(), 3e-6);
  std::ostringstream report;
  statistics.Report(0.9, report);
  EXPECT_EQ(report.str().substr(0, 31), "Average time without outliers: ");
  statistics.Clear();
  EXPECT_EQ(statistics.Count(), 0u);
}

TEST(TestFailure, CarriesTheTestTheExpressionAndThePlace) {
  try {
    KWB::ThrowTestFailure("QV::ImporterTests::Test_AudioRender", "media != NULL", "ImporterTests", 96);
  } catch (const KWB::TestFailure& failure) {
    EXPECT_EQ(failure.Expression(), "media != NULL");
    EXPECT_EQ(failure.Line(), 96);
    EXPECT_STREQ(failure.what(), "QV::ImporterTests::Test_AudioRender: media != NULL (ImporterTests:96)");
  }
}

}  // namespace
