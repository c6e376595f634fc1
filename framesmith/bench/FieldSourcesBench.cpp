// The per-frame sources on 1080-line frames beside libavfilter's filters
// doing the same work, one thread each (the graphs run with one filter
// thread): deinterlacing beside yadif, pulldown removal beside
// fieldmatch,decimate (a film frame each), scaling 1080i to 720p from one
// field beside field=top,scale with the same flags, neighbour blending of
// 50p at 60p beside framerate and a double-speed window beside tblend. The
// median ratios are printed at the end (BenchMain.cpp).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/TimeBlend.h"
#include "framesmith/bench/Ratios.h"

namespace {

using yulmediatypes::TickTime;
// Each benchmark puts a Leaf, which hands out ready pictures, under the source being measured and
// drives that source through Ours. A Peer holds a libavfilter graph and feeds it similar pictures
// until a frame comes out. SideBySide times both in alternating batches and stores the ratio that
// main prints. Both sides cycle through kFrames pictures made beforehand, so producing input costs
// almost nothing while the clock runs.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 10;

// A picture, not noise (field matching on noise is needlessly slow): a
// diagonal ramp moving from frame to frame, with a little grain.
void FillPicture(std::uint8_t* bytes, std::int64_t count, std::int64_t rowBytes, int frame,
                 std::mt19937& random) {
  // Rows are told apart by rowBytes, and the sum wraps at 256. With rows of 7680 bytes, byte 7688
  // of picture 2 is 8 / 4 + 3 * 1 + 7 * 2 = 19, plus 0 to 3 of grain.
  for (std::int64_t i = 0; i < count; ++i)
    bytes[i] =
        static_cast<std::uint8_t>((i % rowBytes) / 4 + 3 * (i / rowBytes) + 7 * frame + (random() & 3));
}

// A leaf over kFrames pictures at `rate`, repeating, the same frame
// objects each time (as a cache would hand them out).
class Leaf : public QV::IRenderableSource {
 public:
  // A fieldType of 1 makes the leaf report two fields a frame; the benchmarks pass 1 for
  // interlaced input and 0 for progressive.
  Leaf(yulmediatypes::FrameRate rate, std::uint32_t fieldType, yulmediatypes::PixelFormat format)
      : rate_(rate), fieldType_(fieldType) {
    std::mt19937 random(3);
    int index = 0;
    for (auto& frame : frames_) {
      PQ::CreateVideoFrame(frame, format, kWidth, kHeight, yulmediatypes::kPixelAspectRatio_Square);
      auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
      auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
      // index++ numbers the pictures, which shifts each one by 7 levels from the one before.
      FillPicture(buffer->GetPixels(), buffer->GetBufferSize(), layout->GetRowBytes(), index++, random);
      frame->SetFieldType(static_cast<yulmediatypes::FieldType>(fieldType));
    }
  }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    // The out pointer is cleared first, so a caller that ignores the result finds null.
    return KWB::kResult_NoInterface;
  }
  void GetFieldTimes(const YW::TickTimeRange& requested, const QV::RenderParams&,
                     YW::TickTimeRange& out) override {
    // The earlier requested time is aligned to a frame. Progressive media reports that time twice;
    // interlaced media puts the second field half a frame later, so with a frame of T ticks, frame
    // 3 gives 3T and 3.5T.
    const TickTime t = yulmediatypes::AlignToFrame(QV::Earlier(requested), rate_);
    out = {t, t};
    if (fieldType_ == 1) out.second += rate_.GetTicksPerFrame() / 2;
  }
  // Nothing to fetch ahead: the pictures are already in memory.
  void GetPrefetches(const YW::TickTimeRange&, const QV::RenderParams&, QV::SourcePrefetchList&) override {}
  void Render(const YW::TickTimeRange& times, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    // Only a reference is handed out. Frame 23 gives picture 3; the time must not be negative,
    // since % would then give a negative index.
    frame = frames_[yulmediatypes::ToFrame64(QV::Earlier(times), rate_) % kFrames];
  }
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override {
    out = rate_;
    return out;
  }
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override {
    // Half the ticks per frame means twice the rate: interlaced 25 reports 50 fields a second.
    out = fieldType_ == 1 ? yulmediatypes::FrameRate::Create(rate_.GetTicksPerFrame() / 2) : rate_;
    return out;
  }
  QV::RenderableSourceRef& GetSelfReference(QV::RenderableSourceRef& out) override {
    out = QV::RenderableSourceRef(this);
    return out;
  }

 private:
  // Starts at zero, so the first holder's AddRef makes it one and the matching Release deletes the
  // leaf.
  std::atomic<std::int32_t> references_{0};
  yulmediatypes::FrameRate rate_;
  std::uint32_t fieldType_;
  YW::VideoFrameRef frames_[kFrames];
};

// One source rendering request after request (`times` of the k-th).
class Ours {
 public:
  // `times` turns a step number into the requested range, which is how each benchmark sets its own
  // output rate and speed.
  Ours(QV::RenderableSourceRef source, QV::RenderParams params,
       std::function<YW::TickTimeRange(std::int64_t)> times)
      : source_(std::move(source)), params_(params), times_(std::move(times)) {}
  void Once() {
    YW::VideoFrameRef frame;
    // Steps repeat after 240, which is a whole number of picture rounds in every benchmark here:
    // 240 media frames at 25, 300 for the film frames, 200 for 50p at 60p and 480 at double speed.
    // All are multiples of 10, so the wrap brings no jump in the picture order.
    source_->Render(times_(next_++ % 240), params_, frame);
    // Keeps the compiler from treating the result as unused. The frame is released on return,
    // within the measured time.
    benchmark::DoNotOptimize(frame.Get());
  }

 private:
  QV::RenderableSourceRef source_;
  QV::RenderParams params_;
  std::function<YW::TickTimeRange(std::int64_t)> times_;
  std::int64_t next_ = 0;
};

// A libavfilter chain fed pictures until it gives one.
class Peer {
 public:
  // Builds the graph, then the input pictures, then runs the graph in. A failure at any stage
  // clears ok_, which makes the later stages and Once do nothing.
  Peer(const char* format, AVPixelFormat pixelFormat, const char* rate, const std::string& filters) {
    graph_ = avfilter_graph_alloc();
    // Has to be set before filters are added to the graph.
    graph_->nb_threads = 1;
    const std::string in = std::string("video_size=1920x1080:pix_fmt=") + format + ":time_base=1/" + rate +
                           ":frame_rate=" + rate + ":pixel_aspect=1/1";
    // The names are from the chain's outside: `outputs` is the open output of the buffer source,
    // which feeds the chain's "in", and `inputs` is the open input of the sink, which takes its
    // "out".
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    ok_ = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", in.c_str(), nullptr,
                                       graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph_) >= 0;
    if (ok_) {
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink_;
      // The parser updates both lists through their pointers. Configuring comes last, since
      // formats and sizes are settled along finished links.
      ok_ = avfilter_graph_parse_ptr(graph_, filters.c_str(), &inputs, &outputs, nullptr) >= 0 &&
            avfilter_graph_config(graph_, nullptr) >= 0;
    }
    // Both are freed on success and failure alike; a null list is accepted.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    std::mt19937 random(3);
    for (int i = 0; i < kFrames && ok_; ++i) {
      frames_[i] = av_frame_alloc();
      frames_[i]->format = pixelFormat;
      frames_[i]->width = kWidth;
      frames_[i]->height = kHeight;
      frames_[i]->interlaced_frame = 1;
      // fieldmatch by default takes its field order from these flags.
      frames_[i]->top_field_first = 1;
      // Format and size must be set before this call, and the plane pointers and line sizes are
      // known only after it.
      ok_ = av_frame_get_buffer(frames_[i], 32) == 0;
      const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixelFormat);
      // Stops at the first missing plane: three are filled for yuv444p and four for yuva444p.
      for (int p = 0; p < 4 && ok_ && frames_[i]->data[p] != nullptr; ++p) {
        // Only the chroma planes can be shorter: 540 rows in 4:2:0, 1080 in 4:4:4. Alpha has full
        // height.
        const int rows = p == 1 || p == 2 ? AV_CEIL_RSHIFT(kHeight, layout->log2_chroma_h) : kHeight;
        FillPicture(frames_[i]->data[p], static_cast<std::int64_t>(frames_[i]->linesize[p]) * rows,
                    frames_[i]->linesize[p], i, random);
      }
    }
    // Must exist before the run-in below, because Once receives into it.
    out_ = av_frame_alloc();
    for (int i = 0; i < 8 && ok_; ++i) Once();  // fills the filters' windows
  }
  ~Peer() {
    // Entries left null by an early failure are accepted. The source and sink contexts belong to
    // the graph and go with it.
    for (AVFrame*& f : frames_) av_frame_free(&f);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  // Gives exactly one output frame unless the graph fails. It pulls first and pushes only when the
  // sink asks for more, so the inputs per call vary: decimate needs five for four outputs, and
  // framerate from 50 to 60 needs ten for twelve.
  void Once() {
    while (ok_) {
      const int got = av_buffersink_get_frame(sink_, out_);
      if (got >= 0) {
        av_frame_unref(out_);
        return;
      }
      // Any other error is final: ok_ stays false and later calls return at once.
      if (got != AVERROR(EAGAIN)) {
        ok_ = false;
        return;
      }
      // The same ten frames go round, but their timestamps must keep rising, so pts comes from the
      // running count.
      frames_[next_ % kFrames]->pts = next_;
      if (const int r =
              av_buffersrc_add_frame_flags(source_, frames_[next_ % kFrames], AV_BUFFERSRC_FLAG_KEEP_REF);
          r < 0) {
        ok_ = false;
      }
      ++next_;
    }
  }
  bool ok() const { return ok_; }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frames_[kFrames] = {};
  AVFrame* out_ = nullptr;
  std::int64_t next_ = 0;
  bool ok_ = false;
};

QV::RenderParams Request(std::uint32_t width, std::uint32_t height, yulmediatypes::FrameRate rate,
                         yulmediatypes::RenderQuality quality, yulmediatypes::PixelFormat format) {
  QV::RenderParams p;
  p.width = width;
  p.height = height;
  p.sequenceWidth = kWidth;
  p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = format;
  p.quality = quality;
  p.frameRate = rate;
  // Output height over sequence height: 1 for the full-size requests, 720 / 1080 = 0.667 for the
  // scaler's.
  p.serviceValue1 = p.serviceValue2 = static_cast<double>(height) / kHeight;
  return p;
}

// Both sides in turns, each turn twelve frames, timed on this thread's
// processor time; the ratio is of the totals, since filters that give
// their frames in bursts (decimate, framerate) make single turns uneven.
void SideBySide(benchmark::State& state, Ours& ours, Peer& peer, double& ratio) {
  if (!peer.ok()) {
    state.SkipWithError("filter graph failed");
    return;
  }
  // Twelve outputs are whole cycles for the uneven filters: 15 inputs through decimate, 10 through
  // framerate.
  constexpr int kBatch = 12;
  double oursSeconds = 0, peerSeconds = 0;
  for (auto _ : state) {
    const double t0 = kelvra::benchkit::ThreadSeconds();
    for (int i = 0; i < kBatch; ++i) ours.Once();
    const double t1 = kelvra::benchkit::ThreadSeconds();
    for (int i = 0; i < kBatch; ++i) peer.Once();
    const double t2 = kelvra::benchkit::ThreadSeconds();
    oursSeconds += t1 - t0;
    peerSeconds += t2 - t1;
  }
  // Checked again because Once returns at once after a failure, which would make the peer look
  // very fast. The stored ratio is left untouched.
  if (!peer.ok()) {
    state.SkipWithError("filter graph stopped");
    return;
  }
  // 24 ms of ours against 30 ms of the peer gives 0.8. The -1 stands for no usable time, and main
  // prints no line for it.
  ratio = peerSeconds > 0 ? oursSeconds / peerSeconds : -1;
  // An iteration is a whole batch, so the time per frame is over 12 * iterations.
  const double frames = kBatch * static_cast<double>(state.iterations());
  state.counters["ratio"] = ratio;
  state.counters["ours_ms"] = 1e3 * oursSeconds / frames;
  state.counters["peer_ms"] = 1e3 * peerSeconds / frames;
}

// Being at namespace scope, these can be used in the request lambdas without a capture.
const yulmediatypes::FrameRate k25{25, 1}, k50{50, 1}, k60{60, 1};
constexpr auto kVuya = yulmediatypes::kPixelFormat_VUYA_4444_8u;

void BM_DeinterlaceBesideYadif(benchmark::State& state) {
  Ours ours(QV::RenderableSourceDeinterlace::Create(QV::RenderableSourceRef(new Leaf(k25, 1, kVuya))),
            Request(kWidth, kHeight, k25, yulmediatypes::kRenderQuality_High, kVuya), [](std::int64_t k) {
              return YW::TickTimeRange{k * k25.GetTicksPerFrame(), k * k25.GetTicksPerFrame()};
            });
  // mode=0 gives one frame per input frame, as the requests on our side do, and deint=all treats
  // every frame whatever its flags say.
  Peer peer("yuva444p", AV_PIX_FMT_YUVA444P, "25", "yadif=mode=0:deint=all");
  SideBySide(state, ours, peer, framesmith_bench::g_deinterlaceRatio);
}
BENCHMARK(BM_DeinterlaceBesideYadif)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PulldownRemovalBesideFieldmatch(benchmark::State& state) {
  // Local, hence captured by the lambda below. Four film frames last as long as five of the leaf's
  // video frames, so request 4 falls at the start of video frame 5.
  const auto film = yulmediatypes::kFrameRate_23976;
  Ours ours(QV::RenderableSourcePulldownRemoval::Create(
                QV::RenderableSourceRef(new Leaf(yulmediatypes::kFrameRate_VideoNTSC, 1,
                                                 yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601)),
                yulmediatypes::kPulldownCadence_AA),
            Request(kWidth, kHeight, film, yulmediatypes::kRenderQuality_High,
                    yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601),
            [film](std::int64_t k) {
              return YW::TickTimeRange{k * film.GetTicksPerFrame(), k * film.GetTicksPerFrame()};
            });
  // By default decimate drops one frame in five, which gives the same four out of five.
  Peer peer("yuv420p", AV_PIX_FMT_YUV420P, "30000/1001", "fieldmatch,decimate");
  SideBySide(state, ours, peer, framesmith_bench::g_pulldownRatio);
}
BENCHMARK(BM_PulldownRemovalBesideFieldmatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScalerBesideScale(benchmark::State& state) {
  Ours ours(QV::RenderableSourceScaler::Create(QV::RenderableSourceRef(new Leaf(k25, 1, kVuya))),
            Request(1280, 720, k25, yulmediatypes::kRenderQuality_High, kVuya), [](std::int64_t k) {
              return YW::TickTimeRange{k * k25.GetTicksPerFrame(), k * k25.GetTicksPerFrame()};
            });
  // field=top leaves 1920 x 540, so this scale shrinks the width but enlarges the height from 540
  // to 720 rows.
  Peer peer("yuva444p", AV_PIX_FMT_YUVA444P, "25", "field=top,scale=1280:720:flags=area");
  SideBySide(state, ours, peer, framesmith_bench::g_scalerRatio);
}
BENCHMARK(BM_ScalerBesideScale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NeighbourBlendBesideFramerate(benchmark::State& state) {
  // Output k falls at media frame k * 50 / 60: output 1 at 0.83, between frames 0 and 1, and
  // output 6 exactly on frame 5.
  Ours ours(QV::RenderableSourceTimeBlend::Create(QV::RenderableSourceRef(new Leaf(k50, 0, kVuya)), {}, 1.0),
            Request(kWidth, kHeight, k60, yulmediatypes::kRenderQuality_FullLinear, kVuya),
            [](std::int64_t k) {
              return YW::TickTimeRange{k * k60.GetTicksPerFrame(), k * k60.GetTicksPerFrame()};
            });
  // framerate takes no alpha: its peer frames are yuv444p, a quarter less.
  Peer peer("yuv444p", AV_PIX_FMT_YUV444P, "50", "framerate=fps=60:interp_start=0:interp_end=255:scene=100");
  SideBySide(state, ours, peer, framesmith_bench::g_neighbourBlendRatio);
}
BENCHMARK(BM_NeighbourBlendBesideFramerate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WindowBlendBesideTblend(benchmark::State& state) {
  Ours ours(QV::RenderableSourceTimeBlend::Create(QV::RenderableSourceRef(new Leaf(k50, 0, kVuya)), {}, 2.0),
            Request(kWidth, kHeight, k50, yulmediatypes::kRenderQuality_High, kVuya), [](std::int64_t k) {
              // At speed 2 the requested time moves two media frames per output: output 3 asks for
              // media frame 6.
              return YW::TickTimeRange{2 * k * k50.GetTicksPerFrame(), 2 * k * k50.GetTicksPerFrame()};
            });
  // Averages each frame with the one before it, so a peer step takes in one new frame where ours
  // moves on by two.
  Peer peer("yuva444p", AV_PIX_FMT_YUVA444P, "50", "tblend=all_mode=average");
  SideBySide(state, ours, peer, framesmith_bench::g_windowBlendRatio);
}
BENCHMARK(BM_WindowBlendBesideTblend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
