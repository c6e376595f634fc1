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

#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/dv/DVSegmentDecoder.h"

namespace {

struct Material {
  const char* name;
  const char* size;
  const char* rate;
  const char* pixelFormat;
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

std::map<std::string, double> g_secondsPerFrame;  // "<material>/<decoder>"

std::string g_dir;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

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
  char pattern[] = "/tmp/kelvra-dvbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  g_dir = pattern;
  for (Material& m : g_materials) {
    m.path = MakeFile(m, m.frames, "");
    m.onePath = MakeFile(m, 1, "-one");
    std::ifstream in(m.path, std::ios::binary);
    m.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m.bytes.size() < m.frameBytes * static_cast<std::size_t>(m.frames)) return false;
  }
  qd::dv::InitTables();
  return true;
}

// User CPU seconds that ffmpeg reports for decoding a file with one thread.
double FfmpegUserSeconds(const std::string& path) {
  const std::string command = "ffmpeg -nostdin -benchmark -threads 1 -i " + path + " -an -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[512];
  double seconds = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* found = std::strstr(line, "utime=");
    if (found != nullptr) seconds = std::atof(found + 6);
  }
  pclose(pipe);
  return seconds;
}

void BM_Ours(benchmark::State& state, Material* m, bool planar) {
  if (!Prepare()) {
    state.SkipWithError("could not make the DV files with ffmpeg");
    return;
  }
  qd::bitmap::bitmap_t picture;
  qd::dv::DVFrameInfo info;
  std::size_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < m->frames; ++f) {
      const std::uint8_t* frame = m->bytes.data() + m->frameBytes * static_cast<std::size_t>(f);
      qd::dv::ParseFrameHeader(frame, m->frameBytes, info);
      qd::dv::DecodeFrame(frame, m->frameBytes, info, picture, planar, 0, false);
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
  std::size_t frames = 0;
  for (auto _ : state) {
    // Start-up and one frame are measured apart and taken off.
    const double all = FfmpegUserSeconds(m->path);
    const double one = FfmpegUserSeconds(m->onePath);
    if (all < 0 || one < 0) {
      state.SkipWithError("ffmpeg did not report its time");
      return;
    }
    state.SetIterationTime(std::max(all - one, 1e-6) * m->frames / (m->frames - 1));
    frames += static_cast<std::size_t>(m->frames);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      for (const Material& m : g_materials) {
        const std::string name = run.benchmark_name();
        if (name.find(std::string("/") + m.name) == std::string::npos) continue;
        const double perFrame =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) / m.frames;
        const std::string key =
            std::string(m.name) + (name.find("Ffmpeg") != std::string::npos   ? "/ffmpeg"
                                   : name.find("Planar") != std::string::npos ? "/planar"
                                                                              : "/packed");
        g_secondsPerFrame[key] = perFrame;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (Material& m : g_materials) {
    benchmark::RegisterBenchmark((std::string("Ours/") + m.name).c_str(), BM_Ours, &m, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("OursPlanar/") + m.name).c_str(), BM_Ours, &m, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Ffmpeg/") + m.name).c_str(), BM_Ffmpeg, &m)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Material& m : g_materials) {
    const auto ours = g_secondsPerFrame.find(std::string(m.name) + "/packed");
    const auto theirs = g_secondsPerFrame.find(std::string(m.name) + "/ffmpeg");
    if (ours == g_secondsPerFrame.end() || theirs == g_secondsPerFrame.end()) continue;
    std::printf("%-9s ours %.3f ms/frame, ffmpeg %.3f ms/frame: ours takes %.2fx ffmpeg's time\n", m.name,
                ours->second * 1e3, theirs->second * 1e3, ours->second / theirs->second);
  }
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
  benchmark::Shutdown();
  return 0;
}
