// The plug-in support library beside its peers in one run:
// - a cold start over 50 harness plug-ins (empty cache: every file is read,
//   loaded, sent Init and written to the cache) beside loading the same
//   number of fresh copies with dlopen and dlsym alone (target <= 3x);
// - a warm start over the same 50 (every module restored from the cache,
//   nothing loaded) beside the same dlopen peer (target <= 0.25x);
// - a guarded empty call beside an unguarded one plus a bare
//   sigsetjmp(env, 0) (target <= 2x).
// Each figure is the median of the ratios of turns that time both sides one
// after the other, so that the machine's other work weighs less.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Hookwell/Hookwell.h"
#include "TestModuleFactory.h"
#include "base/FaultGuard.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

constexpr int kPlugins = 50;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A folder of its own with 50 fresh copies of the harness (files never
// mapped before, as on a cold start).
std::string FreshFolder() {
  static int made = 0;
  const std::string folder = kelvra::testkit::TempPath("plugins-" + std::to_string(made++));
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kPlugins; ++i)
    std::filesystem::copy_file(std::string(KELVRA_HARNESS_DIR) + "/LoggingImporterA.cvm",
                               folder + "/plugin" + std::to_string(100 + i) + ".cvm");
  return folder;
}

double PeerLoad(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  const auto start = Clock::now();
  for (const std::string& file : files) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(dlsym(handle, "xImportEntry"));
  }
  return Seconds(start, Clock::now());
}

// One start of Hookwell over `folder`: its time, and what it did.
double HookwellStart(const std::string& folder, QV::Hookwell::LoadCounts* counts) {
  setenv("KELVRA_PLUGINS_DIR", folder.c_str(), 1);
  QV::Hookwell::Shutdown();
  const auto start = Clock::now();
  QV::RegisterPluginModuleFactory(
      hookwell_testing::kTestFactoryID,
      KWB::InterfaceRef<QV::IPluginModuleFactory>::Adopt(new hookwell_testing::TestFactory()));
  QV::Hookwell::Initialize();
  QV::Hookwell::LoadAllPlugins();
  const double seconds = Seconds(start, Clock::now());
  *counts = QV::Hookwell::LastLoadCounts();
  return seconds;
}

double g_cold = -1, g_warm = -1, g_guard = -1;

void BM_ColdStartOverDlopen(benchmark::State& state) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const std::string ours = FreshFolder(), peer = FreshFolder();
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
    QV::Hookwell::LoadCounts counts;
    const double mine = HookwellStart(ours, &counts);
    if (counts.scanned != kPlugins || counts.taken != kPlugins)
      state.SkipWithError("not every plug-in scanned");
    ratios.push_back(mine / PeerLoad(peer));
  }
  g_cold = Median(ratios);
  state.counters["ratio"] = g_cold;
}
BENCHMARK(BM_ColdStartOverDlopen)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_WarmStartOverDlopen(benchmark::State& state) {
  const std::string ours = FreshFolder();
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  QV::Hookwell::LoadCounts counts;
  HookwellStart(ours, &counts);  // fills the cache
  std::vector<double> ratios;
  for (auto _ : state) {
    const std::string peer = FreshFolder();
    const double mine = HookwellStart(ours, &counts);
    if (counts.restored != kPlugins || counts.scanned != 0 || counts.cacheWritten)
      state.SkipWithError("not every plug-in restored");
    ratios.push_back(mine / PeerLoad(peer));
  }
  g_warm = Median(ratios);
  state.counters["ratio"] = g_warm;
}
BENCHMARK(BM_WarmStartOverDlopen)->Iterations(9)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) std::int32_t Empty(void* context) {
  benchmark::DoNotOptimize(context);
  return 0;
}

// The peer: the unguarded call with a bare sigsetjmp beside it.
__attribute__((noinline)) std::int32_t BareCall(std::int32_t (*body)(void*)) {
  sigjmp_buf env;
  if (sigsetjmp(env, 0) != 0) return 5;
  return body(&env);
}

void BM_GuardedCallOverBareCall(benchmark::State& state) {
  constexpr int kCalls = 2000000;
  std::int32_t (*volatile body)(void*) = Empty;
  std::vector<double> ratios;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i)
      benchmark::DoNotOptimize(base::FaultGuard::Call(body, nullptr, nullptr, nullptr, 5));
    auto t1 = Clock::now();
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(BareCall(body));
    auto t2 = Clock::now();
    ratios.push_back(Seconds(t0, t1) / Seconds(t1, t2));
  }
  g_guard = Median(ratios);
  state.counters["ratio"] = g_guard;
}
BENCHMARK(BM_GuardedCallOverBareCall)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("KELVRA_PREFS_DIR", kelvra::testkit::TempPath("prefs").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  QV::Hookwell::Shutdown();
  if (g_cold > 0)
    std::printf("cold start of %d plug-ins / dlopen and dlsym alone = %.3f (target <= 3)\n", kPlugins,
                g_cold);
  if (g_warm > 0)
    std::printf("warm start of %d plug-ins / dlopen and dlsym alone = %.3f (target <= 0.25)\n", kPlugins,
                g_warm);
  if (g_guard > 0)
    std::printf("guarded empty call / unguarded call with bare sigsetjmp = %.3f (target <= 2)%s\n", g_guard,
                base::FaultGuard::Enabled() ? "" : " (guard off in this build)");
  return 0;
}
