/*
 * Measures ffmpeg as a peer and turns benchmark results into seconds per frame. One part runs
 * ffmpeg through the shell, reads the user time it prints and feeds a manual-time benchmark with
 * it. The reporter picks the results out of finished runs by benchmark name and keeps them for
 * lookup afterwards.
 */
#include "benchkit/PeerTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvra::benchkit {

// `arguments` reaches the shell as it is, so the caller must quote paths with spaces. The output
// is read to its end and the last "utime=" wins; without one the result stays -1.
double FfmpegUserSeconds(const std::string& arguments) {
  // ffmpeg logs to standard error, which the pipe would not carry without the redirection.
  const std::string command = "ffmpeg -nostdin -benchmark -threads 1 " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  double seconds = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* found = std::strstr(line, "utime=");
    if (found != nullptr) seconds = std::atof(found + 6);
  }
  pclose(pipe);
  return seconds;
}

// `frames` must be at least 2, as the scale divides by frames - 1. With 10 frames, 1.1 s for all
// and 0.2 s for one, the iteration counts 0.9 * 10 / 9 = 1.0 s.
void TimeFfmpegPerFrame(benchmark::State& state, int frames, const std::string& all, const std::string& one) {
  std::int64_t handled = 0;
  for (auto _ : state) {
    const double allSeconds = FfmpegUserSeconds(all);
    const double oneSeconds = FfmpegUserSeconds(one);
    if (allSeconds < 0 || oneSeconds < 0) {
      state.SkipWithError("ffmpeg did not report its time");
      return;
    }
    // The floor of 1e-6 keeps the time positive when the two runs measure alike or the short one
    // takes longer.
    state.SetIterationTime(std::max(allSeconds - oneSeconds, 1e-6) * frames / (frames - 1));
    handled += frames;
  }
  state.SetItemsProcessed(handled);
}

PerFrameReporter::PerFrameReporter(std::map<std::string, int> framesOfMaterial,
                                   std::set<std::string> cpuTimeKinds)
    : framesOfMaterial_(std::move(framesOfMaterial)), cpuTimeKinds_(std::move(cpuTimeKinds)) {}

// Runs with an error, a name of another shape or a material without a frame count are still
// printed but not kept. A later run with the same key replaces the earlier figure.
void PerFrameReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred || run.iterations == 0) continue;
    const std::string name = run.benchmark_name();
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) continue;
    const std::string kind = name.substr(0, slash);
    const std::size_t end = name.find('/', slash + 1);
    // Without a second slash `end` is npos and substr simply stops at the end of the name.
    const auto material = framesOfMaterial_.find(name.substr(slash + 1, end - slash - 1));
    if (material == framesOfMaterial_.end() || material->second <= 0) continue;
    const double time = cpuTimeKinds_.count(kind) != 0 ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
    // The adjusted time is per iteration in the run's unit: 20 ms over 10 frames gives 20 / 1000 /
    // 10 = 0.002 s.
    secondsPerFrame_[material->first + "/" + kind] =
        time / benchmark::GetTimeUnitMultiplier(run.time_unit) / material->second;
  }
  ConsoleReporter::ReportRuns(runs);
}

double PerFrameReporter::SecondsPerFrame(const std::string& material, const std::string& kind) const {
  const auto found = secondsPerFrame_.find(material + "/" + kind);
  return found == secondsPerFrame_.end() ? -1 : found->second;
}

}  // namespace kelvra::benchkit
