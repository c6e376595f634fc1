// The conform run's resampling, stereo 44.1 to 48 kHz at the best quality in
// steps of 512 output frames, against a bare soxr_process of the same recipe
// fed the same steps. Both run one second of sound an iteration; the ratio
// of their times is printed at the end.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioResampler.h"
#include "Soundmill/AudioSubBuffer.h"
#include "benchkit/SideBySide.h"
namespace {

constexpr std::uint32_t kInputFrames = 44100, kOutputFrames = 48000, kStep = 512;

KZ::AudioBuffer& Input() {
  static KZ::AudioBuffer* input = [] {
    auto* b = new KZ::AudioBuffer(16, true);
    b->Init(2, kInputFrames * 2);
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < b->GetNumFrames(); ++i)
        b->GetChannel(c)[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / 44100));
    b->AddRef();
    return b;
  }();
  return *input;
}

// Our resampler as the conform run drives it.
class Ours {
 public:
  Ours()
      : r_(KZ::AudioResamplerFactory::CreateAudioResampler(yulmediatypes::kRenderQuality_Full)),
        out_(16, true) {
    r_->InitializeResampler(yulmediatypes::FrameRate(44100, 1), yulmediatypes::FrameRate(48000, 1), 2, 0);
    out_.Init(2, kStep);
    in_.Init(2);
  }
  bool OneSecond() {
    in_.Assign(Input(), 0);
    bool ok = true;
    for (std::uint32_t done = 0; done < kOutputFrames; done += kStep) {
      const std::uint32_t k = r_->GetInputFramesNeeded(kStep);
      ok &= r_->Resample(in_, out_, k, kStep) == 0;
      in_.ShiftOffset(k);
    }
    benchmark::DoNotOptimize(out_.GetChannel(1)[kStep - 1]);
    return ok;
  }

 private:
  KWB::InterfaceRef<KZ::IAudioResampler> r_;
  KZ::AudioBuffer out_;
  KZ::AudioSubBuffer in_;
};

// soxr alone, same recipe (best quality, planar float, one thread) and the
// same input steps: 147 input frames to every 160 output frames.
class BareSoxr {
 public:
  BareSoxr() : left_(kStep + 4096), right_(kStep + 4096) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    s_ = soxr_create(44100, 48000, 2, &error, &io, &q, &rt);
  }
  ~BareSoxr() { soxr_delete(s_); }
  bool OneSecond() {
    std::uint32_t at = 0;
    for (std::uint32_t done = 0; done < kOutputFrames; done += kStep) {
      produced_ += kStep;
      const std::int64_t need = (produced_ * 147 + 159) / 160;
      const std::size_t k = static_cast<std::size_t>(need - consumed_);
      consumed_ = need;
      const float* in[2] = {Input().GetChannel(0) + at, Input().GetChannel(1) + at};
      float* out[2] = {left_.data(), right_.data()};
      std::size_t used = 0, made = 0;
      soxr_process(s_, in, k, &used, out, left_.size(), &made);
      at += static_cast<std::uint32_t>(k);
    }
    benchmark::DoNotOptimize(left_[0]);
    return s_ != nullptr;
  }

 private:
  soxr_t s_ = nullptr;
  std::vector<float> left_, right_;
  std::int64_t produced_ = 0, consumed_ = 0;
};

template <class T>
void BM_OneSecond(benchmark::State& state) {
  T t;
  for (auto _ : state)
    if (!t.OneSecond()) state.SkipWithError("resampling failed");
}
BENCHMARK_TEMPLATE(BM_OneSecond, Ours)->Name("BM_Ours")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_TEMPLATE(BM_OneSecond, BareSoxr)->Name("BM_BareSoxr")->Unit(benchmark::kMillisecond)->MinTime(1.0);

double g_medianRatio = -1;
void BM_SideBySide(benchmark::State& state) {
  Ours ours;
  BareSoxr peer;
  g_medianRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.OneSecond(); }, [&] { peer.OneSecond(); });
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_medianRatio > 0)
    std::printf("stereo 44.1 -> 48 kHz, best quality: ours / bare soxr_process = %.3f (target <= 1.1)\n",
                g_medianRatio);
  benchmark::Shutdown();
  return 0;
}
