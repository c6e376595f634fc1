// A 1920 x 1080 BGRA sequence frame conformed to a 1280 x 720 request at
// quality 3 (a new output frame and one scaling copy), against a bare
// sws_scale of the same shrink with an area filter and a context made once.
// The median ratio of their times, side by side on this thread's processor
// time, is printed at the end (BenchMain.cpp).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <random>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/bench/Ratios.h"

namespace {

// Times two ways of shrinking a picture to two thirds in each direction, so that an output pixel
// covers 1.5 x 1.5 source pixels. Ours and BareSws both offer Once, one conversion per call, which
// lets one template time either alone and BM_SideBySide time them in turns. Setup that should not
// count sits in the constructors.
constexpr int kWidth = 1920, kHeight = 1080, kOutWidth = 1280, kOutHeight = 720;

// Built by the first call and not freed, so the returned reference stays valid until the process
// ends.
YW::VideoFrameRef& Source() {
  static YW::VideoFrameRef* frame = [] {
    auto* made = new YW::VideoFrameRef;
    PQ::CreateVideoFrame(*made, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                         yulmediatypes::kPixelAspectRatio_Square);
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(made->Get(), YW::kIID_IVideoFrameBuffer);
    // A fixed seed gives the same bytes in every run; alpha is random too.
    std::mt19937 random(7);
    for (std::int64_t i = 0; i < buffer->GetBufferSize(); ++i)
      buffer->GetPixels()[i] = static_cast<std::uint8_t>(random());
    return made;
  }();
  return *frame;
}

class Ours {
 public:
  Ours() {
    params_.width = kOutWidth;
    params_.height = kOutHeight;
    params_.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
    params_.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
    params_.quality = yulmediatypes::kRenderQuality_High;
    params_.sequenceWidth = kWidth;
    params_.sequenceHeight = kHeight;
  }
  // A null frame or a wrong width counts as failure. The output is released on return, so its
  // release is part of the time.
  bool Once() {
    YW::VideoFrameRef out = QV::ConformFrame(Source(), params_);
    return out && out->GetWidth() == kOutWidth;
  }

 private:
  QV::RenderParams params_;
};

class BareSws {
 public:
  BareSws()
      : context_(sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kOutWidth, kOutHeight, AV_PIX_FMT_BGRA,
                                SWS_AREA, nullptr, nullptr, nullptr)),
        in_(static_cast<std::size_t>(kWidth) * kHeight * 4, 99),
        out_(static_cast<std::size_t>(kOutWidth) * kOutHeight * 4) {}
  ~BareSws() { sws_freeContext(context_); }
  bool Once() {
    // Packed BGRA has one plane, so only the first of the four entries is used.
    const std::uint8_t* src[4] = {in_.data(), nullptr, nullptr, nullptr};
    // Strides are in bytes: 1920 * 4 = 7680 in, 1280 * 4 = 5120 out.
    const int srcStride[4] = {kWidth * 4, 0, 0, 0};
    std::uint8_t* dst[4] = {out_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {kOutWidth * 4, 0, 0, 0};
    // The picture goes in as one slice of 1080 rows; sws_scale returns the rows it wrote, 720 on
    // success.
    return sws_scale(context_, src, srcStride, 0, kHeight, dst, dstStride) == kOutHeight;
  }

 private:
  SwsContext* context_;
  std::vector<std::uint8_t> in_, out_;
};

template <class T>
void BM_Conform(benchmark::State& state) {
  // Built before the loop, so construction is not timed.
  T t;
  for (auto _ : state)
    if (!t.Once()) state.SkipWithError("conform failed");
}
BENCHMARK_TEMPLATE(BM_Conform, Ours)->Name("BM_ConformFrame_1080_720")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Conform, BareSws)->Name("BM_BareSwsScale_1080_720")->Unit(benchmark::kMillisecond);

void BM_SideBySide(benchmark::State& state) {
  Ours ours;
  BareSws peer;
  framesmith_bench::g_conformRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
}
BENCHMARK(BM_SideBySide)->Name("BM_ConformSideBySide")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
