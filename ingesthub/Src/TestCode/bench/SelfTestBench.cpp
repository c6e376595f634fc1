// The self test's read loop over ten minutes of 48 kHz stereo: the file
// opened through the importer factory and its sound read ten times in
// blocks of 64 frames, against ffmpeg decoding the same WAV to 32-bit
// floats once. The ratio of the median times is printed at the end with
// the machine's load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/RegistryKey.h"
#include "TestCode/ImporterTests.h"
#include "benchkit/WallTiming.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

constexpr int kSeconds = 600;
// The two benchmarks fill these and main takes their medians afterwards. An empty one means
// nothing was measured, and its line is not printed.
std::vector<double> g_ours, g_ffmpeg, g_cachedRead;

// The file is made on the first call and later calls return the same path. Main calls this before
// the benchmarks start, so making the file is not timed.
const std::string& Wav() {
  static const std::string path = [] {
    const std::string wav = kelvra::testkit::TempPath("Test.wav");
    // A 997 Hz tone and noise, each mono, are merged into one 16-bit stereo file. At 4 bytes a
    // frame, 600 s of 48 kHz come to about 115 MB.
    kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i 'sine=frequency=997:sample_rate=48000:duration=" +
        std::to_string(kSeconds) + "' -f lavfi -i 'anoisesrc=r=48000:a=0.3:d=" + std::to_string(kSeconds) +
        "' -filter_complex amerge=inputs=2 -c:a pcm_s16le " + kelvra::testkit::Quote(wav));
    return wav;
  }();
  return path;
}

// Registers the file creator, loads the WAV plug-in and announces its module to the factory.
// ModuleReady comes last, after the module has been saved to the plug-in cache under a test key; a
// failure at an earlier step returns false without announcing it.
bool AddWavImporter() {
  QV::FileImporter::RegisterCreator();
  auto factory = QV::ImporterFactory::Instance();
  auto plugin = QV::PluginImpl::Create(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/WavClipImporter.cvm");
  if (!plugin) return false;
  KWB::InterfaceRef<QV::IPluginModule> module;
  if (factory->CreateModule(&module, plugin) != 0) return false;
  KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\SelfTestBench");
  std::uint8_t cacheable = 0;
  if (module->SaveToPluginCache(key, &cacheable) != 0) return false;
  factory->ModuleReady(module);
  return true;
}

void BM_SelfTestReadLoop(benchmark::State& state) {
  kelvra::benchkit::TimeIterations(
      state, g_ours,
      [] {
        KWB::TestContext context;
        // No timed reads means the file did not open, so the run is reported as failed instead of
        // as very fast.
        if (QV::ImporterTests::RenderAudio(yulcore::ToUTF16(Wav()), context) == 0) return false;
        // The trace's first line is the average time of a cached read.
        const std::string trace = context.Trace();
        const std::size_t at = trace.find("was ");
        // The 4 skips "was ", and atof stops at the end of the number.
        if (at != std::string::npos) g_cachedRead.push_back(std::atof(trace.c_str() + at + 4));
        return true;
      },
      "the test file was not read");
}
BENCHMARK(BM_SelfTestReadLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeToFloats(benchmark::State& state) {
  kelvra::benchkit::TimeIterations(
      state, g_ffmpeg,
      [] {
        // The samples go to /dev/null, so writing them to disk is not part of ffmpeg's time.
        return kelvra::testkit::RunCommand("ffmpeg -v error -i " + kelvra::testkit::Quote(Wav()) +
                                           " -f f32le - > /dev/null");
      },
      "ffmpeg failed");
}
BENCHMARK(BM_FfmpegDecodeToFloats)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Wav();
  // The library has to be up before the importer is added, and both must be done before the
  // benchmarks open the file.
  ingesthub::Initialize();
  if (!AddWavImporter()) std::printf("the WAV test importer did not load\n");
  benchmark::RunSpecifiedBenchmarks();
  if (!g_ours.empty() && !g_ffmpeg.empty())
    std::printf(
        "self test read loop, 10 passes over 10 min 48 kHz stereo: %.2f s, ffmpeg -f f32le: %.2f s, ratio "
        "%.2fx (target <= 1.5x)\n",
        kelvra::benchkit::Median(g_ours), kelvra::benchkit::Median(g_ffmpeg),
        kelvra::benchkit::Median(g_ours) / kelvra::benchkit::Median(g_ffmpeg));
  // Averages are in seconds. A pass has 600 * 48000 / 64 = 450000 blocks, so 100 ns a read makes
  // 45 ms a pass.
  if (!g_cachedRead.empty())
    std::printf("a cached read of 64 frames: %.1f ns on average, %.0f ms a cached pass\n",
                kelvra::benchkit::Median(g_cachedRead) * 1e9,
                kelvra::benchkit::Median(g_cachedRead) * 1e3 * kSeconds * 48000 / 64);
  // The load is printed by another process, so buffered text must go out first to stay ahead of
  // it.
  std::fflush(stdout);
  std::system("uptime");
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
  ingesthub::Shutdown();
  std::remove(Wav().c_str());
  return 0;
}
