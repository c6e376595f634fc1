// Ten 1920 x 1080 BGRA frames blended into one by BlendFrames (8-bit float
// lanes) against libavfilter's tmix=frames=10 on gbrap frames, one thread:
// each peer step pushes one frame and pulls the mix of the last ten. The
// median ratio, side by side, is printed at the end (BenchMain.cpp).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <random>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/BlendSamples.h"
#include "framesmith/Inc/FrameBlend.h"
#include "framesmith/bench/Ratios.h"

namespace {

// Measures the mixing of kCount equally weighted frames, and separately a 25p to 29.97p conversion
// that first works out which frames to mix. Ours holds its ten inputs and blends all of them on
// every call, while Tmix keeps its window inside the filter graph and replaces one frame per call.
// Both offer Once, so one template times either alone and BM_BlendSideBySide sets them against
// each other for the ratio that main prints.
constexpr int kWidth = 1920, kHeight = 1080, kCount = 10;

class Ours {
 public:
  Ours() {
    std::mt19937 random(11);
    for (int i = 0; i < kCount; ++i) {
      PQ::CreateVideoFrame(frames_[i], YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                           yulmediatypes::kPixelAspectRatio_Square);
      auto buffer =
          YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frames_[i].Get(), YW::kIID_IVideoFrameBuffer);
      for (std::int64_t b = 0; b < buffer->GetBufferSize(); ++b)
        buffer->GetPixels()[b] = static_cast<std::uint8_t>(random());
      // Ten weights of 0.1, which sum to 1.
      weights_[i] = 1.0 / kCount;
    }
    // The output is made once and passed to every blend.
    PQ::CreateVideoFrame(out_, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                         yulmediatypes::kPixelAspectRatio_Square);
  }
  bool Once() { return QV::BlendFrames(frames_, weights_, kCount, out_, false, false); }

 private:
  YW::VideoFrameRef frames_[kCount];
  double weights_[kCount];
  YW::VideoFrameRef out_;
};

class Tmix {
 public:
  Tmix() {
    graph_ = avfilter_graph_alloc();
    // Set before the filters are created, as the graph requires.
    graph_->nb_threads = 1;
    avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                 "video_size=1920x1080:pix_fmt=gbrap:time_base=1/25:pixel_aspect=1/1",
                                 nullptr, graph_);
    avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
    avfilter_graph_create_filter(&mix_, avfilter_get_by_name("tmix"), "mix", "frames=10", nullptr, graph_);
    // A filter that could not be created leaves a null pointer, which ends this chain before
    // avfilter_link would use it. Configuring must follow the linking.
    ok_ = source_ && sink_ && mix_ && avfilter_link(source_, 0, mix_, 0) == 0 &&
          avfilter_link(mix_, 0, sink_, 0) == 0 && avfilter_graph_config(graph_, nullptr) >= 0;
    std::mt19937 random(11);
    for (int i = 0; i < kCount && ok_; ++i) {
      frames_[i] = av_frame_alloc();
      frames_[i]->format = AV_PIX_FMT_GBRAP;
      frames_[i]->width = kWidth;
      frames_[i]->height = kHeight;
      ok_ = av_frame_get_buffer(frames_[i], 32) == 0;
      // Four planes of one byte a pixel, the same 8,294,400 samples as a BGRA frame. Rows are
      // found by linesize, which may be wider than the picture.
      for (int p = 0; p < 4 && ok_; ++p)
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            frames_[i]->data[p][y * frames_[i]->linesize[p] + x] = static_cast<std::uint8_t>(random());
    }
    // Needed before the run-in, as Once receives into it.
    out_ = av_frame_alloc();
    for (int i = 0; i < kCount && ok_; ++i) Once();  // fills the window
  }
  ~Tmix() {
    // Frames left null by an early failure are accepted here; the three filter contexts are freed
    // with the graph.
    for (AVFrame*& f : frames_) av_frame_free(&f);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  bool Once() {
    if (!ok_) return false;
    // Ten frames are reused in turn, so their timestamps come from the running count to keep
    // rising.
    frames_[next_ % kCount]->pts = next_;
    if (av_buffersrc_add_frame_flags(source_, frames_[next_ % kCount], AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      return false;
    ++next_;
    const int got = av_buffersink_get_frame(sink_, out_);
    if (got >= 0) av_frame_unref(out_);
    // EAGAIN means the graph wants more input before it gives a frame, which is no failure.
    return got >= 0 || got == AVERROR(EAGAIN);
  }
  bool ok() const { return ok_; }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFilterContext* mix_ = nullptr;
  AVFrame* frames_[kCount] = {};
  AVFrame* out_ = nullptr;
  std::int64_t next_ = 0;
  bool ok_ = false;
};

template <class T>
void BM_Blend(benchmark::State& state) {
  T t;
  for (auto _ : state)
    if (!t.Once()) state.SkipWithError("blend failed");
}
BENCHMARK_TEMPLATE(BM_Blend, Ours)->Name("BM_BlendFrames8u_10x1080")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Blend, Tmix)->Name("BM_Tmix10_gbrap_1080")->Unit(benchmark::kMillisecond);

void BM_BlendSideBySide(benchmark::State& state) {
  Ours ours;
  Tmix peer;
  // Returning here leaves g_blendRatio as it was, so a broken graph stores no ratio.
  if (!peer.ok()) {
    state.SkipWithError("tmix graph failed");
    return;
  }
  framesmith_bench::g_blendRatio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { ours.Once(); }, [&] { peer.Once(); });
}
BENCHMARK(BM_BlendSideBySide)->Name("BM_BlendSideBySide")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 1080-line 25p media blended into 29.97p output frame by frame (the
// samples, then the blend); the speed is printed as a multiple of real time.
void BM_Blend2997(benchmark::State& state) {
  using namespace yulmediatypes;
  // Twelve frames stand in for the whole media; frame numbers wrap round them.
  std::vector<YW::VideoFrameRef> media(12);
  std::mt19937 random(5);
  for (auto& frame : media) {
    PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, kPixelAspectRatio_Square);
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    for (std::int64_t b = 0; b < buffer->GetBufferSize(); ++b)
      buffer->GetPixels()[b] = static_cast<std::uint8_t>(random());
  }
  YW::VideoFrameRef out;
  PQ::CreateVideoFrame(out, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, kPixelAspectRatio_Square);
  // Dividing a media time by this gives its frame number.
  const TickTime unit = kFrameRate_VideoPAL.GetTicksPerFrame();
  std::int64_t k = 0;
  for (auto _ : state) {
    // 300 output frames last 300 * 1001 / 30000 = 10.01 s, which stays inside the 20 seconds of
    // media passed below.
    const TickTime t = (k++ % 300) * kFrameRate_VideoNTSC.GetTicksPerFrame();
    const QV::BlendSamples s = QV::ComputeBlendSamples(1.0, kFrameRate_VideoPAL, false, t, 0,
                                                       kTicksPerSecond * 20, kFrameRate_VideoNTSC, false);
    YW::VideoFrameRef sources[10];
    double weights[10];
    int n = 0;
    for (int i = s.earlierCount - 1; i >= 0; --i) {
      // Samples of negligible weight are left out, so n counts only the frames that are blended.
      if (s.earlierWeights[i] <= 0.0001) continue;
      // Media frame 14 uses picture 14 % 12 = 2.
      sources[n] = media[static_cast<std::size_t>((s.earlierTimes[i] / unit) % 12)];
      weights[n++] = s.earlierWeights[i];
    }
    // The later samples follow the earlier ones in the same arrays, with n running on.
    for (int i = 0; i < s.laterCount; ++i) {
      if (s.laterWeights[i] <= 0.0001) continue;
      sources[n] = media[static_cast<std::size_t>((s.laterTimes[i] / unit) % 12)];
      weights[n++] = s.laterWeights[i];
    }
    if (!QV::BlendFrames(sources, weights, n, out, false, false)) state.SkipWithError("blend failed");
  }
  // An output frame lasts 1001 / 30000 s, and kIsRate divides the total by the elapsed time: 300
  // frames in 5 s give 10.01 / 5, about 2 times real time.
  state.counters["x_real_time"] = benchmark::Counter(
      1001.0 / 30000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blend2997)->Name("BM_Blend25pInto2997_1080")->Unit(benchmark::kMillisecond);

}  // namespace
