// The clip player's positioning as a scrub bar drives it: bursts of 100
// SeekTo calls on a fake clip. Measured is what a burst costs the calling
// (UI) thread; the counter "positionings" is how many frames the producer
// was asked for per burst: the one in flight plus at most the two that wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "capture/ctrl/Controller.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/testkit/FakeFileProducer.h"
#include "testing/TempFiles.h"

namespace {

using kelvra::mezzanine::MediaBin;
using kelvra::mezzanine::VideoPlayerControl;

constexpr std::int64_t kFrame = crossbartest::kTicksPerSecond / 25;
constexpr int kBurst = 100;

void BM_SeekBurst(benchmark::State& state) {
  crossbartest::FakeFileProducer::Install();
  const std::string folder = kelvra::testkit::TempPath("seek");
  std::filesystem::create_directories(folder);
  const std::string clip = folder + "/clip.mov";
  crossbartest::WriteFakeClip(clip, crossbartest::FakeClip{250, 25, 720, 576});

  auto* controller = new qd::ctrl::Controller(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  bin->Initialize(controller, nullptr, nullptr, nullptr, nullptr);
  auto* player = new VideoPlayerControl(controller);
  player->Load(std::u16string(clip.begin(), clip.end()));
  if (!player->HasItem()) {
    state.SkipWithError("the clip did not load");
    return;
  }

  std::uint32_t positionings = 0;
  std::int64_t bursts = 0;
  std::int64_t base = 0;
  for (auto _ : state) {
    // The whole burst on the calling thread, as a fast scrub delivers it.
    const std::uint32_t before = player->PositioningsStarted();
    for (int i = 0; i < kBurst; ++i) player->SeekTo((base + i) * kFrame);
    state.PauseTiming();
    // The positioned reports reach the player as the UI thread runs them.
    while (!player->WaitForSeekThread(0)) {
      controller->RunPending();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    controller->RunPending();
    positionings += player->PositioningsStarted() - before;
    ++bursts;
    base = (base + kBurst) % 150;
    state.ResumeTiming();
  }
  state.counters["positionings"] = benchmark::Counter(static_cast<double>(positionings) / bursts);
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(bursts * kBurst),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

  player->Unload();
  delete player;
  bin->Terminate();
  bin = KWB::InterfaceRef<MediaBin>();
  controller->DiscardPending();
  controller->Release();
  crossbartest::FakeFileProducer::Uninstall();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SeekBurst)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
