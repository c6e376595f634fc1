// A trimmed copy of 60 seconds of DVCPRO 50 through the plug-in file, beside
// ffmpeg's stream copy of the same range into an OP-Atom file. Both write a
// file of the same size from the same source; ours also syncs it to the
// disk. Timed in turns on the wall clock (the peer is a process of its
// own); the ratio is the median of ours over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

// Printed by the program's main beside the other ratios.
double g_trimRatio = -1;

namespace {

constexpr int kFrames = 1800;
constexpr std::uint32_t kMxfType = 0x4D584620;

std::string Clip() {
  return kelvra::testkit::SharedFile("dv50-1800.mxf", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 1800 -c:v dvvideo "
        "-pix_fmt yuv422p -f mxf_opatom " +
        kelvra::testkit::Quote(out));
  });
}

double Seconds(const std::chrono::steady_clock::time_point& from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_TrimDV50OverFfmpegCopy(benchmark::State& state) {
  const std::string path = Clip();
  if (path.empty()) {
    state.SkipWithError("no clip");
    return;
  }
  QV::SprigwellSupport::Initialize();
  hostsuites::RegisterHostSuites();
  ImporterFrame::testing::PluginFile plugin(KELVRA_P2READER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite);
  ImporterInfoRecord info{};
  if (!plugin.Loaded() || plugin.Call(ImportSelector::Init, &info, nullptr) != 400) {
    state.SkipWithError("the plug-in did not start");
    return;
  }
  std::int32_t result = -1, stateValue = 0;
  void* instance = plugin.OpenFile(path, kMxfType, 0, &result, &stateValue);
  if (instance == nullptr || result != 0) {
    state.SkipWithError("the clip did not open");
    return;
  }
  ImporterFileInfoRecord fileInfo{};
  const std::u16string path16(path.begin(), path.end());
  ImporterFileAccessRecord access{};
  access.filepath = path16.c_str();
  fileInfo.privatedata = instance;
  plugin.Call(ImportSelector::GetInfo, &access, &fileInfo);

  const std::string folder = kelvra::testkit::TempPath("trim-bench");
  std::filesystem::create_directories(folder);
  const std::string ours = folder + "/CUT.MXF", peer = folder + "/peer.mxf";
  const std::u16string ours16(ours.begin(), ours.end());
  std::vector<double> ratios;
  for (auto _ : state) {
    std::filesystem::remove(ours);
    std::filesystem::remove(folder + "/CUT.XML");
    std::filesystem::remove(peer);
    ImporterTrimRecord record{};
    record.privatedata = instance;
    record.inPoint = 0;
    record.duration = kFrames;
    record.keepAudio = 1;
    record.keepVideo = 1;
    record.destinationPath = ours16.c_str();
    record.rateValue = 1;
    record.rateScale = 1;
    auto start = std::chrono::steady_clock::now();
    if (plugin.Call(ImportSelector::TrimFile, &record, nullptr) != 0) state.SkipWithError("trim");
    const double mine = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + kelvra::testkit::Quote(path) +
                                     " -frames:v 1800 -c copy -f mxf_opatom " + kelvra::testkit::Quote(peer)))
      state.SkipWithError("ffmpeg");
    const double theirs = Seconds(start);
    ratios.push_back(mine / theirs);
    state.SetIterationTime(mine);
  }
  std::sort(ratios.begin(), ratios.end());
  g_trimRatio = ratios.empty() ? -1 : ratios[ratios.size() / 2];
  state.counters["ratio"] = g_trimRatio;
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  plugin.Call(ImportSelector::Shutdown, nullptr, nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TrimDV50OverFfmpegCopy)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
