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

namespace {

double AverageSecondsOf(std::vector<std::int64_t>::const_iterator begin,
                        std::vector<std::int64_t>::const_iterator end) {
  if (begin == end) return 0;
  const double sum = std::accumulate(begin, end, 0.0);
  return sum / static_cast<double>(end - begin) / 1e6;
}

}  // namespace

double TimingStatistics::AverageSeconds() const { return AverageSecondsOf(samples_.begin(), samples_.end()); }

TimingStatistics::Split TimingStatistics::SplitOutliers(double ratio) const {
  Split split;
  if (samples_.empty()) return split;
  // Only the two split points need their sorted places (millions of
  // samples in a long run): each part holds what a full sort would give it.
  std::vector<std::int64_t> parts = samples_;
  const std::size_t n = parts.size();
  const auto normal =
      static_cast<std::size_t>(std::llround(std::clamp(ratio, 0.0, 1.0) * static_cast<double>(n)));
  split.lowCount = (n - normal) / 2;
  split.highCount = n - normal - split.lowCount;
  split.normalCount = normal;
  const auto low = parts.begin() + static_cast<std::ptrdiff_t>(split.lowCount);
  const auto high = low + static_cast<std::ptrdiff_t>(normal);
  if (low != parts.end()) std::nth_element(parts.begin(), low, parts.end());
  if (high != parts.end()) std::nth_element(low, high, parts.end());
  split.lowAverageSeconds = AverageSecondsOf(parts.begin(), low);
  split.averageSeconds = AverageSecondsOf(low, high);
  split.highAverageSeconds = AverageSecondsOf(high, parts.end());
  const auto [minimum, maximum] = std::minmax_element(parts.begin(), parts.end());
  split.minimumSeconds = static_cast<double>(*minimum) / 1e6;
  split.maximumSeconds = static_cast<double>(*maximum) / 1e6;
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
