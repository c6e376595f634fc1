#include "KWBFoundation/TestKit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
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

double TimingStatistics::AverageSecondsOf(std::vector<std::int64_t>::const_iterator begin,
                                          std::vector<std::int64_t>::const_iterator end) const {
  if (begin == end) return 0;
  const double sum = std::accumulate(begin, end, 0.0);
  return sum / static_cast<double>(end - begin) / ticksPerSecond_;
}

double TimingStatistics::AverageSeconds() const { return AverageSecondsOf(samples_.begin(), samples_.end()); }

TimingStatistics::Split TimingStatistics::SplitOutliers(double ratio) const {
  Split split;
  if (samples_.empty()) return split;
  const std::size_t n = samples_.size();
  const auto normal =
      static_cast<std::size_t>(std::llround(std::clamp(ratio, 0.0, 1.0) * static_cast<double>(n)));
  split.lowCount = (n - normal) / 2;
  split.highCount = n - normal - split.lowCount;
  split.normalCount = normal;

  // The samples in order of time without sorting them (millions in a long
  // run): the short times, nearly all of them, are counted in a table by
  // value, and only the others are sorted.
  constexpr std::int64_t kCounted = std::int64_t{1} << 16;
  std::vector<std::size_t> counts(kCounted, 0);
  std::vector<std::int64_t> below, above;
  for (const std::int64_t sample : samples_) {
    if (sample >= 0 && sample < kCounted)
      ++counts[static_cast<std::size_t>(sample)];
    else
      (sample < 0 ? below : above).push_back(sample);
  }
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
  for (std::int64_t value = 0; value < kCounted; ++value)
    if (counts[static_cast<std::size_t>(value)] != 0) add(value, counts[static_cast<std::size_t>(value)]);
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
