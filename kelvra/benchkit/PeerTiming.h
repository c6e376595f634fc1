#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// Benchmarks that set our code against a peer program on the same input in
// the same run: the peer's CPU time, and the figures per frame of both.
namespace kelvra::benchkit {

// The user CPU seconds that `ffmpeg -nostdin -benchmark -threads 1
// <arguments>` reports, or -1 when it could not be run or said nothing.
double FfmpegUserSeconds(const std::string& arguments);

// The body of a manual-time benchmark of ffmpeg on `frames` frames: each
// iteration runs it on all of them (`all`) and on the first alone (`one`)
// and counts the difference, so that start-up is taken off, scaled back to
// the whole count.
void TimeFfmpegPerFrame(benchmark::State& state, int frames, const std::string& all, const std::string& one);

// The console reporter that also keeps each run's time per frame under
// "<material>/<kind>", for benchmarks named "<kind>/<material>[/...]". A
// material's frame count is the number of frames one iteration handles.
class PerFrameReporter : public benchmark::ConsoleReporter {
 public:
  // Kinds in `cpuTimeKinds` count CPU time, the others wall-clock time.
  explicit PerFrameReporter(std::map<std::string, int> framesOfMaterial,
                            std::set<std::string> cpuTimeKinds = {});

  void ReportRuns(const std::vector<Run>& runs) override;

  // Seconds per frame, or a negative value when no run gave it.
  double SecondsPerFrame(const std::string& material, const std::string& kind) const;

 private:
  std::map<std::string, int> framesOfMaterial_;
  std::set<std::string> cpuTimeKinds_;
  std::map<std::string, double> secondsPerFrame_;
};

}  // namespace kelvra::benchkit
