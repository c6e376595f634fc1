// A 1920 x 1080 YUY2 frame into a BGRA frame with CopyRect (what the program
// does with every frame it shows from tape), against a bare sws_scale of the
// same conversion with a context made once. The ratio of their times, the
// median of turns side by side on this thread's processor time, is printed
// at the end.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Frames {
  // The generator has a fixed seed, so every run converts the same noise and timings can be
  // compared between runs.
  Frames() {
    PQ::CreateVideoFrame(yuv, YW::kPixelFormat_YUY2_422_8u_601, kWidth, kHeight,
                         yulmediatypes::kPixelAspectRatio_Square);
    PQ::CreateVideoFrame(bgra, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                         yulmediatypes::kPixelAspectRatio_Square);
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(yuv.Get(), YW::kIID_IVideoFrameBuffer);
    std::mt19937 random(7);
    for (std::int64_t i = 0; i < buffer->GetBufferSize(); ++i)
      buffer->GetPixels()[i] = static_cast<std::uint8_t>(random());
  }
  YW::VideoFrameRef yuv, bgra;
};

// Built on the first call and kept until the process ends; all Ours objects convert the same pair
// of frames.
Frames& Shared() {
  static Frames* frames = new Frames;
  return *frames;
}

class Ours {
 public:
  bool Once() {
    return PQ::VideoFrameManipulators::CopyRect(*Shared().yuv, Shared().yuv->GetBounds(), *Shared().bgra,
                                                Shared().bgra->GetBounds(),
                                                yulmediatypes::kRenderQuality_Full, 0) == 0;
  }
};

class BareSws {
 public:
  // The context and both buffers are set up here, outside Once, so a turn measures only the
  // conversion. Sizes follow the formats: 2 bytes a pixel in, 1920 * 1080 * 2 = 4147200, and 4
  // bytes out, 8294400.
  BareSws()
      : context_(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUYV422, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr)),
        in_(static_cast<std::size_t>(kWidth) * kHeight * 2, 99),
        out_(static_cast<std::size_t>(kWidth) * kHeight * 4) {}
  ~BareSws() { sws_freeContext(context_); }
  bool Once() {
    const std::uint8_t* src[4] = {in_.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {kWidth * 2, 0, 0, 0};
    std::uint8_t* dst[4] = {out_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kWidth * 4, 0, 0, 0};
    // sws_scale returns the number of rows it wrote, so anything but the full height counts as a
    // failure.
    return sws_scale(context_, src, srcStride, 0, kHeight, dst, dstStride) == kHeight;
  }

 private:
  SwsContext* context_;
  std::vector<std::uint8_t> in_, out_;
};

template <class T>
void BM_Frame(benchmark::State& state) {
  // Constructed before the loop, so the setup in BareSws's constructor is not timed.
  T t;
  for (auto _ : state)
    if (!t.Once()) state.SkipWithError("conversion failed");
}
BENCHMARK_TEMPLATE(BM_Frame, Ours)->Name("BM_CopyRect_YUY2_BGRA")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame, BareSws)->Name("BM_BareSwsScale_YUY2_BGRA")->Unit(benchmark::kMillisecond);

// Stays negative until BM_SideBySide has run; a filter on the command line may leave it out, and
// main then prints no ratio.
double g_medianRatio = -1;
void BM_SideBySide(benchmark::State& state) {
  Ours ours;
  BareSws peer;
  // Both converters live through the whole measurement, so BareSws keeps one context for all its
  // turns.
  g_medianRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of the arguments and must come before the benchmarks run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Read only after the run, as the ratio is set by a benchmark. A value of 1.1 means CopyRect
  // took a tenth longer than the bare call.
  if (g_medianRatio > 0)
    std::printf("1920x1080 YUY2 -> BGRA: CopyRect / bare sws_scale = %.3f (target <= 1.1)\n", g_medianRatio);
  benchmark::Shutdown();
  return 0;
}
