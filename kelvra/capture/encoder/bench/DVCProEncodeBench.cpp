// Encoding speed of raw camera frames to DVCPRO: the image renderer on one
// core against ffmpeg's DV encoder with one thread on the same frames in the
// same run, and the encoder the device uses (its one worker, the frame's
// slices spread over a few threads), which keeps up with the camera when a
// frame takes less than the frame time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Stillmill/ImageRenderer.h"
#include "benchkit/PeerTiming.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/encoder/DVCProEncoder.h"
#include "testing/TempFiles.h"

namespace {

struct Material {
  const char* name;
  std::int32_t index;  // the plug-in's format index
  const char* size;
  const char* rate;
  int width;
  int height;
  int frames;
  std::string path;     // `frames` packed 4:2:2 pictures
  std::string onePath;  // the first alone
  std::vector<std::uint8_t> pictures;
};

Material g_materials[] = {
    {"DVCPROHD1080", 2, "1440x1080", "25", 1440, 1080, 30, {}, {}, {}},
    {"DVCPRO50", 28, "720x576", "25", 720, 576, 60, {}, {}, {}},
};

std::string g_dir;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string MakePictures(const Material& m, int frames, const std::string& suffix) {
  const std::string path = g_dir + "/" + m.name + suffix + ".yuv";
  // Camera-like material: a moving test picture with a little sensor noise.
  Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=" + std::string(m.size) + ":r=" + m.rate + " -frames:v " +
      std::to_string(frames) + " -vf noise=alls=6:allf=t -pix_fmt yuyv422 -f rawvideo " + path);
  return path;
}

bool Prepare() {
  if (!g_dir.empty()) return true;
  g_dir = kelvra::testkit::TempDir();
  for (Material& m : g_materials) {
    m.path = MakePictures(m, m.frames, "");
    m.onePath = MakePictures(m, 1, "-one");
    std::ifstream in(m.path, std::ios::binary);
    m.pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m.pictures.size() != std::size_t(m.width) * m.height * 2 * m.frames) return false;
  }
  return true;
}

// The ffmpeg arguments that encode a file of pictures with one thread (its
// conversion to planes included, as ours is).
std::string FfmpegEncoding(const Material& m, const std::string& path) {
  return "-f rawvideo -pix_fmt yuyv422 -s " + std::string(m.size) + " -r " + m.rate + " -i " + path +
         " -threads 1 -pix_fmt yuv422p -c:v dvvideo -f null -";
}

void BM_Ours(benchmark::State& state, Material* m) {
  if (!Prepare()) {
    state.SkipWithError("could not make the pictures with ffmpeg");
    return;
  }
  auto encoder = std::make_shared<trovan::encoder::DVCProEncoder>();
  encoder->SetVideoFormat(m->index);
  const std::size_t pictureBytes = std::size_t(m->width) * m->height * 2;
  auto* source = new qd::ctrl::BufferManager::Buffer(static_cast<std::uint32_t>(pictureBytes));
  auto* destination = new qd::ctrl::BufferManager::Buffer(encoder->GetFrameBytes());
  source->Use();
  destination->Use();
  std::size_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < m->frames; ++f) {
      state.PauseTiming();
      std::memcpy(source->Data(), m->pictures.data() + pictureBytes * f, pictureBytes);
      state.ResumeTiming();
      if (encoder->Encode(source, destination) != 0) state.SkipWithError("the encode failed");
      benchmark::DoNotOptimize(destination->Data());
    }
    frames += static_cast<std::size_t>(m->frames);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  source->Unuse();
  destination->Unuse();
}

void BM_OneCore(benchmark::State& state, Material* m) {
  if (!Prepare()) {
    state.SkipWithError("could not make the pictures with ffmpeg");
    return;
  }
  trovan::encoder::DVCProEncoder::Format format{};
  trovan::encoder::DVCProEncoder::FormatOfIndex(m->index, &format);
  IR_Initialize();
  const std::size_t pictureBytes = std::size_t(m->width) * m->height * 2;
  std::vector<std::uint8_t> frame(format.frameBytes);
  std::size_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < m->frames; ++f) {
      if (IR_Convert(m->pictures.data() + pictureBytes * f, m->width * 2, format.sourceCode, frame.data(),
                     format.frameBytes, format.destinationCode, m->width, m->height, 0) != IR_OK)
        state.SkipWithError("the encode failed");
      benchmark::DoNotOptimize(frame.data());
    }
    frames += static_cast<std::size_t>(m->frames);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  IR_Terminate();
}

void BM_Ffmpeg(benchmark::State& state, Material* m) {
  if (!Prepare()) {
    state.SkipWithError("could not make the pictures with ffmpeg");
    return;
  }
  kelvra::benchkit::TimeFfmpegPerFrame(state, m->frames, FfmpegEncoding(*m, m->path),
                                       FfmpegEncoding(*m, m->onePath));
}

}  // namespace

int main(int argc, char** argv) {
  for (Material& m : g_materials) {
    benchmark::RegisterBenchmark((std::string("Encoder/") + m.name).c_str(), BM_Ours, &m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("OneCore/") + m.name).c_str(), BM_OneCore, &m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Ffmpeg/") + m.name).c_str(), BM_Ffmpeg, &m)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  std::map<std::string, int> frames;
  for (const Material& m : g_materials) frames[m.name] = m.frames;
  // One core is set against ffmpeg's user time, so it counts its own CPU
  // time too: on a busy machine the wall clock would charge it for the waits
  // ffmpeg's figure leaves out.
  kelvra::benchkit::PerFrameReporter reporter(frames, {"OneCore"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Material& m : g_materials) {
    const double ours = reporter.SecondsPerFrame(m.name, "OneCore");
    const double theirs = reporter.SecondsPerFrame(m.name, "Ffmpeg");
    const double worker = reporter.SecondsPerFrame(m.name, "Encoder");
    if (ours < 0 || theirs < 0) continue;
    std::printf(
        "%-13s one core %.3f ms/frame, ffmpeg %.3f ms/frame (CPU time): ours takes %.2fx ffmpeg's time\n",
        m.name, ours * 1e3, theirs * 1e3, ours / theirs);
    if (worker >= 0)
      std::printf("%-13s the device's encoder %.3f ms/frame (%.1f frames a second)\n", m.name, worker * 1e3,
                  1.0 / worker);
  }
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
  benchmark::Shutdown();
  return 0;
}
