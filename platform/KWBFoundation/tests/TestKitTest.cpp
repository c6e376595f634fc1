/*
 * Tests the timing and failure helpers of TestKit together with ProfileCounter. TimingStatistics
 * is checked against hand-worked splits and then against a plain sort of the same samples.
 * ProfileCounter is checked against the steady clock, once undisturbed and once while a timer
 * signal keeps interrupting the thread. The last test looks at the text and fields a TestFailure
 * carries.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "KWBFoundation/ProfileCounter.h"
#include "KWBFoundation/TestKit.h"

// glibc before 2.37 names the signal's thread only by its union member.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

TEST(TimingStatistics, SplitsTheMiddleSamplesFromTheOutliers) {
  struct Case {
    std::vector<std::int64_t> samples;
    KWB::TimingStatistics::Split split;
  };
  // The outliers are added last, so a split that relied on the order of arrival would put them in
  // the wrong part.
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
    // No rate is set here, so a sample counts as a microsecond: 10 comes out as 10e-6 seconds.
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
  // Each part is what a full sort puts there: many samples with repeats, in
  // no order; and samples beyond the short times counted by value
  // (negative, at and past 65536), with a counter's rate dividing them.
  std::mt19937 random(7);
  std::vector<std::int64_t> many(1001);
  for (std::int64_t& sample : many) sample = static_cast<std::int64_t>(random() % 40);
  std::vector<std::int64_t> wide = {70000, -3, 65536, 65535, 0, 7, 7, 1 << 30, -90, 12};
  // Every fourth value lies at or just past 65535 (65535, 65539, up to 65563) and the others are
  // small, so the samples fall on both sides of the limit.
  for (int i = 0; i < 30; ++i) wide.push_back(i % 4 == 0 ? 65535 + i : i);
  // A rate of 0 means that none is set, and the expected values are then divided by 1e6.
  for (auto [samples, rate] : {std::pair{many, 0.0}, std::pair{wide, 2.5e9}}) {
    KWB::TimingStatistics statistics(samples.size());
    if (rate > 0) statistics.SetTicksPerSecond(rate);
    for (std::int64_t sample : samples) statistics.AddSample(sample);
    // Sorted only after the samples went in, so the statistics get them unordered while the
    // expected parts are cut from the sorted copy.
    std::sort(samples.begin(), samples.end());
    const double seconds = rate > 0 ? rate : 1e6;
    const auto averageOf = [&](std::size_t from, std::size_t to) {
      return std::accumulate(samples.begin() + static_cast<std::ptrdiff_t>(from),
                             samples.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
             static_cast<double>(to - from) / seconds;
    };
    // For 1001 samples, 900.9 rounds to 901 normal ones, leaving 50 low and 50 high; for the 40
    // wide ones it is 36, 2 and 2. If the remainder were odd, the extra sample would count as
    // high.
    const std::size_t n = samples.size(), normal = static_cast<std::size_t>(std::llround(0.9 * n));
    const std::size_t low = (n - normal) / 2;
    const auto split = statistics.SplitOutliers(0.9);
    ASSERT_EQ(split.lowCount, low);
    ASSERT_EQ(split.normalCount, normal);
    EXPECT_DOUBLE_EQ(split.lowAverageSeconds, averageOf(0, low));
    EXPECT_DOUBLE_EQ(split.averageSeconds, averageOf(low, low + normal));
    EXPECT_DOUBLE_EQ(split.highAverageSeconds, averageOf(low + normal, n));
    EXPECT_DOUBLE_EQ(split.minimumSeconds, static_cast<double>(samples.front()) / seconds);
    EXPECT_DOUBLE_EQ(split.maximumSeconds, static_cast<double>(samples.back()) / seconds);
    EXPECT_DOUBLE_EQ(statistics.AverageSeconds(), averageOf(0, n));
  }

  KWB::TimingStatistics statistics(4);
  statistics.AddSample(2);
  statistics.AddSample(4);
  EXPECT_DOUBLE_EQ(statistics.AverageSeconds(), 3e-6);
  std::ostringstream report;
  statistics.Report(0.9, report);
  // Only the fixed 31-character opening is compared, not the figures that follow.
  EXPECT_EQ(report.str().substr(0, 31), "Average time without outliers: ");
  statistics.Clear();
  EXPECT_EQ(statistics.Count(), 0u);
}

TEST(ProfileCounter, CountsAtTheRateItAnswers) {
  const double rate = KWB::ProfileCounter::TicksPerSecond();
  ASSERT_GT(rate, 1e8);
  // The counter is read before the clock here and after the loop below, so its span encloses the
  // full 20 ms.
  const std::int64_t ticks = KWB::ProfileCounter::Read();
  const auto at = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - at < std::chrono::milliseconds(20)) {
  }
  const double seconds = static_cast<double>(KWB::ProfileCounter::Read() - ticks) / rate;
  // The lower bound leaves 5 percent for an error in the rate; the wide upper one allows for the
  // thread being held up on a busy machine.
  EXPECT_GT(seconds, 0.019);
  EXPECT_LT(seconds, 0.5);
}

// A thread stopped between its reads of the counter and of the clock (a
// busy machine's scheduler, here a timer signal that holds this thread for
// 2 ms every 5 ms) leaves the rate as it was.
TEST(ProfileCounter, TheRateHoldsWhenTheThreadIsStoppedBetweenItsReads) {
  const double rate = KWB::ProfileCounter::TicksPerSecond();
  struct sigaction hold = {}, old = {};
  hold.sa_handler = [](int) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  // The handler must be in place before the timer starts, because the default action of SIGALRM
  // ends the process.
  ASSERT_EQ(sigaction(SIGALRM, &hold, &old), 0);
  sigevent event = {};
  // Directs the signal at this very thread; an ordinary process signal could be delivered to
  // another one and leave the measurement undisturbed.
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  const itimerspec every = {{0, 5'000'000}, {0, 5'000'000}};
  ASSERT_EQ(timer_settime(timer, 0, &every, nullptr), 0);
  double worst = 0;
  // In 200 ms the timer fires about 40 times, so the repeated rate queries are interrupted at many
  // different points.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < end)
    worst = std::max(worst, std::abs(KWB::ProfileCounter::TicksPerSecond() / rate - 1));
  // The timer goes first: a signal arriving after the old action is back could end the process.
  timer_delete(timer);
  sigaction(SIGALRM, &old, nullptr);
  // worst is the largest relative deviation, so 1e-4 allows 0.01 percent, or 300,000 ticks per
  // second at a rate of 3e9.
  EXPECT_LT(worst, 1e-4);
}

TEST(TestFailure, CarriesTheTestTheExpressionAndThePlace) {
  try {
    KWB::ThrowTestFailure("QV::ImporterTests::Test_AudioRender", "media != NULL", "ImporterTests", 96);
  } catch (const KWB::TestFailure& failure) {
    // The expression and line can be read on their own, while what() joins all four arguments as
    // "test: expression (place:line)".
    EXPECT_EQ(failure.Expression(), "media != NULL");
    EXPECT_EQ(failure.Line(), 96);
    EXPECT_STREQ(failure.what(), "QV::ImporterTests::Test_AudioRender: media != NULL (ImporterTests:96)");
  }
}

}  // namespace
