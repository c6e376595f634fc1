// The file playback producer's poster: a 1440 x 1080 4:2:0 frame into a
// 64 x 48 bottom-up 32-bit RGB picture at quality 4 (IR_ScaleConvert), against
// a bare sws_scale with SWS_AREA and a context made once. The ratio of their
// times, the median of turns side by side on this thread's processor time,
// is printed at the end.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "Stillmill/ImageRenderer.h"
#include "benchkit/SideBySide.h"
namespace {

constexpr int kWidth = 1440, kHeight = 1080;

// Built on the first call and kept until exit, so both scalers read the same bytes. The fixed seed
// repeats the same noise in each run. 4:2:0 needs width * height * 3 / 2 bytes: 1555200 of luma
// and two chroma planes of 388800.
const std::vector<std::uint8_t>& Source() {
  static const std::vector<std::uint8_t>* source = [] {
    auto* s = new std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    std::mt19937 random(3);
    for (auto& b : *s) b = static_cast<std::uint8_t>(random());
    return s;
  }();
  return *source;
}

class Ours {
 public:
  bool Once() {
    return IR_ScaleConvert(Source().data(), 0, kWidth, kHeight, IR_PixelFormat_I420_601, 0, poster_.data(),
                           64 * 4, 64, 48, IR_PixelFormat_RGB32_BottomUp, 0, 4) == IR_OK;
  }

 private:
  std::vector<std::uint8_t> poster_ = std::vector<std::uint8_t>(64 * 48 * 4);
};

// Owns its context from constructor to destructor, so Once pays for scaling alone. Both directions
// shrink by 22.5 (1440 / 64 and 1080 / 48).
class BareSws {
 public:
  BareSws()
      : context_(sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, 64, 48, AV_PIX_FMT_BGRA, SWS_AREA,
                                nullptr, nullptr, nullptr)) {}
  ~BareSws() { sws_freeContext(context_); }
  bool Once() {
    const std::uint8_t* y = Source().data();
    // The planes lie back to back: the second starts at byte 1555200, the third at 1555200 * 5 / 4
    // = 1944000.
    const std::uint8_t* src[4] = {y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, nullptr};
    const int srcStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    std::uint8_t* dst[4] = {out_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {64 * 4, 0, 0, 0};
    // sws_scale returns the number of output rows written, so 48 means the whole poster.
    return sws_scale(context_, src, srcStride, 0, kHeight, dst, dstStride) == 48;
  }

 private:
  SwsContext* context_;
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(64 * 48 * 4);
};

template <class T>
void BM_Poster(benchmark::State& state) {
  // Constructed ahead of the timed loop, which keeps the making of the BareSws context out of the
  // figures.
  T t;
  for (auto _ : state)
    if (!t.Once()) state.SkipWithError("scaling failed");
}
BENCHMARK_TEMPLATE(BM_Poster, Ours)->Name("BM_ScaleConvert_Poster")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Poster, BareSws)->Name("BM_BareSwsArea_Poster")->Unit(benchmark::kMicrosecond);

// Stays at -1 when a benchmark filter leaves BM_SideBySide out; main then prints no ratio.
double g_medianRatio = -1;
void BM_SideBySide(benchmark::State& state) {
  Ours ours;
  BareSws peer;
  g_medianRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_medianRatio > 0)
    std::printf(
        "1440x1080 4:2:0 -> 64x48 poster: IR_ScaleConvert / bare sws_scale SWS_AREA = %.3f (target <= 1.2)\n",
        g_medianRatio);
  benchmark::Shutdown();
  return 0;
}
