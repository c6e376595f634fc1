// Decoding speed of DV frames, single-threaded, against ffmpeg's decoder on
// the same files in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "benchkit/PeerTiming.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/dv/DVSegmentDecoder.h"
#include "testing/TempFiles.h"

namespace {

// One kind of test material. The first six fields are fixed in the table below; Prepare fills in
// the paths and the bytes.
struct Material {
  const char* name;
  const char* size;
  const char* rate;
  const char* pixelFormat;
  // Size of one compressed frame, used as the stride between frames in `bytes`.
  std::size_t frameBytes;
  int frames;
  std::string path;
  std::string onePath;
  std::vector<std::uint8_t> bytes;
};

Material g_materials[] = {
    {"DV25", "720x576", "25", "yuv420p", 144000, 100, {}, {}, {}},
    {"DVCPROHD", "1440x1080", "25", "yuv422p", 576000, 40, {}, {}, {}},
};

// Stays empty until Prepare has run, so main removes a directory only if one was made.
std::string g_dir;

// Sends the command's output to /dev/null so that it does not mix with the benchmark report. True
// only for exit status 0.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The result of ffmpeg is not looked at here; for the full file, Prepare notices a failure by its
// size.
std::string MakeFile(const Material& m, int frames, const std::string& suffix) {
  const std::string path = g_dir + "/" + m.name + suffix + ".dv";
  char duration[32];
  std::snprintf(duration, sizeof duration, "%d", frames);
  // Camera-like material: moving test picture with a little sensor noise.
  Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=" + std::string(m.size) + ":r=" + m.rate + " -frames:v " +
      duration + " -vf noise=alls=6:allf=t -an -pix_fmt " + m.pixelFormat + " -c:v dvvideo -f dv " + path);
  return path;
}

bool Prepare() {
  if (!g_dir.empty()) return true;
  g_dir = kelvra::testkit::TempDir();
  for (Material& m : g_materials) {
    m.path = MakeFile(m, m.frames, "");
    m.onePath = MakeFile(m, 1, "-one");
    std::ifstream in(m.path, std::ios::binary);
    // The whole file is held in memory, so the timed loop reads no disk.
    m.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m.bytes.size() < m.frameBytes * static_cast<std::size_t>(m.frames)) return false;
  }
  // Builds the tables ahead of the timed loop, so their cost is not counted as decoding time.
  qd::dv::InitTables();
  return true;
}

void BM_Ours(benchmark::State& state, Material* m, bool planar) {
  if (!Prepare()) {
    state.SkipWithError("could not make the DV files with ffmpeg");
    return;
  }
  // Declared outside the loop, so the same picture object serves all frames instead of a new one
  // per frame.
  qd::bitmap::bitmap_t picture;
  qd::dv::DVFrameInfo info;
  std::size_t frames = 0;
  for (auto _ : state) {
    // One iteration decodes the whole clip, 100 or 40 frames, so its time has to be divided by the
    // frame count to get time per frame.
    for (int f = 0; f < m->frames; ++f) {
      const std::uint8_t* frame = m->bytes.data() + m->frameBytes * static_cast<std::size_t>(f);
      qd::dv::ParseFrameHeader(frame, m->frameBytes, info);
      qd::dv::DecodeFrame(frame, m->frameBytes, info, picture, planar, 0, false);
      // Keeps the compiler from dropping the decoding because its result is not used.
      benchmark::DoNotOptimize(picture.planes[0]);
    }
    frames += static_cast<std::size_t>(m->frames);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

void BM_Ffmpeg(benchmark::State& state, Material* m) {
  if (!Prepare()) {
    state.SkipWithError("could not make the DV files with ffmpeg");
    return;
  }
  // Passes the one-frame file along with the full one. The null output makes ffmpeg decode without
  // writing a file.
  kelvra::benchkit::TimeFfmpegPerFrame(state, m->frames, "-i " + m->path + " -an -f null -",
                                       "-i " + m->onePath + " -an -f null -");
}

}  // namespace

int main(int argc, char** argv) {
  for (Material& m : g_materials) {
    // The part before the slash and the material's name are the keys used with SecondsPerFrame
    // below, so they must match. The pointer to `m` stays valid because g_materials is global.
    benchmark::RegisterBenchmark((std::string("Ours/") + m.name).c_str(), BM_Ours, &m, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("OursPlanar/") + m.name).c_str(), BM_Ours, &m, true)
        ->Unit(benchmark::kMillisecond);
    // Manual time makes the library use the time the benchmark reports itself, not the time spent
    // around its loop.
    benchmark::RegisterBenchmark((std::string("Ffmpeg/") + m.name).c_str(), BM_Ffmpeg, &m)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  std::map<std::string, int> frames;
  // Gives the reporter the number of frames that one iteration covers for each material.
  for (const Material& m : g_materials) frames[m.name] = m.frames;
  kelvra::benchkit::PerFrameReporter reporter(frames);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Material& m : g_materials) {
    const double ours = reporter.SecondsPerFrame(m.name, "Ours");
    const double theirs = reporter.SecondsPerFrame(m.name, "Ffmpeg");
    // A negative time is taken as no result, and the comparison line is left out.
    if (ours < 0 || theirs < 0) continue;
    // The ratio is below 1 when this decoder is faster: 2 ms against 4 ms prints 0.50x.
    std::printf("%-9s ours %.3f ms/frame, ffmpeg %.3f ms/frame: ours takes %.2fx ffmpeg's time\n", m.name,
                ours * 1e3, theirs * 1e3, ours / theirs);
  }
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
  benchmark::Shutdown();
  return 0;
}
