// What plug-ins reach through the render library, beside the nearest peers,
// one thread, timed in turns of 64 calls a side: a 1920 x 1080 BGRA frame pushed into a
// push-pull medium and pulled from its video source (by reference) against
// libavfilter's buffer -> buffersink with the frame kept by reference; and
// the clip render suite's GetClipFrame of a frame the source has at hand
// against the source's own frame fetch and a CPix made from it.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/ClipRenderSuite.h"
#include "framesmith/Inc/PushPullMedia.h"
#include "framesmith/bench/Ratios.h"
#include "framesmith/tests/ClipSuiteFakes.h"

namespace {

// BufferSink's filter arguments spell this size out again as text, so a change here needs the same
// change there, or the peer's graph and its frames would disagree.
constexpr int kWidth = 1920, kHeight = 1080;
// Calls each side makes a turn: a call takes a microsecond or less, and one
// read of the thread's clock costs about as much here, which would pull
// both sides' times, and so the ratio, towards the clock's.
constexpr int kCallsPerTurn = 64;

// The pixels are not written here: the benchmarks in this file check only that a frame arrives,
// not what it shows.
YW::VideoFrameRef Frame() {
  YW::VideoFrameRef frame;
  PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                       yulmediatypes::kPixelAspectRatio_Square);
  return frame;
}

// Asks the object for the interface named by iid and adopts the reference QueryInterface returned,
// so no second one is taken. The cast from void* is unchecked: T must be the interface that iid
// stands for.
template <class T>
KWB::InterfaceRef<T> Face(KWB::KWBUnknown& object, const com::GUID& iid) {
  void* face = nullptr;
  object.QueryInterface(iid, &face);
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

// Holds one push-pull medium by two ends: push_ takes frames in, and video_, a source created from
// the same medium, gives them back. All setup happens in the constructor, so a timed call is only
// one push and one pull.
class PushPull {
 public:
  PushPull() {
    QV::PushPullMediaSettings settings;
    settings.hasVideo = true;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
    settings.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
    settings.videoRate = yulmediatypes::kFrameRate_VideoPAL;
    settings.videoCapacity = 4;
    info_ = QV::CreatePushPullMedia(settings, u"bench");
    push_ = Face<QV::IPushPullMedia>(*info_, QV::kIID_IPushPullMedia);
    // Needed only until the end of the constructor; video_ keeps its own reference to the source.
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    info_->CreateSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, 0, 0, 0, source);
    video_ = Face<JQ::Deprecated::IVideoSource>(*source, JQ::Deprecated::kIID_IVideoSource);
  }
  // Pushes the same frame on every call. The pull goes into a fresh, empty reference, so a frame
  // left from an earlier call cannot pass for success.
  bool Once() {
    if (push_->PushVideoFrame(frame_) != 0) return false;
    YW::VideoFrameRef pulled;
    return video_->GetCachedFrame(0, {}, {}, pulled) >= 0 && pulled;
  }

 private:
  YW::VideoFrameRef frame_ = Frame();
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info_;
  KWB::InterfaceRef<QV::IPushPullMedia> push_;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> video_;
};

// The peer: a graph of two linked filters with nothing between them, fed with one reusable frame.
// Setup failures are gathered in ok_, which callers must check before the first Once.
class BufferSink {
 public:
  BufferSink() {
    graph_ = avfilter_graph_alloc();
    // Has to be set before filters are added; it keeps libavfilter from starting worker threads,
    // whose work a one-thread comparison would miss.
    graph_->nb_threads = 1;
    avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                 "video_size=1920x1080:pix_fmt=bgra:time_base=1/25:pixel_aspect=1/1", nullptr,
                                 graph_);
    avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
    // The order matters: the null checks stop the chain before avfilter_link could be handed a
    // filter that was not created.
    ok_ = source_ && sink_ && avfilter_link(source_, 0, sink_, 0) == 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    frame_ = av_frame_alloc();
    // av_frame_get_buffer works out the allocation from format, width and height, so all three
    // come first. The format must also agree with pix_fmt in the source's arguments.
    frame_->format = AV_PIX_FMT_BGRA;
    frame_->width = kWidth;
    frame_->height = kHeight;
    ok_ = ok_ && av_frame_get_buffer(frame_, 32) == 0;
    out_ = av_frame_alloc();
  }
  ~BufferSink() {
    av_frame_free(&frame_);
    av_frame_free(&out_);
    // Frees the filters along with the graph, so source_ and sink_ are not freed on their own.
    avfilter_graph_free(&graph_);
  }
  bool Once() {
    // Timestamps rise by one unit of the 1/25 time base: call 0 is at 0 s, call 25 at 1 s.
    frame_->pts = next_++;
    // Without KEEP_REF the source would take over the frame's reference and leave frame_ blank for
    // the next call.
    if (av_buffersrc_add_frame_flags(source_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    const bool got = av_buffersink_get_frame(sink_, out_) >= 0;
    // Drops the reference to the pixels but keeps the AVFrame itself, ready for the next call to
    // fill.
    av_frame_unref(out_);
    return got;
  }
  bool ok() const { return ok_; }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* out_ = nullptr;
  std::int64_t next_ = 0;
  bool ok_ = false;
};

void BM_PushPullBesideBufferSink(benchmark::State& state) {
  PushPull ours;
  BufferSink peer;
  // Returning here leaves the stored ratio as it was, -1 if no earlier run set it.
  if (!peer.ok()) {
    state.SkipWithError("buffer -> buffersink graph failed");
    return;
  }
  bool good = true;
  framesmith_bench::g_pushPullRatio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // Once stands before && so that it runs even after a failure; the other way round, one bad
        // call would turn the rest of the turn into no work and spoil the times.
        for (int i = 0; i < kCallsPerTurn; ++i) good = ours.Once() && good;
      },
      [&] {
        for (int i = 0; i < kCallsPerTurn; ++i) good = peer.Once() && good;
      });
  if (!good) state.SkipWithError("a frame did not come through");
}
BENCHMARK(BM_PushPullBesideBufferSink)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Both sides end up at the same stub source and the same held frame: ours through the suite by
// clip id, the peer by calling the source directly and wrapping the result in a CPix. The ratio
// therefore shows what the suite adds.
void BM_GetClipFrameBesideFrameFetch(benchmark::State& state) {
  framesmith_test::SuiteClip clip;
  const YW::VideoFrameRef held = Frame();
  clip.source->bounds = {0, 0, kWidth, kHeight};
  // Ignores the time and format asked for, so the held frame has to match the size and pixel
  // format both sides request. It is captured by reference and must outlive the reads.
  clip.source->read = [&](yulmediatypes::TickTime, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
    frame = held;
    return 0;
  };
  const ClipRenderRequest request{PQ::JQToSDKPixelFormat(YW::kPixelFormat_BGRA_4444_8u), kWidth, kHeight};
  const std::int64_t time = 0;
  const CvClipRenderSuite& suite = *QV::GetClipRenderSuite();
  bool good = true;
  framesmith_bench::g_clipFrameRatio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        for (int i = 0; i < kCallsPerTurn; ++i) {
          CPix** pix = nullptr;
          good = suite.GetClipFrame(clip.id, &time, &request, 1, false, &pix) == 0 && good;
          // Disposed within the timed turn on both sides, so each pays for making and releasing
          // its CPix.
          cpixDispose(pix);
        }
      },
      [&] {
        for (int i = 0; i < kCallsPerTurn; ++i) {
          JQ::FrameFormat format{YW::kPixelFormat_BGRA_4444_8u,
                                 {0, 0, kWidth, kHeight},
                                 {1, 1},
                                 yulmediatypes::kFieldType_UpperFirst,
                                 yulmediatypes::kRenderQuality_Full};
          YW::VideoFrameRef frame;
          clip.source->GetCachedFrame(time, format, {}, frame);
          CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
          good = pix != nullptr && good;
          cpixDispose(pix);
        }
      });
  if (!good) state.SkipWithError("a frame did not come");
}
BENCHMARK(BM_GetClipFrameBesideFrameFetch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
