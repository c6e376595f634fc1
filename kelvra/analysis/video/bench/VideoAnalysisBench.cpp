#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/scopes/ChromaScopeRenderer.h"
#include "analysis/scopes/LumaScopeRenderer.h"
#include "analysis/scopes/YScopeRenderer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "picture/PixelFormat.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("bench")

namespace {

using qd::bitmap::bitmap_t;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kFfmpegFrames = 50;

std::string TempFolder() { return kelvra::testkit::TempDir(); }

// One HD frame of ffmpeg's test pattern as YUY2, the same bytes both sides see.
const std::string& FramePath() {
  static const std::string path = [] {
    const std::string p = TempFolder() + "/bench_frame_1080.yuv";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080 "
        "-frames:v 1 -pix_fmt yuyv422 -f rawvideo " +
        p;
    if (std::system(command.c_str()) != 0) YUL_LOG_ERROR("ffmpeg could not make the test frame");
    return p;
  }();
  return path;
}

bitmap_t LoadFrame() {
  bitmap_t frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.fourcc = qd::bitmap::fmt::YUY2;
  frame.bytesPerPixel = 2;
  frame.SetStride(16);
  frame.Allocate();
  std::ifstream in(FramePath(), std::ios::binary);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    in.read(reinterpret_cast<char*>(frame.planes[0] + y * frame.rowBytes[0]), kWidth * 2);
  return frame;
}

class NullOutput : public qd::ctrl::ScopeOutput {
 public:
  bool AcceptsA8() override { return true; }
  void Deliver(const bitmap_t& picture) override { benchmark::DoNotOptimize(picture.planes[0]); }
};

// Every analysis of the record, the luma checks, white centre, focus and the
// swept lines on one frame, then three scope pictures drawn from it, as the
// stream does it for each live frame (in bands of 16 rows).
double AnalyzeOnce(qd::ctrl::VideoStreamAnalyzer& analyzer, const bitmap_t& frame, std::uint64_t time) {
  const auto start = std::chrono::steady_clock::now();
  analyzer.BeginFrame(&frame);
  for (std::uint32_t row = 0; row < kHeight; row += 16) analyzer.AnalyzeRows(&frame, row, 16);
  qd::ctrl::VideoAnalysis* analysis = analyzer.EndFrame(&frame, time);
  analyzer.NotifyRenderers(analysis, false);
  analysis->Release();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Rig {
  bitmap_t frame = LoadFrame();
  qd::RefCountedPtr<qd::ctrl::VideoStreamAnalyzer> analyzerHeld =
      qd::RefCountedPtr<qd::ctrl::VideoStreamAnalyzer>::Adopt(new qd::ctrl::VideoStreamAnalyzer(nullptr));
  qd::ctrl::VideoStreamAnalyzer& analyzer = *analyzerHeld;
  NullOutput output;
  qd::ctrl::YScopeRenderer y;
  qd::ctrl::ChromaScopeRenderer chroma;
  qd::ctrl::LumaScopeRenderer luma;
  Rig() {
    analyzer.AddAnalysisRequest(0x7FFFF);
    for (qd::ctrl::VideoScopeRenderBase* r : {static_cast<qd::ctrl::VideoScopeRenderBase*>(&y),
                                              static_cast<qd::ctrl::VideoScopeRenderBase*>(&chroma),
                                              static_cast<qd::ctrl::VideoScopeRenderBase*>(&luma)}) {
      r->SetOutput(&output);
      analyzer.AddRenderer(r);
    }
  }
  ~Rig() {
    analyzer.RemoveRenderer(&y);
    analyzer.RemoveRenderer(&chroma);
    analyzer.RemoveRenderer(&luma);
  }
};

// The argument is the number of lanes that count the scopes.
void BM_AnalyzeHdFrameEverythingOn(benchmark::State& state) {
  Rig rig;
  rig.analyzer.SetLanes(static_cast<std::uint32_t>(state.range(0)));
  std::uint64_t time = 0;
  for (auto _ : state) {
    AnalyzeOnce(rig.analyzer, rig.frame, time);
    time += 10160640000;
  }
  state.counters["interval_ms"] = 40;
  state.counters["target_ms"] = 4;
}

// With --benchmark_repetitions, the best repetition is reported beside the mean.
double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_AnalyzeHdFrameEverythingOn)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ComputeStatistics("best", Best)
    ->Unit(benchmark::kMillisecond);

// The same on camera-like noise, where neighbouring pixels rarely repeat:
// every sample is counted on its own.
void BM_AnalyzeHdNoiseFrameEverythingOn(benchmark::State& state) {
  Rig rig;
  std::mt19937 random(1);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth * 2; ++x)
      rig.frame.planes[0][y * rig.frame.rowBytes[0] + x] = static_cast<std::uint8_t>(16 + random() % 220);
  rig.analyzer.SetLanes(static_cast<std::uint32_t>(state.range(0)));
  std::uint64_t time = 0;
  for (auto _ : state) {
    AnalyzeOnce(rig.analyzer, rig.frame, time);
    time += 10160640000;
  }
}

BENCHMARK(BM_AnalyzeHdNoiseFrameEverythingOn)
    ->Arg(1)
    ->Arg(4)
    ->ComputeStatistics("best", Best)
    ->Unit(benchmark::kMillisecond);

// ffmpeg's waveform, vectorscope and histogram filters on the same frame, one
// thread like ours; rtime of its -benchmark report over kFfmpegFrames frames.
// The filters take planar 4:2:2, so the frame is unpacked first, as our
// analysis unpacks it too.
double FfmpegMillisecondsPerFrame() {
  const std::string report = TempFolder() + "/bench_ffmpeg.txt";
  const std::string command =
      "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -filter_complex_threads 1 "
      "-f rawvideo -pix_fmt yuyv422 -s 1920x1080 -stream_loop " +
      std::to_string(kFfmpegFrames - 1) + " -i " + FramePath() +
      " -filter_complex \"format=yuv422p,split=3[a][b][c];[a]waveform[w];[b]vectorscope[v];[c]histogram[h]\" "
      "-map \"[w]\" -f null - -map \"[v]\" -f null - -map \"[h]\" -f null - > " +
      report + " 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("rtime=");
    if (at != std::string::npos) return std::atof(line.c_str() + at + 6) * 1000.0 / kFfmpegFrames;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Rig rig;
  double best = 1e9, total = 0;
  constexpr int kRuns = 30;
  for (int i = 0; i < kRuns; ++i) {
    const double ms = AnalyzeOnce(rig.analyzer, rig.frame, static_cast<std::uint64_t>(i));
    best = std::min(best, ms);
    total += ms;
  }
  const double ours = total / kRuns;
  const double ffmpeg = FfmpegMillisecondsPerFrame();
  std::printf("1920x1080 YUY2, every analysis on, %u lanes: %.2f ms a frame (best %.2f)\n",
              rig.analyzer.Lanes(), ours, best);
  std::printf("  share of the 40 ms frame interval: %.3f (target 0.100)\n", ours / 40.0);
  if (ffmpeg > 0) {
    std::printf("  ffmpeg waveform,vectorscope,histogram: %.2f ms a frame; ffmpeg / ours = %.2f\n", ffmpeg,
                ffmpeg / ours);
  } else {
    std::printf("  ffmpeg's filters could not be timed\n");
  }
  return 0;
}
