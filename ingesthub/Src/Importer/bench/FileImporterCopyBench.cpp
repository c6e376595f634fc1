// The file importer's copies beside GNU cp in one run (the counter "ratio",
// wall time: the peer runs in a process of its own):
// - CopyMedia of a 256 MiB file by a plug-in that cannot copy (the file copy
//   with progress) beside `cp` of the same file (target <= 1.15);
// - the trim of 300 numbered stills (the still-range copy) beside `cp` of
//   those 300 files (target <= 1.2).
// Each figure is the median of the ratios of turns that time both sides one
// after the other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "FileImporterFixture.h"
#include "ImporterObjectFakes.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct Opened {
  explicit Opened(const std::string& path) {
    module = ingesthub_test::FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    module->handler = [](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector == 37) {
        const QV::FileInformation info = ingesthub_test::MovieInfo(300);
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
      }
      return selector == 37 || selector == 39 ? 0 : 3;
    };
    ingesthub_test::OpenFileImporter(module, Wide(path), &object, &importer);
  }
  KWB::InterfaceRef<ingesthub_test::FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
};

template <class Ours, class Peer>
void Turns(benchmark::State& state, Ours&& ours, Peer&& peer) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    peer();
    const auto t2 = Clock::now();
    ratios.push_back(Seconds(t0, t1) / Seconds(t1, t2));
  }
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) state.counters["ratio"] = ratios[ratios.size() / 2];
}

void BM_CopyMediaOverCp(benchmark::State& state) {
  const std::string dir = kelvra::testkit::TempPath("copy-bench");
  fs::create_directories(dir);
  const std::string source = dir + "/big.kvr";
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    std::ofstream out(source, std::ios::binary);
    for (int i = 0; i < 256; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  Opened opened(source);
  const std::string ours = dir + "/ours.kvr", theirs = dir + "/theirs.kvr";
  Turns(
      state,
      [&] {
        std::u16string destination = Wide(ours);
        benchmark::DoNotOptimize(opened.importer->CopyMedia({}, destination, nullptr, nullptr, nullptr));
        fs::remove(ours);
      },
      [&] {
        benchmark::DoNotOptimize(std::system(("cp " + source + " " + theirs).c_str()));
        fs::remove(theirs);
      });
  fs::remove_all(dir);
}
BENCHMARK(BM_CopyMediaOverCp)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillTrimOverCp(benchmark::State& state) {
  const std::string dir = kelvra::testkit::TempPath("still-bench");
  fs::create_directories(dir + "/src");
  const std::string frame(200 * 1024, 's');
  for (int i = 0; i < 300; ++i) std::ofstream(dir + "/src/shot" + std::to_string(1000 + i) + ".png") << frame;
  Opened opened(dir + "/src/shot1000.png");
  const std::string ours = dir + "/ours", theirs = dir + "/theirs";
  const auto frameTicks = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  Turns(
      state,
      [&] {
        fs::create_directories(ours);
        benchmark::DoNotOptimize(opened.importer->CopyStillRange(
            Wide(dir + "/src/shot1000.png"), Wide(ours + "/cut1000.png"), 0, 300 * frameTicks,
            yulmediatypes::kFrameRate_VideoPAL, nullptr, nullptr));
        fs::remove_all(ours);
      },
      [&] {
        fs::create_directories(theirs);
        benchmark::DoNotOptimize(std::system(("cp " + dir + "/src/*.png " + theirs).c_str()));
        fs::remove_all(theirs);
      });
  fs::remove_all(dir);
}
BENCHMARK(BM_StillTrimOverCp)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
