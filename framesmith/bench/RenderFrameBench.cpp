// Renders through a render object and the frame queue: a synchronous,
// uncached 1920 x 1080 -> 1280 x 720 BGRA render beside a bare sws_scale of
// the same shrink (the area filter the frame library conforms with), and a
// cache hit beside a memcpy of the 1080 frame. Both roads are timed on the
// wall clock in turn within each iteration (the render runs on the queue's
// threads while the caller waits).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "framesmith/bench/Ratios.h"

namespace {

using namespace yulmediatypes;

// The first pair sizes the producer's picture and the peers' input buffers, the second the
// render's output and sws_scale's, so both roads keep handling equal amounts of pixels.
constexpr int kWidth = 1920, kHeight = 1080, kOutWidth = 1280, kOutHeight = 720;

// Hands out one 1080 picture, hashed by the time asked.
class PictureProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  PictureProducer() {
    PQ::CreateVideoFrame(frame_, kPixelFormat_BGRA_4444_8u, kWidth, kHeight, kPixelAspectRatio_Square);
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame_.Get(), YW::kIID_IVideoFrameBuffer);
    std::mt19937 random(5);
    // The fixed seed gives the same picture on every run. The | 3 sets the two lowest bits, so no
    // byte is below 3: a random 0 becomes 3, and 4 becomes 7.
    for (std::int64_t i = 0; i < buffer->GetBufferSize(); ++i)
      buffer->GetPixels()[i] = static_cast<std::uint8_t>(random() | 3);
    // Comes after the fill, since from here on the one frame is shared by every caller of Render.
    frame_->SetReadOnly(true);
  }
  std::int32_t Render(const YW::TickTimeRange&, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    frame = frame_;
    return 0;
  }
  // Only the start time varies the hash: its bytes are copied into data4. Equal times give equal
  // hashes, which a repeated render needs to be recognised, and a new time gives a new one.
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams&) override {
    com::GUID hash{0x6B000000u, 1, 2, {}};
    std::memcpy(hash.data4.data(), &times.first, sizeof times.first);
    return hash;
  }
  const YW::VideoFrameRef& Frame() const { return frame_; }

 private:
  YW::VideoFrameRef frame_;
};

// Runs both roads once per iteration and keeps the ratio of their times, ours over the peer's, so
// a value under 1 means ours was faster. The time the library itself reports for an iteration
// covers both roads together; the counter holds the comparison.
template <class Ours, class Peer>
double MedianWallRatio(benchmark::State& state, Ours&& ours, Peer&& peer) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ours();
    const auto t1 = std::chrono::steady_clock::now();
    peer();
    const auto t2 = std::chrono::steady_clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                     std::chrono::duration<double>(t2 - t1).count());
  }
  std::sort(ratios.begin(), ratios.end());
  // Takes the middle of the sorted ratios: index 2 of 5, and also index 2 of 4, the upper of the
  // two middle ones. With no iterations, as after an error raised before the loop, it gives -1,
  // the value the ratios start with.
  const double median = ratios.empty() ? -1 : ratios[ratios.size() / 2];
  state.counters["ratio"] = median;
  return median;
}

// Sets up what a render needs: the library started, a source backed by the producer, and an output
// rectangle smaller than the source bounds, so a render has to scale. The members are constructed
// before Initialize runs and destroyed after Shutdown.
struct Road {
  Road() {
    QV::framesmith::Initialize();
    source.producer = QV::RenderableNodeProducerRef(producer.Get());
    source.bounds = {0, 0, kWidth, kHeight};
    object.SetOutputRect(KWB::ParamRect{0, 0, kOutWidth, kOutHeight}, kPixelAspectRatio_Square);
    object.SetRenderQuality(kRenderQuality_High);
  }
  ~Road() { QV::framesmith::Shutdown(); }
  // The status is not passed on; callers tell failure by the frame reference still being empty.
  YW::VideoFrameRef Render(TickTime time) {
    YW::VideoFrameRef frame;
    object.RenderVideoFrame(time, kFrameRate_VideoPAL, source, {kPixelFormat_BGRA_4444_8u}, true, 910, 0,
                            frame, nullptr);
    return frame;
  }
  KWB::InterfaceRef<PictureProducer> producer{new PictureProducer};
  QV::RenderSource source;
  QV::RenderFrame object;
};

void BM_UncachedRenderBesideSwsScale(benchmark::State& state) {
  Road road;
  road.object.SetCacheFlags(0);
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kOutWidth, kOutHeight,
                                       AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
  // The cast comes first so that the product is computed in size_t: 1920 * 1080 * 4 is 8,294,400
  // bytes in, 1280 * 720 * 4 is 3,686,400 out. Both vectors are written here, before any timing.
  std::vector<std::uint8_t> in(static_cast<std::size_t>(kWidth) * kHeight * 4, 99),
      out(static_cast<std::size_t>(kOutWidth) * kOutHeight * 4);
  TickTime time = 0;
  framesmith_bench::g_uncachedRenderRatio = MedianWallRatio(
      state,
      [&] {
        // Moves on one frame each iteration, so no two renders ask for the same time or get the
        // same hash from the producer.
        time += kFrameRate_VideoPAL.GetTicksPerFrame();
        if (!road.Render(time)) state.SkipWithError("no frame");
      },
      [&] {
        // BGRA is packed into one plane, so only the first pointer and stride are used. A stride
        // is in bytes: 1920 * 4 = 7680 in, 1280 * 4 = 5120 out.
        const std::uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {kWidth * 4, 0, 0, 0};
        std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {kOutWidth * 4, 0, 0, 0};
        sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
      });
  sws_freeContext(context);
}
BENCHMARK(BM_UncachedRenderBesideSwsScale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CacheHitBesideMemcpy(benchmark::State& state) {
  Road road;
  road.object.SetCacheFlags(10);
  // This untimed render at time 0 comes first to fill the cache; the timed ones then ask for the
  // same time with the same settings.
  if (!road.Render(0)) state.SkipWithError("no frame");
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kWidth) * kHeight * 4, 7), to(from.size());
  framesmith_bench::g_cacheHitRatio = MedianWallRatio(
      state,
      [&] {
        if (!road.Render(0)) state.SkipWithError("no cached frame");
      },
      [&] {
        std::memcpy(to.data(), from.data(), from.size());
        // Nothing reads the copy afterwards, so without this the compiler could drop the memcpy
        // and leave the peer with no work to time.
        benchmark::DoNotOptimize(to.data());
      });
}
BENCHMARK(BM_CacheHitBesideMemcpy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
