// Ten minutes of 44.1 kHz stereo conformed to 48 kHz, as a clip's sound is
// conformed when it is first played: the whole run (read, resample at the
// best quality, write the ".cfa" and the ".pek") against sox resampling the
// same sound from its WAV file to raw floats with its very-high-quality
// rate. Both write to the same disk. Beside it the same ten minutes read
// at 48 kHz through an imported audio source (the importer's sound played
// without a conformed copy: blocks resampled on first read), in the
// player's pieces of 1,600 frames from the start to the end. The ratios of
// the median times are printed at the end with the machine's load.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/RawAudioStream.h"
#include "Source/ConformedAudioSourceFile.h"
#include "Source/ImportedAudioSource.h"
#include "Stackroot/Backend.h"
#include "benchkit/WallTiming.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

constexpr int kSeconds = 600;
std::vector<double> g_ours, g_sox, g_imported;

const std::string& Wav() {
  static const std::string path = [] {
    const std::string wav = kelvra::testkit::TempPath("ten minutes.wav");
    kelvra::testkit::RunCommand("sox -n -r 44100 -c 2 -b 32 -e floating-point " +
                                kelvra::testkit::Quote(wav) + " synth " + std::to_string(kSeconds) +
                                " sine 440 sine 997 vol 0.5");
    return wav;
  }();
  return path;
}

KWB::InterfaceRef<QV::testing::RawAudioStream> Stream() {
  // The WAV's data as planes (its 32-bit float data follows a header of
  // known size; the planes are read once).
  static std::vector<std::vector<float>> planes = [] {
    const std::string raw = kelvra::testkit::TempPath("ten minutes.f32");
    kelvra::testkit::RunCommand("sox " + kelvra::testkit::Quote(Wav()) + " -t raw " +
                                kelvra::testkit::Quote(raw));
    const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(raw);
    std::remove(raw.c_str());
    const std::size_t frames = bytes.size() / 8;
    std::vector<std::vector<float>> p(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) std::memcpy(&p[c][i], bytes.data() + 8 * i + 4 * c, 4);
    return p;
  }();
  return QV::testing::RawAudioStream::Make(planes, yulmediatypes::FrameRate(44100, 1));
}

void BM_ConformTenMinutes(benchmark::State& state) {
  JQ::Initialize();
  const std::string folder = kelvra::testkit::TempPath("cache");
  ::mkdir(folder.c_str(), 0755);
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder), false);
  auto stream = Stream();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto source = QV::ConformedAudioSourceFile::Create(
        KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(),
        yulmediatypes::FrameRate(48000, 1), u"/media/ten minutes.wav", {}, {}, u"/media/ten minutes.wav", 0,
        KWB::ImmutableString("Bench"));
    void* face = nullptr;
    source->QueryInterface(KZ::kIID_IAudioSourceFile, &face);
    auto file = KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
    if (file->RunToCompletion({}, KWB::ImmutableString()) != 0) state.SkipWithError("conform failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_ours.push_back(seconds);
    const std::u16string cfa = file->GetFilePath(), pek = file->GetPeakFilePath();
    file.Reset();
    source.Reset();
    KWB::File::Delete(cfa);
    KWB::File::Delete(pek);
  }
  JQ::Shutdown();
}
BENCHMARK(BM_ConformTenMinutes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ImportedReadTenMinutes(benchmark::State& state) {
  auto stream = Stream();
  const yulmediatypes::FrameRate rate(48000, 1);
  constexpr std::uint32_t kPiece = 1600;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KWB::InterfaceRef<KZ::IAudioSource> source;
    if (QV::ImportedAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(),
                                        rate, &source) < 0) {
      state.SkipWithError("no imported source");
      break;
    }
    KZ::AudioBuffer piece(16, true);
    piece.Init(2, kPiece);
    double sum = 0;
    const std::int64_t frames = std::int64_t{kSeconds} * 48000;
    for (std::int64_t at = 0; at < frames; at += kPiece) {
      source->GetAudio(YW::BinaryData(), piece, at * rate.GetTicksPerFrame(), false);
      sum += piece.GetChannel(0)[0];
    }
    benchmark::DoNotOptimize(sum);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_imported.push_back(seconds);
  }
}
BENCHMARK(BM_ImportedReadTenMinutes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SoxRateVeryHigh(benchmark::State& state) {
  const std::string out = kelvra::testkit::TempPath("out.f32");
  kelvra::benchkit::TimeIterations(
      state, g_sox,
      [&] {
        const bool ran =
            kelvra::testkit::RunCommand("sox " + kelvra::testkit::Quote(Wav()) + " -t f32 -r 48000 " +
                                        kelvra::testkit::Quote(out) + " rate -v");
        std::remove(out.c_str());
        return ran;
      },
      "sox failed");
}
BENCHMARK(BM_SoxRateVeryHigh)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

using kelvra::benchkit::Median;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Wav();
  benchmark::RunSpecifiedBenchmarks();
  if (!g_ours.empty() && !g_sox.empty())
    std::printf(
        "conform 10 min 44.1 -> 48 kHz stereo: %.2f s, sox rate -v: %.2f s, ratio %.2fx (target <= 1.5x)\n",
        Median(g_ours), Median(g_sox), Median(g_ours) / Median(g_sox));
  if (!g_imported.empty() && !g_sox.empty())
    std::printf(
        "imported read 10 min 44.1 -> 48 kHz stereo: %.2f s, sox rate -v: %.2f s, ratio %.2fx (target <= "
        "1.3x)\n",
        Median(g_imported), Median(g_sox), Median(g_imported) / Median(g_sox));
  std::fflush(stdout);
  std::system("uptime");
  std::remove(Wav().c_str());
  return 0;
}
