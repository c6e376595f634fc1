// The player host's benchmarks and the ratios to their peers in this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Prints the usual console report while keeping the time and counters of each iteration run in two
// maps; main then prints summary lines from those maps. They are filled while
// RunSpecifiedBenchmarks runs, so the summary calls have to come after it. Lookups use the full
// run name, including the parts added by registration modifiers, and a benchmark left out by a
// filter has no entry, so its line is skipped.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) {
        // The time is in the unit the benchmark was registered with, so Ratio makes sense only for
        // two benchmarks with the same Unit. A repeated run of the same name overwrites the
        // earlier value.
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters)
          counters_[run.benchmark_name() + "." + name] = counter;
      }
  }
  // A counter of a benchmark, with its target.
  void Counter(const char* text, const std::string& benchmark, const char* name, const char* target) const {
    auto found = counters_.find(benchmark + "." + name);
    if (found == counters_.end()) return;
    std::printf("%s: %.2f (target %s)\n", text, static_cast<double>(found->second), target);
  }
  // A ratio the benchmark measured itself, as its counter "ratio".
  void PairedRatio(const char* text, const std::string& benchmark, double target) const {
    auto found = counters_.find(benchmark + ".ratio");
    if (found == counters_.end()) return;
    std::printf("%s: %.2f (target at most %.1f)\n", text, static_cast<double>(found->second), target);
  }
  void Ratio(const char* text, const std::string& ours, const std::string& peer, double target) const {
    auto a = seconds_.find(ours), b = seconds_.find(peer);
    // The check on the peer's time keeps the division defined. Times of 300 and 200 print 1.50.
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    std::printf("%s: %.2f (target at most %.1f)\n", text, a->second / b->second, target);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, benchmark::Counter> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratio("deferred call enqueue-to-run / asio post", "BM_DeferredCall/real_time",
                 "BM_AsioPost/real_time", 1.5);
  // The "min_time:1.000" part comes from MinTime(1.0) at the registration; changing it there
  // without changing it here makes this line vanish silently.
  reporter.PairedRatio("the same, the two timed in turn in each iteration (median)",
                       "BM_DeferredCallBesidePost/min_time:1.000/real_time", 1.5);
  reporter.Ratio("1920 x 1080 BGRA frame through the displayer / sws_scale", "BM_BlitDisplayer/real_time",
                 "BM_SwsScale/real_time", 1.2);
  reporter.PairedRatio("the same, the two timed in turn in each iteration",
                       "BM_BlitBesideSwsScale/min_time:1.000/real_time", 1.2);
  reporter.Counter("1080p25 pattern sequence through the render suite, times real time",
                   "BM_PatternSequenceThroughRenderSuite/iterations:3/real_time", "times_real_time",
                   "at least 4");
  reporter.Counter("  frames dropped", "BM_PatternSequenceThroughRenderSuite/iterations:3/real_time",
                   "dropped", "0");
  benchmark::Shutdown();
  return 0;
}
