// The importer objects beside their peers in one run (the counter "ratio"):
// - a 1920 x 1080 YUY2 frame fetched through the video stream from a plug-in
//   (selector 5; the plug-in copies a ready frame into the host's buffer)
//   beside a bare memcpy of the same bytes (target <= 1.25);
// - the same frame taken from the shared frame cache (GetCachedFrame, a
//   hit) beside that fetch (target <= 0.005, i.e. 200 times faster).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "benchkit/SideBySide.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Fetching {
  Fetching() : ready(static_cast<std::size_t>(kWidth) * kHeight * 2), copy(ready.size()) {
    for (std::size_t i = 0; i < ready.size(); ++i) ready[i] = static_cast<std::uint8_t>(i * 7);
    module = ingesthub_test::FakeModule::Make();
    instance = ingesthub_test::FakeInstance::Make(module);
    const std::uint32_t yuy2 = PQ::JQToSDKPixelFormat(YW::kPixelFormat_YUY2_422_8u_601);
    module->handler = [this, yuy2](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector == 27) {
        auto* record = reinterpret_cast<ImporterPixelFormatRecord*>(p2);
        if (listed) return 1;
        listed = true;
        record->pixelFormat = yuy2;
        return 0;
      }
      if (selector == 45) return 1;
      if (selector != 5) return 0;
      const auto* record = reinterpret_cast<const ImporterGetFrameRecord*>(p2);
      const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * 2;
      if (static_cast<std::size_t>(record->rowBytes) == rowBytes) {
        std::memcpy(record->pixels, ready.data(), ready.size());
      } else {
        for (int row = 0; row < kHeight; ++row)
          std::memcpy(record->pixels + static_cast<std::ptrdiff_t>(row) * record->rowBytes,
                      ready.data() + row * rowBytes, rowBytes);
      }
      return 0;
    };
    QV::FileInformation info = ingesthub_test::MovieInfo(1000, false);
    info.Set32(kFileInfo_Width, kWidth);
    info.Set32(kFileInfo_Height, kHeight);
    stream = KWB::InterfaceRef<QV::VideoImporterStream>(QV::VideoImporterStream::Create());
    QV::VideoStreamSetup setup;
    setup.pixelAspectRatio = {1, 1};
    stream->Initialize(info, KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()), setup);
    PQ::CreateVideoFrame(frame, YW::kPixelFormat_YUY2_422_8u_601, kWidth, kHeight, {1, 1});
  }
  std::int32_t Fetch(int number) {
    return stream->GetFrame(number * (yulmediatypes::kTicksPerSecond / 25), {}, 0, 0, frame,
                            yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0);
  }

  std::vector<std::uint8_t> ready, copy;
  bool listed = false;
  KWB::InterfaceRef<ingesthub_test::FakeModule> module;
  KWB::InterfaceRef<ingesthub_test::FakeInstance> instance;
  KWB::InterfaceRef<QV::VideoImporterStream> stream;
  YW::VideoFrameRef frame;
};

void BM_FetchThroughSelector5OverMemcpy(benchmark::State& state) {
  Fetching fetching;
  int number = 0;
  kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { benchmark::DoNotOptimize(fetching.Fetch(number++ % 1000)); },
      [&] {
        std::memcpy(fetching.copy.data(), fetching.ready.data(), fetching.ready.size());
        benchmark::DoNotOptimize(fetching.copy.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_FetchThroughSelector5OverMemcpy)->Iterations(200);

void BM_CachedFrameHitOverFetch(benchmark::State& state) {
  Fetching fetching;
  fetching.Fetch(3);
  YW::VideoFrameRef stored;
  PQ::CreateVideoFrame(stored, YW::kPixelFormat_YUY2_422_8u_601, kWidth, kHeight, {1, 1});
  fetching.stream->AddFrameToCache(stored, 3, {});
  JQ::FrameFormat format;
  format.pixelFormat = YW::kPixelFormat_YUY2_422_8u_601;
  format.rect = {0, 0, kWidth, kHeight};
  fetching.stream->NegotiateFrameFormat(format);
  YW::VideoFrameRef out;
  int number = 0;
  // A hit is far below the thread clock's resolution: each turn times 100
  // of them, and the ratio is of one.
  constexpr int kHits = 100;
  const double ratio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        for (int i = 0; i < kHits; ++i)
          benchmark::DoNotOptimize(
              fetching.stream->GetCachedFrame(3 * (yulmediatypes::kTicksPerSecond / 25), format, {}, out));
      },
      // Frames 500 on were never cached: each fetch asks the plug-in.
      [&] { benchmark::DoNotOptimize(fetching.Fetch(500 + number++ % 400)); });
  state.counters["ratio"] = ratio / kHits;
}
BENCHMARK(BM_CachedFrameHitOverFetch)->Iterations(200);

}  // namespace
