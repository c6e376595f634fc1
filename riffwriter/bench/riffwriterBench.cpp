// Writing 1 GiB of DV chunks into an AVI file, against ffmpeg muxing the same packets.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "riffwriter.h"
#include "testing/TempFiles.h"

namespace {

constexpr uint32_t kFrameBytes = 144000;  // PAL DV25
constexpr int kSourceFrames = 25;
constexpr int kLoops = 299;  // 25 x 299 frames: just over 1 GiB
// 25 * 299 = 7475 frames of 144000 bytes make 1,076,400,000 bytes, against 1,073,741,824 in a GiB.
constexpr int kFrames = kSourceFrames * kLoops;

// The benchmark's own folder, removed when it ends.
std::string Folder() { return kelvra::testkit::TempDir(); }

// The process id keeps runs that share a folder apart. It stays the same for the whole run, so
// main can rebuild the name to remove the file.
std::string SourcePath() { return Folder() + "/riffwriter-bench-" + std::to_string(getpid()) + ".dv"; }

// Makes one second of DV with ffmpeg on the first call and keeps its 25 frames in memory, so disk
// reads stay out of the timings. If ffmpeg fails the list stays empty and the next call tries
// again; callers compare the size with kSourceFrames.
const std::vector<std::vector<uint8_t>>& SourceFrames() {
  static std::vector<std::vector<uint8_t>> frames;
  if (!frames.empty()) return frames;
  const std::string path = SourcePath();
  const std::string make =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v dvvideo "
      "-pix_fmt yuv420p -f dv '" +
      path + "'";
  if (std::system(make.c_str()) != 0) return frames;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Only whole frames are taken; a shorter tail would be dropped.
  for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
    frames.emplace_back(bytes.begin() + at, bytes.begin() + at + kFrameBytes);
  }
  return frames;
}

double g_ours = 0;
double g_ffmpeg = 0;

void BM_RiffWriterDv1GiB(benchmark::State& state) {
  const auto& frames = SourceFrames();
  if (frames.size() != kSourceFrames) {
    state.SkipWithError("could not make the DV source with ffmpeg");
    return;
  }
  const std::string out = Folder() + "/riffwriter-bench-ours.avi";
  std::u16string path(out.begin(), out.end());
  // A 40-byte format block with nothing but its own size filled in, as the low byte of a
  // little-endian number.
  std::vector<uint8_t> bih(40, 0);
  bih[0] = 40;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    riffwriter w;
    MainAVIHeader main{};
    main.dwTotalFrames = kFrames;
    AVIStreamHeader vh{};
    vh.fccType = AviFourCC("vids");
    vh.fccHandler = AviFourCC("dvsd");
    vh.dwScale = 1;
    vh.dwRate = 25;
    if (w.Open(path.c_str(), &main) != AVIERR_OK || w.AddStream(nullptr, &vh, bih.data(), 40) != AVIERR_OK) {
      state.SkipWithError("open failed");
      return;
    }
    for (int i = 0; i < kFrames; ++i) {
      // The shift binds before the or, so the code is 0x6364: 'd' in the low byte, 'c' in the high
      // one.
      if (w.Write(0, frames[i % kSourceFrames].data(), kFrameBytes, 'd' | 'c' << 8, AVIIF_KEYFRAME) !=
          AVIERR_OK) {
        state.SkipWithError("write failed");
        return;
      }
    }
    // Close is inside the timed span, so finishing the file counts towards the result.
    if (w.Close(kFrames, 0) != AVIERR_OK) state.SkipWithError("close failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    // Zero means no run has been timed yet; after that the fastest one is kept.
    g_ours = g_ours == 0 ? seconds : std::min(g_ours, seconds);
    unlink(out.c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFrames} * kFrameBytes);
}

void BM_FfmpegCopyDv1GiB(benchmark::State& state) {
  // This call also creates the file that the command below reads, which matters when a filter
  // leaves out the other benchmark.
  if (SourceFrames().size() != kSourceFrames) {
    state.SkipWithError("could not make the DV source with ffmpeg");
    return;
  }
  const std::string out = Folder() + "/riffwriter-bench-ffmpeg.avi";
  // -stream_loop counts the repeats after the first pass, so 298 gives 299 passes and the same
  // 7475 frames.
  const std::string command = "ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(kLoops - 1) +
                              " -i '" + SourcePath() + "' -map 0:v -c copy -f avi '" + out + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_ffmpeg = g_ffmpeg == 0 ? seconds : std::min(g_ffmpeg, seconds);
    unlink(out.c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFrames} * kFrameBytes);
}

// Manual time makes the reported figure the one passed to SetIterationTime, which leaves out the
// unlink after each run.
BENCHMARK(BM_RiffWriterDv1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyDv1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The source can go only now, since both benchmarks share it.
  unlink(SourcePath().c_str());
  if (g_ours > 0 && g_ffmpeg > 0) {
    std::printf(
        "riffwriter / ffmpeg -c copy -f avi (best of each): %.3f s / %.3f s = %.2f (goal: at most 1.20)\n",
        g_ours, g_ffmpeg, g_ours / g_ffmpeg);
  }
  return 0;
}
