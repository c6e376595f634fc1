// Ten seconds of a 1080p25 pattern sequence played by the reference player
// through the render suite, as fast as the host renders it: the speed as a
// multiple of real time (the peer is the clock: 10 s of frames) and the
// frames that never came. One thread of the player asks, the render
// service's workers render.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Hookwell/Hookwell.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "PatternSegments.h"
#include "Pictline/CPix.h"
#include "PlayModuleThreadQueue.h"
#include "ReferencePlayer.h"
#include "Stackroot/Backend.h"
#include "Stackroot/ProjectSettings.h"
#include "VideoPlayerProxy.h"
#include "base/UiQueue.h"
#include "playstage.h"
#include "registry/Store.h"

namespace {

// Plays the first 10 s of a pattern sequence three times through a reference player loaded from a
// private plug-in folder, and reports speed and lost frames as counters. The folder, environment
// variables and frame sink are set up before the libraries start. The player comes from the class
// factory once the plug-ins are loaded, and its frames end in Sink. Afterwards the queues are
// emptied, the libraries stop in reverse order of their start, and only then is the plug-in closed
// and the folder deleted. Times passed to the player are in ticks, hence kSecond.
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
std::atomic<int> gFrames{0};

// The sink owns each frame it receives and has to dispose of it, or frames would pile up through
// the run; a null pix is ignored.
void Sink(std::int32_t, std::int32_t, CPix** pix) {
  if (pix != nullptr) {
    gFrames.fetch_add(1);
    cpixDispose(pix);
  }
}

void BM_PatternSequenceThroughRenderSuite(benchmark::State& state) {
  // The process ID keeps the folders of benchmarks running at the same time apart.
  const std::string folder =
      std::filesystem::temp_directory_path() / ("kelvra-render-suite-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder + "/plugins");
  std::filesystem::create_directories(folder + "/prefs");
  // Set before any library below starts, so that one reading these variables at its start already
  // finds the private folders.
  setenv("KELVRA_PLUGINS_DIR", (folder + "/plugins").c_str(), 1);
  setenv("KELVRA_PREFS_DIR", (folder + "/prefs").c_str(), 1);
  const std::string plugin = folder + "/plugins/reference.cvm";
  std::filesystem::copy_file(std::string(KELVRA_PLAYSTAGE_PLAYER_DIR) + "/ReferencePlayer.cvm", plugin,
                             std::filesystem::copy_options::overwrite_existing);
  // Opening the same path again with dlopen yields the image already loaded, so a sink set through
  // this handle also applies to a host that loads the plug-in that way.
  void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    state.SkipWithError("the reference player does not load");
    return;
  }
  reinterpret_cast<RPlaySetFrameSinkFunc>(dlsym(handle, "RPlaySetFrameSink"))(Sink, 0);
  auto framesWait = reinterpret_cast<RPlayFramesWaitFunc>(dlsym(handle, "RPlayFramesWait"));
  // Cleared before Hookwell starts, so that entries from an earlier run, whose folder had another
  // process ID, cannot be picked up.
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  JQ::Initialize();
  QV::Hookwell::Initialize();
  QV::playstage::Initialize();
  QV::Hookwell::LoadAllPlugins();
  {
    // The inner block makes the references to the factory, settings and player go away before the
    // queues are emptied and the libraries shut down.
    KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(QV::kPlayerFactoryClassID);
    void* factory = nullptr;
    object->QueryInterface(QV::kIID_IPlayerFactory, &factory);
    auto players = KWB::InterfaceRef<QV::IPlayerFactory>::Adopt(static_cast<QV::IPlayerFactory*>(factory));
    auto settings = KWB::InterfaceRef<JQ::ProjectSettings>(new JQ::ProjectSettings);
    settings->frame = {0, 0, 1920, 1080};
    const yulcore::utility::Guid referenceID(*com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
    KWB::InterfaceRef<QV::IPlayer> player;
    // The sequence lasts 20 s but only 10 s are played, so the run stops at the requested range
    // and not at the end of the material.
    players->CreatePlayerForVideoSegments(
        &player, referenceID,
        KWB::InterfaceRef<JQ::IVideoSegments>(new playstage_test::PatternSegments(1920, 1080, 20 * kSecond)),
        {}, {}, yulmediatypes::FrameRate(25, 1), 20 * kSecond, {0, 0, 1920, 1080},
        yulmediatypes::kPixelAspectRatio_Square, KWB::InterfaceRef<JQ::IProjectSettings>(settings.Get()), 0,
        false);
    player->Activate();
    double speed = 0;
    std::int32_t delivered = 0, missing = 0;
    for (auto _ : state) {
      gFrames = 0;
      const auto start = std::chrono::steady_clock::now();
      player->StartPlayback(0, 0, 10 * kSecond, 0, 10 * kSecond, false, 1.0f);
      player->FlushDeferredCalls();
      framesWait(&delivered, &missing);
      // The clock is read before Stop, so stopping does not lower the speed, although it does
      // count in the benchmark's own time. Ten seconds of frames in 2.5 s give 4, the target main
      // prints.
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      speed = 10.0 / seconds;
      player->Stop();
      player->FlushDeferredCalls();
    }
    // Speed is overwritten in each iteration, so this counter describes the last one, not an
    // average.
    state.counters["times_real_time"] = speed;
    state.counters["frames"] = delivered;
    // 250 is 10 s at 25 frames per second; 250 delivered and 0 missing give 0.
    state.counters["dropped"] = 250 - delivered + missing;
    player = {};
  }
  // Work still queued has to run while the libraries are up and the plug-in's code is mapped.
  QV::PlayModuleThreadQueue::Instance()->Flush();
  base::UiQueue::Get().Drain();
  QV::playstage::Shutdown();
  QV::Hookwell::Shutdown();
  JQ::Shutdown();
  // Closed only after the shutdowns, since they may still call into the plug-in.
  dlclose(handle);
  std::filesystem::remove_all(folder);
}
// The fixed count puts "iterations:3" into the name main looks up, so the two must change
// together.
BENCHMARK(BM_PatternSequenceThroughRenderSuite)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
