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
// and outliers.
class KWB_API TimingStatistics {
 public:
  explicit TimingStatistics(std::size_t capacity) { samples_.reserve(capacity); }
  void AddSample(std::int64_t ticks) { samples_.push_back(ticks); }
  // Room for `count` samples at once (a caller that knows how many come).
  void Reserve(std::size_t count) { samples_.reserve(count); }
  // The rate of the counter the samples come from (ProfileCounter's); 10^6,
  // microseconds, until set.
  void SetTicksPerSecond(double ticksPerSecond) { ticksPerSecond_ = ticksPerSecond; }
  void Clear() { samples_.clear(); }
  std::size_t Count() const { return samples_.size(); }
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
  double AverageSecondsOf(std::vector<std::int64_t>::const_iterator begin,
                          std::vector<std::int64_t>::const_iterator end) const;

  std::vector<std::int64_t> samples_;
  double ticksPerSecond_ = 1e6;
};

}  // namespace KWB
