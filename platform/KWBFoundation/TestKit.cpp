#include "KWBFoundation/TestKit.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace KWB {

TestFailure::TestFailure(std::string testName, std::string expression, std::string file, int line)
    : testName_(std::move(testName)),
      expression_(std::move(expression)),
      file_(std::move(file)),
      line_(line) {
  text_ = testName_ + ": " + expression_ + " (" + file_ + ":" + std::to_string(line_) + ")";
}

void ThrowTestFailure(const char* testName, const char* expression, const char* file, int line) {
  throw TestFailure(testName != nullptr ? testName : "", expression != nullptr ? expression : "",
                    file != nullptr ? file : "", line);
}

TimingStatistics::TimingStatistics(std::size_t capacity)
    : counts_(static_cast<std::size_t>(kCountedTicks), 0) {
  (void)capacity;
}

void TimingStatistics::Clear() {
  std::fill(counts_.begin(), counts_.end(), 0);
  others_.clear();
  count_ = 0;
}

double TimingStatistics::AverageSeconds() const {
  if (count_ == 0) return 0;
  // The exact sum of whole numbers, rounded once: what adding the samples
  // one by one in doubles gives while that is exact.
  __int128 sum = 0;
  for (std::int64_t value = 1; value < kCountedTicks; ++value)
    sum += static_cast<__int128>(value) * static_cast<__int128>(counts_[static_cast<std::size_t>(value)]);
  for (const std::int64_t sample : others_) sum += sample;
  return static_cast<double>(sum) / static_cast<double>(count_) / ticksPerSecond_;
}

TimingStatistics::Split TimingStatistics::SplitOutliers(double ratio) const {
  Split split;
  if (count_ == 0) return split;
  const std::size_t n = count_;
  const auto normal =
      static_cast<std::size_t>(std::llround(std::clamp(ratio, 0.0, 1.0) * static_cast<double>(n)));
  split.lowCount = (n - normal) / 2;
  split.highCount = n - normal - split.lowCount;
  split.normalCount = normal;

  // The samples in order of time without sorting them: the counted times by
  // the table, and only the others sorted, the negative ones before the
  // table and the long ones after it.
  std::vector<std::int64_t> below, above;
  for (const std::int64_t sample : others_) (sample < 0 ? below : above).push_back(sample);
  std::sort(below.begin(), below.end());
  std::sort(above.begin(), above.end());

  // Each value goes, by its ranks, to the low outliers, the normal samples
  // or the high outliers; the sums are of whole numbers, so they equal what
  // adding the sorted samples one by one gives.
  const std::size_t ends[3] = {split.lowCount, split.lowCount + normal, n};
  double sums[3] = {0, 0, 0};
  std::size_t rank = 0;
  std::int64_t minimum = 0, maximum = 0;
  const auto add = [&](std::int64_t value, std::size_t count) {
    if (rank == 0) minimum = value;
    maximum = value;
    while (count > 0) {
      std::size_t part = 0;
      while (rank >= ends[part]) ++part;
      const std::size_t taken = std::min(count, ends[part] - rank);
      sums[part] += static_cast<double>(value) * static_cast<double>(taken);
      rank += taken;
      count -= taken;
    }
  };
  for (const std::int64_t sample : below) add(sample, 1);
  for (std::int64_t value = 0; value < kCountedTicks; ++value)
    if (counts_[static_cast<std::size_t>(value)] != 0) add(value, counts_[static_cast<std::size_t>(value)]);
  for (const std::int64_t sample : above) add(sample, 1);

  const auto average = [&](std::size_t part, std::size_t count) {
    return count == 0 ? 0.0 : sums[part] / static_cast<double>(count) / ticksPerSecond_;
  };
  split.lowAverageSeconds = average(0, split.lowCount);
  split.averageSeconds = average(1, normal);
  split.highAverageSeconds = average(2, split.highCount);
  split.minimumSeconds = Seconds(minimum);
  split.maximumSeconds = Seconds(maximum);
  return split;
}

void TimingStatistics::Report(double ratio, std::ostream& out) const {
  const Split split = SplitOutliers(ratio);
  out << "Average time without outliers: " << split.averageSeconds << "\n"
      << "High average time: " << split.highAverageSeconds << "\n"
      << "Low average time: " << split.lowAverageSeconds << "\n"
      << "Maximum time: " << split.maximumSeconds << "\n"
      << "Minimum time: " << split.minimumSeconds << "\n"
      << "Count without outliers: " << split.normalCount << "\n"
      << "High count: " << split.highCount << "\n"
      << "Low count: " << split.lowCount << "\n";
}

}  // namespace KWB
