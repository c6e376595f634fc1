// Opening a movie of 200,000 samples and describing it, beside libavformat
// opening the same file (its demuxer reads the whole index as well). The
// ratio is ours over libavformat's, on this thread's processor time. The
// program prints the figures of both benchmarks of this folder.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>

#include "QTNativeReader.h"
#include "benchkit/SideBySide.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

// Stays -1, and is printed as -1.000, when the benchmark does not get as far as measuring.
double g_open = -1;

// A 2x2 picture in uyvy422 takes 8 bytes, so the 200,000 samples hold just 1.6 MB and the index
// dominates the work. The reader's FrameCount is checked against the same number.
std::string ManySamples() {
  return kelvra::testkit::SharedFile("samples-200000.mov", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i color=size=2x2:rate=25 -frames:v 200000 -c:v rawvideo -pix_fmt "
        "uyvy422 "
        "-f mov " +
        kelvra::testkit::Quote(out));
  });
}

void BM_OpenAndInfoOverAvformatOpen(benchmark::State& state) {
  const std::string path = ManySamples();
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  const std::u16string wide(path.begin(), path.end());
  g_open = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // Made anew in each pass, so its construction and destruction are timed too, as the peer's
        // close is.
        QTNativeReader reader(nullptr, 1);
        ImporterFileInfoRecord info{};
        bool video = false, audio = false;
        // The order matters: || stops at the first failure, so GetInfo and FrameCount are not
        // called on a movie that did not open.
        if (reader.Open(wide, 0x4D6F6F56) != 0 || reader.GetInfo(&info, &video, &audio) != 0 ||
            reader.FrameCount() != 200000)
          state.SkipWithError("the movie did not open");
        benchmark::DoNotOptimize(info.bytes);
      },
      [&] {
        AVFormatContext* context = nullptr;
        // A failed open leaves the context null, which avformat_close_input accepts, so no early
        // return is needed.
        if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
          state.SkipWithError("avformat");
        benchmark::DoNotOptimize(context);
        avformat_close_input(&context);
      });
}
BENCHMARK(BM_OpenAndInfoOverAvformatOpen)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

// Declared by hand, as no header has them; the signatures must match the definitions in the other
// two benchmark sources or the link fails.
double NativeAudioRatio();
double AsyncFramesRatio();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The figures are valid only after RunSpecifiedBenchmarks. A missed target changes the printed
  // text, not the exit code.
  std::printf("open and information of 200,000 samples over avformat_open_input: %.3f (target <= 1.0)\n",
              g_open);
  std::printf(
      "PCM in 1 s requests over libavformat + libavcodec + libswresample to float: %.3f (target <= 1.0)\n",
      NativeAudioRatio());
  std::printf(
      "a DV movie's frames through the asynchronous importer over av_read_frame: %.3f (target <= 1.0)\n",
      AsyncFramesRatio());
  return 0;
}
