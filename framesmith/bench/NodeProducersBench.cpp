// The node producers beside libavfilter doing the same picture work on one
// thread (graphs with nb_threads 1, as ffmpeg -threads 1 -filter_threads 1):
// three 1920 x 1080 BGRA layers stacked at 50 % by CompositorProducer::Render
// against two blend=all_mode=normal:all_opacity=0.5 passes; the multicam
// grid of three 1080p angles against scale=960:540 + xstack; and the frame
// hash of a three-track clip tree against a memcpy of one 1080p BGRA frame.
// The median ratios, side by side, are printed at the end (BenchMain.cpp).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Tapewell/CountedObject.h"
#include "benchkit/SideBySide.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/bench/Ratios.h"

namespace {

// Each benchmark builds a small node tree, finalizes it from the leaves up, asks the root for one
// producer and then times calls on that producer only. LayerNode and FrameProducer are the leaves,
// giving ready frames at no cost, so the time is that of the compositor, multicam or clip nodes
// above them. Graph runs the peer's filters on similar pictures, and RenderSideBySide joins the
// two for the rendering cases. The hash case needs no pictures and has a plain memory copy as its
// peer.
constexpr int kWidth = 1920, kHeight = 1080;

YW::VideoFrameRef RandomFrame(unsigned seed) {
  YW::VideoFrameRef frame;
  PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight,
                       yulmediatypes::kPixelAspectRatio_Square);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  std::mt19937 random(seed);
  // Every fourth byte is alpha and set to 255, so the pictures are opaque and any mixing comes
  // from the layer's opacity.
  for (std::int64_t b = 0; b < buffer->GetBufferSize(); ++b)
    buffer->GetPixels()[b] = static_cast<std::uint8_t>(b % 4 == 3 ? 255 : random());
  // Set after the pixels are written, since the same frame is then handed out by every Render.
  frame->SetReadOnly(true);
  return frame;
}

// A layer: its frame, its opacity.
class FrameProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  explicit FrameProducer(YW::VideoFrameRef frame, std::uint32_t id) : frame_(std::move(frame)), id_(id) {}
  std::int32_t Render(const YW::TickTimeRange&, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    // Shares the one frame; no pixels are copied.
    frame = frame_;
    return 0;
  }
  // Built from the id and the low sixteen bits of the time, without looking at the picture, so the
  // leaves add next to nothing to the hash benchmark and different ids give different hashes.
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams&) override {
    com::GUID hash;
    hash.data1 = id_;
    hash.data2 = static_cast<std::uint16_t>(times.first);
    return hash;
  }

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t id_;
};

class LayerNode : public QV::RenderableNodeMediaImpl, public QV::IRenderableNodeIntrinsicParameterProvider {
 public:
  LayerNode(YW::VideoFrameRef frame, std::uint32_t id, float opacity)
      : RenderableNodeMediaImpl(false, true), frame_(std::move(frame)), id_(id), opacity_(opacity) {
    SetParameter(KWB::ImmutableString("Name"), std::to_string(id), true);
  }
  // Both bases are counted interfaces. Sending the calls to the media base gives the node a single
  // count, whichever base pointer is used.
  std::int32_t AddRef() override { return RenderableNodeMediaImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeMediaImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // Answered here because the media base does not know this second interface. The cast gives the
    // address of that base within the object, and AddRef gives the caller its own reference.
    if (iid == QV::kIID_IRenderableNodeIntrinsicParameterProvider) {
      *object = static_cast<QV::IRenderableNodeIntrinsicParameterProvider*>(this);
      AddRef();
      return 0;
    }
    return RenderableNodeMediaImpl::QueryInterface(iid, object);
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const QV::RenderParams&) override {
    // A new producer for each call, with its own reference to the frame, so it does not depend on
    // the node staying alive.
    producer = QV::RenderableNodeProducerRef(new FrameProducer(frame_, id_));
    return 0;
  }
  std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime&, QV::IntrinsicParameters& out) override {
    // Defaults first, so that opacity is the only value that differs from them.
    QV::MakeDefaultIntrinsicParameters(out);
    out.opacity = opacity_;
    return 0;
  }

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t id_;
  float opacity_;
};

// Output and sequence have the same size, so the request itself asks for no scaling.
QV::RenderParams FullHd() {
  QV::RenderParams p;
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  p.quality = yulmediatypes::kRenderQuality_Full;
  return p;
}

// A libavfilter graph of `inputs` 1080p sources in `format` and one sink,
// described by `chain` between the labels [in0] .. and [out].
class Graph {
 public:
  // Writes sources, chain and sink as one text, parses it and makes one random frame per input.
  // The chain has to use up every label from [in0] on and end in [out].
  Graph(int inputs, const char* format, const std::string& chain) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    std::string text;
    for (int i = 0; i < inputs; ++i)
      text += "buffer@in" + std::to_string(i) + "=video_size=1920x1080:pix_fmt=" + format +
              ":time_base=1/25:pixel_aspect=1/1[in" + std::to_string(i) + "];";
    text += chain + ";[out]buffersink@out";
    AVFilterInOut* in = nullptr;
    AVFilterInOut* out = nullptr;
    // The parser returns unconnected pads in these two lists; both being null proves that every
    // label found its partner.
    ok_ = avfilter_graph_parse2(graph_, text.c_str(), &in, &out) >= 0 && in == nullptr && out == nullptr &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    for (int i = 0; i < inputs && ok_; ++i) {
      // The name given after @ in the text makes each source findable again.
      AVFilterContext* source = avfilter_graph_get_filter(graph_, ("buffer@in" + std::to_string(i)).c_str());
      AVFrame* frame = av_frame_alloc();
      // Any format other than "bgra" is taken as gbrap, so a third one would need its own case
      // here.
      frame->format = std::string(format) == "bgra" ? AV_PIX_FMT_BGRA : AV_PIX_FMT_GBRAP;
      frame->width = kWidth;
      frame->height = kHeight;
      ok_ = source != nullptr && av_frame_get_buffer(frame, 32) == 0;
      std::mt19937 random(static_cast<unsigned>(i + 1));
      // Packed BGRA ends after plane 0, while gbrap fills four planes.
      for (int p = 0; p < 4 && ok_ && frame->data[p]; ++p)
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < frame->linesize[p]; ++x)
            frame->data[p][static_cast<std::ptrdiff_t>(y) * frame->linesize[p] + x] =
                static_cast<std::uint8_t>(random());
      // Stored even when a step failed, so that the destructor frees the frame.
      sources_.push_back(source);
      frames_.push_back(frame);
    }
    sink_ = avfilter_graph_get_filter(graph_, "buffersink@out");
    ok_ = ok_ && sink_ != nullptr;
    out_ = av_frame_alloc();
  }
  ~Graph() {
    for (AVFrame*& f : frames_) av_frame_free(&f);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  bool Once() {
    if (!ok_) return false;
    // All inputs get a frame with the same timestamp before the pull, because blend and xstack
    // match their inputs by time.
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      frames_[i]->pts = next_;
      if (av_buffersrc_add_frame_flags(sources_[i], frames_[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    }
    ++next_;
    const int got = av_buffersink_get_frame(sink_, out_);
    if (got >= 0) av_frame_unref(out_);
    // EAGAIN counts as success: the graph has taken the frames but has none to give yet.
    return got >= 0 || got == AVERROR(EAGAIN);
  }
  bool ok() const { return ok_; }

 private:
  AVFilterGraph* graph_ = nullptr;
  std::vector<AVFilterContext*> sources_;
  std::vector<AVFrame*> frames_;
  AVFilterContext* sink_ = nullptr;
  AVFrame* out_ = nullptr;
  std::int64_t next_ = 0;
  bool ok_ = false;
};

// The producer's Render beside one pass of `peer`, the ratio into `ratio`.
void RenderSideBySide(benchmark::State& state, const QV::RenderableNodeProducerRef& producer,
                      const QV::RenderParams& p, Graph& peer, double& ratio) {
  // A broken graph ends the benchmark before `ratio` is written.
  if (!peer.ok()) {
    state.SkipWithError("libavfilter graph failed");
    return;
  }
  ratio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // A new reference for each pass, so releasing the previous result is part of our time.
        YW::VideoFrameRef frame;
        producer->Render({0, 0}, p, frame);
        benchmark::DoNotOptimize(frame.Get());
      },
      [&] { peer.Once(); });
}

void BM_CompositorSideBySide(benchmark::State& state) {
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> node;
  QV::RenderableNodeCompositorImpl::Create(node);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The first layer is opaque and the other two are at 0.5, which leaves two real mixes, as many
    // as the peer has blend passes.
    auto layer = QV::MakeNode<LayerNode>(RandomFrame(i + 1), i + 1, i == 0 ? 1.0f : 0.5f);
    layer->Finalize();
    // LayerNode has two bases, so the cast names the one through which it is a renderable node.
    node->AddInput(0, YW::RenderableNodeRef(static_cast<QV::RenderableNodeMediaImpl*>(layer.Get())));
  }
  // Comes after the last input and before the producer is made.
  node->Finalize();
  const QV::RenderParams p = FullHd();
  QV::RenderableNodeProducerRef producer;
  node->CreateProducer(producer, {0, 0}, p);
  // Two half-and-half passes weigh the inputs 0.25, 0.25 and 0.5.
  Graph peer(3, "gbrap",
             "[in0][in1]blend=all_mode=normal:all_opacity=0.5[mid];[mid][in2]blend=all_mode=normal:all_"
             "opacity=0.5[out]");
  RenderSideBySide(state, producer, p, peer, framesmith_bench::g_compositorRatio);
}
BENCHMARK(BM_CompositorSideBySide)
    ->Name("BM_CompositorSideBySide")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_MulticamSideBySide(benchmark::State& state) {
  KWB::InterfaceRef<QV::RenderableNodeMulticamImpl> node;
  QV::CreateMulticamNode(node, 1, false, false, false);
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto angle = QV::MakeNode<LayerNode>(RandomFrame(i + 11), i + 11, 1.0f);
    angle->Finalize();
    node->AddInput(0, YW::RenderableNodeRef(static_cast<QV::RenderableNodeMediaImpl*>(angle.Get())));
  }
  node->Finalize();
  QV::RenderParams p = FullHd();
  // Replaces the full quality that FullHd sets.
  p.quality = yulmediatypes::kRenderQuality_High;
  QV::RenderableNodeProducerRef producer;
  node->CreateProducer(producer, {0, 0}, p);
  // Cells of 960 x 540: the second starts at x = 960, the third at y = 540, and the empty fourth
  // is filled with black.
  Graph peer(
      3, "bgra",
      "[in0]scale=960:540:flags=area[a];[in1]scale=960:540:flags=area[b];[in2]scale=960:540:flags=area[c];"
      "[a][b][c]xstack=inputs=3:layout=0_0|w0_0|0_h0:fill=black[out]");
  RenderSideBySide(state, producer, p, peer, framesmith_bench::g_multicamRatio);
}
BENCHMARK(BM_MulticamSideBySide)->Name("BM_MulticamSideBySide")->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClipTreeHashSideBySide(benchmark::State& state) {
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> node;
  QV::RenderableNodeCompositorImpl::Create(node);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // No frame is needed, since only hashes are asked for and they come from the id.
    auto media = QV::MakeNode<LayerNode>(YW::VideoFrameRef(), i + 21, 1.0f);
    media->Finalize();
    auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef(), false, 0xFFFFFFFFu);
    // The three clips get their media at 0, 100 and 200, so their inputs differ in offset as well
    // as in id.
    clip->AddInput(static_cast<yulmediatypes::TickTime>(i) * 100,
                   YW::RenderableNodeRef(static_cast<QV::RenderableNodeMediaImpl*>(media.Get())));
    clip->Finalize();
    node->AddTrackInput(0, YW::RenderableNodeRef(static_cast<YW::IRenderableNode*>(clip.Get())), i);
  }
  node->Finalize();
  const QV::RenderParams p = FullHd();
  QV::RenderableNodeProducerRef producer;
  // Time 1000 lies after all three offsets, and the hash is asked for at this same time.
  node->CreateProducer(producer, {1000, 1000}, p);
  // 1920 * 1080 * 4 = 8,294,400 bytes, filled beforehand so that the copy reads memory already
  // written.
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kWidth) * kHeight * 4, 7), to(from.size());
  framesmith_bench::g_hashRatio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        const com::GUID hash = producer->GetFrameHash({1000, 1000}, p);
        benchmark::DoNotOptimize(hash);
      },
      [&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler assume the copied bytes are read, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ClipTreeHashSideBySide)
    ->Name("BM_ClipTreeHashSideBySide")
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace
