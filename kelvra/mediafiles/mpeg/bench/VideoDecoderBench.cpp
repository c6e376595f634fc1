// Decoding speed of the MPEG-2 video decoder on an HDV-sized stream, single
// threaded, beside ffmpeg (-threads 1) and, when its library is installed,
// libmpeg2, all in the same run; prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "../tests/PictureDriver.h"
#include "simd/Primitives.h"

namespace {

std::string BenchDir() {
  const auto dir = std::filesystem::temp_directory_path() / "kelvra-mpeg-bench";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Five seconds of 1440x1080 at 25 Mbit/s, as an HDV camera records, and its
// video elementary stream.
const std::vector<std::uint8_t>& Stream() {
  static std::vector<std::uint8_t> es = [] {
    const std::string path = BenchDir() + "/hdv5s.m2v";
    if (!std::filesystem::exists(path)) {
      const std::string command =
          "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
          "testsrc2=size=1440x1080:rate=25:duration=5 "
          "-c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M -g 12 -bf 2 -pix_fmt yuv420p "
          "-flags +ildct+ilme -top 1 -f mpeg2video " +
          path + ".part && mv " + path + ".part " + path;
      if (std::system(command.c_str()) != 0) return std::vector<std::uint8_t>();
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> data;
    if (!f) return data;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
  }();
  return es;
}

constexpr int kPictures = 125;

void BM_Kelvra(benchmark::State& state, int lumaShift) {
  const auto& es = Stream();
  if (es.empty()) return state.SkipWithError("no stream (is ffmpeg installed?)");
  int pictures = 0;
  for (auto _ : state) {
    PictureDriver driver(lumaShift, lumaShift, [&](const qd::mpeg::VideoFrame&) { ++pictures; });
    driver.Feed(es.data(), es.size());
    driver.Flush();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void BM_Ffmpeg(benchmark::State& state) {
  if (Stream().empty()) return state.SkipWithError("no stream");
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f mpegvideo -i " +
                              BenchDir() + "/hdv5s.m2v -f null -";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(kPictures) * state.iterations(), benchmark::Counter::kIsRate);
}

// libmpeg2 reached through its shared library by name, so that the build
// needs neither its headers nor its presence.
struct Libmpeg2 {
  void* handle = dlopen("libmpeg2.so.0", RTLD_NOW);
  using Init = void* (*)();
  using Close = void (*)(void*);
  using Buffer = void (*)(void*, std::uint8_t*, std::uint8_t*);
  using Parse = int (*)(void*);
  using Accel = std::uint32_t (*)(std::uint32_t);
  Init init = handle ? reinterpret_cast<Init>(dlsym(handle, "mpeg2_init")) : nullptr;
  Close close = handle ? reinterpret_cast<Close>(dlsym(handle, "mpeg2_close")) : nullptr;
  Buffer buffer = handle ? reinterpret_cast<Buffer>(dlsym(handle, "mpeg2_buffer")) : nullptr;
  Parse parse = handle ? reinterpret_cast<Parse>(dlsym(handle, "mpeg2_parse")) : nullptr;
  Accel accel = handle ? reinterpret_cast<Accel>(dlsym(handle, "mpeg2_accel")) : nullptr;
  bool Usable() const { return init && close && buffer && parse; }
};

void BM_Libmpeg2(benchmark::State& state) {
  static Libmpeg2 lib;
  if (!lib.Usable()) return state.SkipWithError("libmpeg2 not installed");
  // Single-threaded library; let it use its vector code as ffmpeg does.
  if (lib.accel) lib.accel(0x80000000u);
  std::vector<std::uint8_t> es = Stream();
  constexpr int kNeedsInput = 0;
  for (auto _ : state) {
    void* decoder = lib.init();
    lib.buffer(decoder, es.data(), es.data() + es.size());
    while (lib.parse(decoder) != kNeedsInput) {
    }
    lib.close(decoder);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(kPictures) * state.iterations(), benchmark::Counter::kIsRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto find = [&](const std::string& prefix) {
      for (const auto& [name, t] : seconds_)
        if (name.rfind(prefix, 0) == 0) return t;
      return 0.0;
    };
    const double ours = find("Kelvra/full"), half = find("Kelvra/half"), ffmpeg = find("Ffmpeg"),
                 libmpeg2 = find("Libmpeg2");
    if (ours > 0 && ffmpeg > 0) std::printf("time ratio kelvra / ffmpeg -threads 1: %.2f\n", ours / ffmpeg);
    if (ours > 0 && libmpeg2 > 0) std::printf("time ratio kelvra / libmpeg2: %.2f\n", ours / libmpeg2);
    if (half > 0 && ffmpeg > 0) std::printf("time ratio kelvra half size / ffmpeg: %.2f\n", half / ffmpeg);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  simd::InitDispatch();
  benchmark::RegisterBenchmark("Kelvra/full", BM_Kelvra, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Kelvra/half", BM_Kelvra, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Ffmpeg", BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Libmpeg2", BM_Libmpeg2)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
