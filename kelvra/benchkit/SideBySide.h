#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <vector>

// Our code and its peer timed in turns, one call of each an iteration, on
// this thread's processor time so that the machine's other work weighs
// less.
namespace kelvra::benchkit {

inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds of the wall clock: for work that runs on threads of its own.
inline double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median over the benchmark's iterations of ours' time over the peer's,
// also shown as the counter "ratio". `ours` and `peer` are called with no
// arguments; `clock` gives the time in seconds.
template <class Ours, class Peer>
double MedianRatioSideBySide(benchmark::State& state, Ours&& ours, Peer&& peer,
                             double (*clock)() = &ThreadSeconds) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const double t0 = clock();
    ours();
    const double t1 = clock();
    peer();
    const double t2 = clock();
    ratios.push_back((t1 - t0) / (t2 - t1));
  }
  if (ratios.empty()) return -1;
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  state.counters["ratio"] = median;
  return median;
}

}  // namespace kelvra::benchkit
