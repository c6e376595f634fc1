// A 2,000-point waveform of one hour of 48 kHz mono sound, drawn from its
// peak file as the peak strip draws a long clip, against ffmpeg drawing the
// same file's waveform picture (showwavespic, one 2,000-pixel column a
// point). Each of our runs starts with a new waveform, so no chunk is
// cached. The ratio of the median times is printed with the machine's load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Audio/AudioWaveform.h"
#include "Source/tests/FakeAudioSource.h"
#include "benchkit/WallTiming.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

constexpr int kSeconds = 3600;
constexpr std::uint32_t kBlock = 65536;
constexpr std::uint32_t kPoints = 2000;
const yulmediatypes::FrameRate k48k{48000, 1};
std::vector<double> g_ours, g_ffmpeg;

const std::string& Wav() {
  static const std::string path = [] {
    const std::string wav = kelvra::testkit::TempPath("one hour.wav");
    kelvra::testkit::RunCommand("sox -n -r 48000 -c 1 -b 16 " + kelvra::testkit::Quote(wav) + " synth " +
                                std::to_string(kSeconds) + " sine 200-2000 vol 0.5");
    return wav;
  }();
  return path;
}

// The source with the peak file of the WAV's samples, gathered block by
// block and finished (the runs are then read from the file).
KWB::InterfaceRef<QV::testing::FakeAudioSource> Source() {
  static KWB::InterfaceRef<QV::testing::FakeAudioSource> source = [] {
    auto made = QV::testing::FakeAudioSource::Make();
    const std::int64_t frames = std::int64_t{kSeconds} * 48000;
    made->Initialize(YW::kAudioChannelType_Mono, k48k, frames * k48k.GetTicksPerFrame());
    made->CreatePeakFile(yulcore::ToUTF16(kelvra::testkit::TempPath("one hour.pek")), {});
    auto peaks = made->GetPeakFile();
    peaks->BeginWrite(static_cast<std::uint64_t>(frames));
    std::ifstream wav(Wav(), std::ios::binary);
    wav.seekg(44);
    std::vector<std::int16_t> pcm(kBlock);
    KZ::AudioBuffer block(16, true);
    block.Init(1, kBlock);
    for (std::int64_t done = 0; done < frames; done += kBlock) {
      std::fill(pcm.begin(), pcm.end(), 0);
      wav.read(reinterpret_cast<char*>(pcm.data()), kBlock * 2);
      for (std::uint32_t i = 0; i < kBlock; ++i) block.GetChannel(0)[i] = pcm[i] / 32768.0f;
      peaks->AddSamples(block);
    }
    peaks->Finish();
    made->MarkFinished();
    return made;
  }();
  return source;
}

void BM_WaveformOfOneHourFromItsPeaks(benchmark::State& state) {
  auto source = Source();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KWB::InterfaceRef<KZ::IAudioWaveform> face = source->GetWaveform();
    void* object = nullptr;
    face->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &object);
    auto generator = KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(
        static_cast<KZ::IAudioWaveformGenerator*>(object));
    auto buffer = generator->CreateWaveformBuffer(kPoints, 0);
    yulmediatypes::TickTime ready = 0;
    if (generator->GenerateWaveform(0, yulmediatypes::TickTime{kSeconds} * yulmediatypes::kTicksPerSecond,
                                    kPoints, buffer, false, {}, &ready) != 0)
      state.SkipWithError("waveform failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_ours.push_back(seconds);
  }
}
BENCHMARK(BM_WaveformOfOneHourFromItsPeaks)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FfmpegShowwavespic(benchmark::State& state) {
  const std::string out = kelvra::testkit::TempPath("wave.png");
  kelvra::benchkit::TimeIterations(
      state, g_ffmpeg,
      [&] {
        const bool ran = kelvra::testkit::RunCommand(
            "ffmpeg -nostdin -v error -y -i " + kelvra::testkit::Quote(Wav()) +
            " -filter_complex showwavespic=s=2000x120 -frames:v 1 " + kelvra::testkit::Quote(out));
        std::remove(out.c_str());
        return ran;
      },
      "ffmpeg failed");
}
BENCHMARK(BM_FfmpegShowwavespic)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

using kelvra::benchkit::Median;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Wav();
  benchmark::RunSpecifiedBenchmarks();
  if (!g_ours.empty() && !g_ffmpeg.empty())
    std::printf(
        "2,000-point waveform of one hour from its peaks: %.4f s, ffmpeg showwavespic: %.2f s, ratio %.4fx "
        "(target <= 0.05x)\n",
        Median(g_ours), Median(g_ffmpeg), Median(g_ours) / Median(g_ffmpeg));
  std::fflush(stdout);
  std::system("uptime");
  std::remove(Wav().c_str());
  std::remove(kelvra::testkit::TempPath("one hour.pek").c_str());
  return 0;
}
