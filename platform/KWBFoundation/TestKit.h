#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KWBFoundation/KWBExport.h"

// The developer tests a library carries inside itself, run by the media
// layer's test runner: suites of named cases, each given a context with a
// trace output, failing by a thrown TestFailure.
namespace KWB {

class KWB_API TestContext {
 public:
  std::ostream& TraceOut() { return trace_; }
  std::string Trace() const { return trace_.str(); }

 private:
  std::ostringstream trace_;
};

// A failed expectation of a test.
class KWB_API TestFailure : public std::exception {
 public:
  TestFailure(std::string testName, std::string expression, std::string file, int line);
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& TestName() const { return testName_; }
  const std::string& Expression() const { return expression_; }
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

 private:
  std::string testName_;
  std::string expression_;
  std::string file_;
  int line_;
  std::string text_;
};
[[noreturn]] KWB_API void ThrowTestFailure(const char* testName, const char* expression, const char* file,
                                           int line);

class KWB_API TestCase {
 public:
  using Body = std::function<void(TestContext&)>;
  TestCase(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
  const std::string& Name() const { return name_; }
  void Run(TestContext& context) const { body_(context); }

 private:
  std::string name_;
  Body body_;
};

class KWB_API TestSuite {
 public:
  explicit TestSuite(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void AddTest(TestCase test) { cases_.push_back(std::move(test)); }
  const std::vector<TestCase>& Cases() const { return cases_; }

 private:
  std::string name_;
  std::vector<TestCase> cases_;
};

// Timing samples (counter ticks: microseconds unless told the counter's
// rate) and what they say: the average, and the split into normal samples
// and outliers. Short times, nearly all of a long run's millions, are
// counted in a table by value rather than kept one by one: adding one is an
// increment in a table the cache holds, and a run needs no memory growing
// with its length (a timed loop would otherwise write, and time, a
// sample array of tens of megabytes). The rest are kept as they come.
class KWB_API TimingStatistics {
 public:
  // Times from 0 to kCountedTicks - 1 are counted by value.
  static constexpr std::int64_t kCountedTicks = std::int64_t{1} << 16;

  // `capacity`: the samples a run expects; the table serves any number.
  explicit TimingStatistics(std::size_t capacity);
  void AddSample(std::int64_t ticks) {
    ++count_;
    if (static_cast<std::uint64_t>(ticks) < static_cast<std::uint64_t>(kCountedTicks))
      ++counts_[static_cast<std::size_t>(ticks)];
    else
      others_.push_back(ticks);
  }
  // Room for `count` samples at once (a caller that knows how many come);
  // only times outside the table take room, so this keeps none.
  void Reserve(std::size_t count) { (void)count; }
  // The rate of the counter the samples come from (ProfileCounter's); 10^6,
  // microseconds, until set.
  void SetTicksPerSecond(double ticksPerSecond) { ticksPerSecond_ = ticksPerSecond; }
  void Clear();
  std::size_t Count() const { return count_; }
  double AverageSeconds() const;

  struct Split {
    double averageSeconds = 0;      // without outliers
    double highAverageSeconds = 0;  // of the high outliers
    double lowAverageSeconds = 0;   // of the low outliers
    double maximumSeconds = 0;
    double minimumSeconds = 0;
    std::size_t normalCount = 0;
    std::size_t highCount = 0;
    std::size_t lowCount = 0;
  };
  // `ratio` of the samples, the middle ones by time, are normal; of the rest
  // half are the high outliers and half the low ones (the odd one high).
  Split SplitOutliers(double ratio) const;
  // The split, one figure a line.
  void Report(double ratio, std::ostream& out) const;

 private:
  double Seconds(std::int64_t ticks) const { return static_cast<double>(ticks) / ticksPerSecond_; }

  std::vector<std::size_t> counts_;   // samples of each short time
  std::vector<std::int64_t> others_;  // the rest, as they came
  std::size_t count_ = 0;
  double ticksPerSecond_ = 1e6;
};

}  // namespace KWB
