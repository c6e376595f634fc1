// How long the thumbnail cache takes to make the icons of a folder of clips:
// 200 DV files and 50 HDV transport streams, from the first request to the
// last picture.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/property/Registrars.h"
#include "mediafiles/iconcache/IIconCache.h"
#include "mediafiles/iconcache/IconCacheRetrieverBase.h"
#include "simd/Primitives.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

namespace ic = qd::iconCache;

// Filled once and kept for the whole process, so later runs of the benchmark reuse the same clips.
std::vector<std::string> g_clips;

// One DV clip and one HDV clip made by ffmpeg, copied into 200 and 50 files.
bool Prepare() {
  // The list stays empty when ffmpeg fails, so a later call tries again.
  if (!g_clips.empty()) return true;
  const std::string dir = kelvra::testkit::TempPath("clips");
  std::filesystem::create_directories(dir);
  const std::string dv = dir + "/source.avi", hdv = dir + "/source.m2t";
  if (!kelvra::testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 "
          "-frames:v 30 -pix_fmt yuv411p -c:v dvvideo -f avi " +
          dv) ||
      !kelvra::testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1440x1080:rate=25 "
          "-frames:v 25 -c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M -g 12 -bf 2 "
          "-pix_fmt yuv420p -f mpegts " +
          hdv))
    return false;
  for (int i = 0; i < 250; ++i) {
    // Numbers 0 to 199 become ".avi" and 200 to 249 ".m2t"; the extension is what picks the
    // retriever.
    const bool isDv = i < 200;
    const std::string path = dir + "/clip" + std::to_string(i) + (isDv ? ".avi" : ".m2t");
    std::filesystem::copy_file(isDv ? dv : hdv, path, std::filesystem::copy_options::overwrite_existing);
    g_clips.push_back(path);
  }
  return true;
}

class Counter : public ic::IIconCacheSink {
 public:
  void OnIconChanged(ic::IIconCacheIcon*, const qd::bitmap::bitmap_t&, bool real) override {
    // Default pictures are not counted, as they say nothing about a clip having been decoded. The
    // counter is atomic because the benchmark thread reads it while the cache's side adds to it.
    if (real) ++pictures;
  }
  void OnIconReleased(ic::IIconCacheIcon*) override {}
  std::atomic<int> pictures{0};
};

void BM_IconsOfAFolder(benchmark::State& state) {
  if (!Prepare()) {
    state.SkipWithError("ffmpeg could not make the clips");
    return;
  }
  qd::property::RegisterFrameworkClasses();
  simd::InitDispatch();  // as the program does at start-up
  for (auto _ : state) {
    // A new cache for each round, so no picture is left over from the round before.
    ic::IIconCache* cache = ic::CreateIconCache();
    ic::IIconCacheRetriever* dv = ic::CreateDVRetriever();
    ic::IIconCacheRetriever* m2t = ic::CreateM2TRetriever();
    cache->AddRetriever(dv);
    cache->AddRetriever(m2t);
    cache->SetIconSize(32, 24, 1.3333334f);
    Counter counter;
    std::vector<ic::IIconCacheIcon*> icons;
    for (const std::string& clip : g_clips) {
      ic::IIconCacheIcon* icon = nullptr;
      cache->GetIcon(yulcore::ToUTF16(clip).c_str(), &icon);
      // Added before the request, so that a picture finished at once is still counted.
      icon->AddSink(&counter);
      // Without waiting this only queues the request, so all 250 are pending together.
      icon->GetBitmap(nullptr, false);
      icons.push_back(icon);
    }
    // Relies on every clip yielding a real picture; the loop has no time limit.
    while (counter.pictures.load() < static_cast<int>(icons.size()))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Taking the round down is not part of the measured time.
    state.PauseTiming();
    for (ic::IIconCacheIcon* icon : icons) {
      // The icon keeps a plain pointer to the counter, which goes out of scope at the end of this
      // round.
      icon->RemoveSink(&counter);
      icon->Release();
    }
    dv->Release();
    m2t->Release();
    cache->Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 250);
}

}  // namespace

// Real time is measured because this thread mostly sleeps while the pictures are made elsewhere.
// Three rounds of 250 clips make 750 items.
BENCHMARK(BM_IconsOfAFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
