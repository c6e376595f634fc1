#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Manual-time benchmarks timed on the wall clock, for ours and a peer
// program each run whole in its iterations; `main` prints the ratio of the
// medians.
namespace kelvra::benchkit {

// The median of `seconds`, or -1 when there is none.
inline double Median(std::vector<double> seconds) {
  if (seconds.empty()) return -1;
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// The loop of a manual-time benchmark: each iteration calls `run`, timed
// on the wall clock; its seconds go to the benchmark and into `kept`. A
// `run` that answers false fails the iteration with `error`.
template <class Run>
void TimeIterations(benchmark::State& state, std::vector<double>& kept, Run&& run, const char* error) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) state.SkipWithError(error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    kept.push_back(seconds);
  }
}

}  // namespace kelvra::benchkit
