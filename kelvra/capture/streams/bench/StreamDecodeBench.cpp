// How long the monitor streams take to turn one device buffer into a
// picture in a monitor window, against the frame interval of the source:
// DV (PAL and NTSC) and HDV (full and half size), single threaded, beside
// ffmpeg (-threads 1) decoding the same files in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/HdvTestSupport.h"
#include "../tests/StreamsTestSupport.h"
#include "capture/streams/DVVideoStream.h"
#include "capture/streams/HDVVideoStream.h"
#include "mediafiles/testkit/MpegFixtures.h"

namespace {

using namespace qd::ctrl;
using namespace qd::ctrl::streamstest;

// A DV test clip: the name it is stored under, the ffmpeg arguments that make it, the bytes of one
// frame and the time a frame lasts. The frame size is fixed within a clip, which lets the
// benchmark cut the file by plain division.
struct DvSource {
  const char* file;
  const char* args;
  std::size_t frameBytes;
  double intervalMs;
};

const DvSource kPal{"bench-pal.dv",
                    "-f lavfi -i testsrc2=s=720x576:r=25:d=4 -pix_fmt yuv420p -c:v dvvideo -f dv", 144000,
                    40.0};
// At 30000/1001 frames a second, one frame lasts 1001/30, or about 33.37 ms.
const DvSource kNtsc{"bench-ntsc.dv",
                     "-f lavfi -i testsrc2=s=720x480:r=30000/1001:d=4 -pix_fmt yuv411p -c:v dvvideo -f dv",
                     120000, 1001.0 / 30.0};

// Makes and reads each clip on first request and keeps it by name. A clip that could not be made
// is kept as an empty vector, which callers test for, and is not tried again. The returned
// reference stays valid when other clips are added, as std::map does not move its elements.
const std::vector<std::uint8_t>& DvFile(const DvSource& s) {
  static std::map<std::string, std::vector<std::uint8_t>> files;
  auto it = files.find(s.file);
  if (it == files.end()) {
    const std::string path = fixtures::Ffmpeg(s.file, s.args);
    it = files.emplace(s.file, path.empty() ? std::vector<std::uint8_t>() : fixtures::ReadBytes(path)).first;
  }
  return it->second;
}

// Wall time per frame: ffmpeg works in a child process, so CPU time of this
// one would tell nothing.
class PerFrame {
 public:
  // The clock starts at construction, so the object is created after the setup and directly before
  // the timed loop.
  PerFrame() : start_(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& state, std::size_t frames, double intervalMs) const {
    if (frames == 0) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    // 100 frames in 500 ms are reported as 5 ms per frame.
    state.counters["ms_per_frame"] = ms / static_cast<double>(frames);
    state.counters["frame_interval_ms"] = intervalMs;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Times the DV stream on frames already in memory: the file is cut into buffers before the clock
// starts, and each iteration runs through all of them with the same stream and monitor.
void BM_DvStream(benchmark::State& state, const DvSource* source) {
  const auto& file = DvFile(*source);
  if (file.empty()) return state.SkipWithError("no DV file (is ffmpeg installed?)");
  // A PAL file of 14400000 bytes holds 100 frames of 144000; a shorter piece at the end is left
  // out.
  const std::size_t count = file.size() / source->frameBytes;
  std::vector<BufferManager::Buffer*> buffers;
  for (std::size_t f = 0; f < count; ++f) {
    auto* b = new BufferManager::Buffer(static_cast<std::uint32_t>(source->frameBytes));
    // Held across all iterations, since the same buffers are processed again and again; the
    // matching Unuse comes after the loop.
    b->Use();
    std::memcpy(b->Data(), file.data() + f * source->frameBytes, source->frameBytes);
    // Times are plain frame numbers, which keeps the frames in order and below the kTime_Max used
    // for presenting.
    b->time = static_cast<std::int64_t>(f);
    buffers.push_back(b);
  }
  DVVideoStream stream(true);
  MonitorDestination monitor;
  stream.AddDestination(&monitor);
  std::size_t frames = 0;
  const PerFrame clock;
  for (auto _ : state) {
    for (BufferManager::Buffer* b : buffers) stream.Process(b, 0);
    // Presenting is inside the loop, so its cost counts towards the time per frame.
    stream.PresentUntil(qd::ctrl::kTime_Max, VideoStream::kPresentAll);
    frames += buffers.size();
  }
  clock.Report(state, frames, source->intervalMs);
  // Removed while both objects live: the monitor is declared after the stream and so is destroyed
  // before it.
  stream.RemoveDestination(&monitor);
  for (BufferManager::Buffer* b : buffers) b->Unuse();
}

// Times the HDV stream on packets split beforehand. Unlike the DV run it builds a new stream and
// monitor in each iteration, so their setup and teardown are part of the figure.
void BM_HdvStream(benchmark::State& state, bool halfSize) {
  const std::string ts = fixtures::HdvStream();
  if (ts.empty()) return state.SkipWithError("no HDV stream (is ffmpeg installed?)");
  // Split on the first call only, then shared by the full and half size runs.
  static const SplitStream split = SplitFile(ts);
  std::size_t frames = 0;
  const PerFrame clock;
  for (auto _ : state) {
    HDVVideoStream stream(true);
    stream.SetDecodeOptions(halfSize, false, false, false);
    MonitorDestination monitor;
    stream.AddDestination(&monitor);
    for (const Pes& pes : split.video) stream.Decode(pes.payload.data(), pes.payload.size(), pes.pts);
    stream.PresentUntil(qd::ctrl::kTime_Max, VideoStream::kPresentAll);
    // One video packet counts as one frame, so the figure holds only while each packet carries one
    // picture.
    frames += split.video.size();
    stream.RemoveDestination(&monitor);
  }
  clock.Report(state, frames, 40.0);
}

// ffmpeg decoding the same file to nothing, single threaded (its start-up
// included, which weighs on the short DV files).
void BM_Ffmpeg(benchmark::State& state, const std::string& path, std::size_t framesInFile,
               double intervalMs) {
  if (path.empty()) return state.SkipWithError("no file");
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i " + path + " -an -f null -";
  std::size_t frames = 0;
  const PerFrame clock;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    frames += framesInFile;
  }
  clock.Report(state, frames, intervalMs);
}

// Prints the usual console table and then a summary that sets each stream beside its ffmpeg run.
// ReportRuns gathers the per-frame times as results come in, and Finalize pairs them once all runs
// are over.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("ms_per_frame");
      // A name reported more than once keeps its last value.
      if (it != run.counters.end()) perFrame_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Matches by prefix because the library appends to the registered name, such as "/real_time"
    // for runs using UseRealTime. 0 stands for no result.
    const auto find = [&](const std::string& prefix) {
      for (const auto& [name, ms] : perFrame_)
        if (name.rfind(prefix, 0) == 0) return ms;
      return 0.0;
    };
    const struct {
      const char* ours;
      const char* peer;
      const char* label;
      double interval;
    } rows[] = {
        {"BM_DvStream/pal", "BM_Ffmpeg/pal", "DV PAL", 40.0},
        {"BM_DvStream/ntsc", "BM_Ffmpeg/ntsc", "DV NTSC", 1001.0 / 30.0},
        {"BM_HdvStream/full", "BM_Ffmpeg/hdv", "HDV full size", 40.0},
        {"BM_HdvStream/half", "BM_Ffmpeg/hdv", "HDV half size", 40.0},
    };
    for (const auto& row : rows) {
      const double ours = find(row.ours), peer = find(row.peer);
      // A stream that was filtered out or failed gets no line; a missing ffmpeg result only drops
      // the ratio.
      if (ours <= 0) continue;
      // 8 ms against a 40 ms interval prints 20.0%, and beside 4 ms for ffmpeg the ratio is 2.00,
      // so above 1 means slower than ffmpeg.
      std::printf("%-14s %7.2f ms per frame, %5.1f%% of the %.2f ms frame interval", row.label, ours,
                  100.0 * ours / row.interval, row.interval);
      if (peer > 0) std::printf("; ffmpeg %.2f ms, ratio %.2f", peer, ours / peer);
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> perFrame_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_DvStream/pal", BM_DvStream, &kPal)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DvStream/ntsc", BM_DvStream, &kNtsc)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_HdvStream/full", BM_HdvStream, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_HdvStream/half", BM_HdvStream, true)->Unit(benchmark::kMillisecond);
  // Makes the clips before any run is timed. ffmpeg reads them from disk, so a clip that failed is
  // passed on as an empty path, which makes its run skip with an error.
  const bool havePal = !DvFile(kPal).empty(), haveNtsc = !DvFile(kNtsc).empty();
  const std::string hdv = fixtures::HdvStream();
  // Real time steers the iteration count here, as the work is done in a child process and hardly
  // shows in this one's CPU time.
  benchmark::RegisterBenchmark("BM_Ffmpeg/pal", BM_Ffmpeg,
                               havePal ? fixtures::SharedTempDir() + "/" + kPal.file : "",
                               DvFile(kPal).size() / kPal.frameBytes, kPal.intervalMs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Ffmpeg/ntsc", BM_Ffmpeg,
                               haveNtsc ? fixtures::SharedTempDir() + "/" + kNtsc.file : "",
                               DvFile(kNtsc).size() / kNtsc.frameBytes, kNtsc.intervalMs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The frame count is written by hand, not derived from the file, so it must be changed along
  // with the HDV fixture.
  benchmark::RegisterBenchmark("BM_Ffmpeg/hdv", BM_Ffmpeg, hdv, std::size_t{30}, 40.0)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
