// Reading speed of compressed files through "gz://", "bz2://" and "zip://"
// against the tools that decode the same files (gzip -dc, bzip2 -dc,
// unzip -p), in the same run. Each counter "speed_vs_tool" is the tool's
// time over ours: above 1 we are faster.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/OpenFile.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

constexpr std::size_t kSize = 100u << 20;
std::string g_dir;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// 100 MiB like the files the program reads compressed: logs and tables of
// numbers with stretches of noise, about 3:1 for deflate.
bool Prepare() {
  if (!g_dir.empty()) return true;
  g_dir = kelvra::testkit::TempDir();
  std::string data;
  data.reserve(kSize + 4096);
  std::mt19937 random(1);
  while (data.size() < kSize) {
    data += "clip " + std::to_string(random() % 5000) + " frame " + std::to_string(data.size() / 97) +
            " level " + std::to_string(random() % 1024) + " status ok\n";
    if (random() % 8 == 0) {
      for (int i = 0; i < 48; ++i) data += static_cast<char>(random());
    }
  }
  data.resize(kSize);
  FILE* out = std::fopen((g_dir + "/data").c_str(), "wb");
  if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size()) return false;
  std::fclose(out);
  return Run("cd " + g_dir + " && gzip -k data && bzip2 -k data && zip -q data.zip data");
}

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ReadThrough(const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  qd::os::File* file = qd::os::OpenFile(yulcore::ToUTF16(name).c_str(), qd::os::kOpenReadOnly);
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  for (std::int32_t n;
       (n = file->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), nullptr)) > 0;) {
    total += static_cast<std::size_t>(n);
  }
  const bool ok = file->IsOpen() == 0 && total == kSize;
  file->Release();
  return ok ? Seconds(start) : -1;
}

double Tool(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  return Run(command) ? Seconds(start) : -1;
}

// `ours` and `tool` name the file and the command, with "@" for the folder.
void Compare(benchmark::State& state, std::string ours, std::string tool) {
  if (!Prepare()) {
    state.SkipWithError("could not make the compressed files");
    return;
  }
  for (std::string* text : {&ours, &tool}) {
    for (std::size_t at; (at = text->find('@')) != std::string::npos;) text->replace(at, 1, g_dir);
  }
  double oursTotal = 0, toolTotal = 0;
  for (auto _ : state) {
    const double a = ReadThrough(ours);
    const double b = Tool(tool);
    if (a < 0 || b < 0) {
      state.SkipWithError("reading failed");
      return;
    }
    state.SetIterationTime(a);
    oursTotal += a;
    toolTotal += b;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["ours_s"] = oursTotal / static_cast<double>(state.iterations());
  state.counters["tool_s"] = toolTotal / static_cast<double>(state.iterations());
  state.counters["speed_vs_tool"] = toolTotal / oursTotal;
}

void BM_Gzip(benchmark::State& state) { Compare(state, "gz://@/data.gz", "gzip -dc @/data.gz"); }
void BM_Bzip2(benchmark::State& state) { Compare(state, "bz2://@/data.bz2", "bzip2 -dc @/data.bz2"); }
void BM_ZipMember(benchmark::State& state) {
  Compare(state, "zip://<@/data.zip>data", "unzip -p @/data.zip data");
}

BENCHMARK(BM_Gzip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipMember)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // "--read NAME" only reads NAME through once, for timing the whole
  // process from outside (farm-bench) against the tool.
  if (argc == 3 && std::string(argv[1]) == "--read") {
    const std::string name = argv[2];
    qd::os::File* file = qd::os::OpenFile(yulcore::ToUTF16(name).c_str(), qd::os::kOpenReadOnly);
    std::vector<char> buffer(1 << 16);
    while (file->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), nullptr) > 0) {
    }
    const int status = file->IsOpen() == 0 ? 0 : 1;
    file->Release();
    return status;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
  return 0;
}
