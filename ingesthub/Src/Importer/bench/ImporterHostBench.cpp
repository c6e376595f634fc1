// The importer host beside its peers in one run:
// - the module list of 1,000 clip paths, from the extension cache, beside
//   libavformat's name-only probe (av_probe_input_format3 with no bytes) of
//   the same paths (target <= 0.2x);
// - a start restoring 20 importer modules from the plug-in cache beside the
//   cold start of the same 20 test importers (empty cache: each is loaded,
//   sent Init and asked its formats) (target <= 0.25x).
// Each figure is the median of the ratios of turns that time both sides one
// after the other.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeMediaModule.h"
#include "Hookwell/Hookwell.h"
#include "Importer/FileTypeServer.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "benchkit/SideBySide.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double g_lookup = -1, g_start = -1;

void BM_CachedExtensionLookupOverNameProbe(benchmark::State& state) {
  const char* extensions[] = {"mov", "avi", "mxf", "m2t", "mp4", "wav", "dv", "mts", "aif", "mpg"};
  QV::FileTypeServer server;
  std::int32_t type = 1;
  for (const char* extension : extensions) {
    const std::u16string dotted =
        u"." + std::u16string(extension, extension + std::char_traits<char>::length(extension));
    server.AddExtension(type, dotted);
    for (std::int32_t priority : {100, 200})
      server.AddCrossReference(type, 1, 0, ingesthub_testing::FakeMediaModule::Make(priority, u"*" + dotted));
    ++type;
  }
  std::vector<std::string> paths;
  std::vector<std::u16string> widePaths;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back("/media/card/CLIP" + std::to_string(i) + "." + extensions[i % 10]);
    widePaths.emplace_back(paths.back().begin(), paths.back().end());
  }
  std::vector<QV::FileTypeServer::TypedModule> modules;
  for (const auto& path : widePaths)
    server.GetPriorityOrderedModulesByFilePath(path, &modules);  // fills the cache

  alignas(16) static unsigned char padding[AVPROBE_PADDING_SIZE] = {};
  g_lookup = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        for (const auto& path : widePaths) {
          server.GetPriorityOrderedModulesByFilePath(path, &modules);
          benchmark::DoNotOptimize(modules.data());
        }
      },
      [&] {
        for (const auto& path : paths) {
          AVProbeData probe{};
          probe.filename = path.c_str();
          probe.buf = padding;
          probe.buf_size = 0;
          int score = 0;
          benchmark::DoNotOptimize(av_probe_input_format3(&probe, 0, &score));
        }
      });
}
BENCHMARK(BM_CachedExtensionLookupOverNameProbe)->Iterations(200);

constexpr int kPlugins = 20;

std::string FreshFolder() {
  static int made = 0;
  const std::string folder = kelvra::testkit::TempPath("ingest-plugins-" + std::to_string(made++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kPlugins; ++i)
    std::filesystem::copy_file(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/MovImporter100.cvm",
                               folder + "/importer" + std::to_string(100 + i) + ".cvm");
  return folder;
}

// One start of the importer host and the plug-in support library over
// `folder`, as the media layer's start makes it: its time and counts.
double Start(const std::string& folder, QV::Hookwell::LoadCounts* counts) {
  setenv("KELVRA_PLUGINS_DIR", folder.c_str(), 1);
  const auto start = Clock::now();
  ingesthub::Initialize();
  QV::Hookwell::Initialize();
  QV::Hookwell::LoadAllPlugins();
  const double seconds = Seconds(start, Clock::now());
  *counts = QV::Hookwell::LastLoadCounts();
  QV::Hookwell::Shutdown();
  ingesthub::Shutdown();
  return seconds;
}

void BM_WarmStartOverColdStart(benchmark::State& state) {
  const std::string warm = FreshFolder();
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  QV::Hookwell::LoadCounts counts;
  Start(warm, &counts);  // fills the cache
  std::vector<double> ratios;
  for (auto _ : state) {
    const std::string cold = FreshFolder();
    const double mine = Start(warm, &counts);
    if (counts.restored != kPlugins || counts.scanned != 0) state.SkipWithError("not every module restored");
    // The cold start's own entries must not serve the next warm start's
    // folder, so the cold folder gets its own cache and the warm one's is
    // put back afterwards.
    const registry::HiveFile saved = registry::Store::Snapshot(registry::Hive::kCurrentUser);
    const double peer = Start(cold, &counts);
    if (counts.scanned != kPlugins || counts.taken != kPlugins)
      state.SkipWithError("not every plug-in scanned");
    registry::Store::Rewrite(registry::Hive::kCurrentUser, [&](registry::HiveFile& hive) {
      hive = saved;
      return true;
    });
    ratios.push_back(mine / peer);
  }
  g_start = Median(ratios);
  state.counters["ratio"] = g_start;
}
BENCHMARK(BM_WarmStartOverColdStart)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KELVRA_PREFS_DIR", kelvra::testkit::TempPath("ingest-bench-prefs").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("cached extension lookup / libavformat name probe, 1000 paths: %.3f (target <= 0.2)\n",
              g_lookup);
  std::printf("start restoring %d modules / cold start of the same: %.3f (target <= 0.25)\n", kPlugins,
              g_start);
  return 0;
}
