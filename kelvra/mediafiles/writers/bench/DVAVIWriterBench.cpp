// Writing speed of the DV in AVI writers against real time (DV 25 carries 25
// frames a second), and against ffmpeg copying the same frames into AVI in
// the same run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "mediafiles/writers/WriterCallback.h"
#include "testing/TempFiles.h"

namespace {

constexpr int kFrames = 250;  // ten seconds of 625-line DV 25
constexpr double kContentSeconds = kFrames / 25.0;

// Empty until Prepare has run, which makes it both the mark that preparation was tried and the
// sign for main that there is a directory to remove.
std::string g_dir;
std::string g_source;
std::string g_sourceOne;
std::vector<std::vector<std::uint8_t>> g_frames;
// Keyed by the library's full benchmark name; the reporter fills it and main reads it once all
// runs are over.
std::map<std::string, double> g_seconds;  // per run of all frames

// True only when the shell reports exit status 0. The command's output is discarded so that it
// does not mix with the benchmark table.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The length is passed in seconds: 250 frames become 10 and a single frame becomes 0.04.
bool MakeDv(const std::string& path, int frames) {
  return Run(
      "ffmpeg -nostdin -y -f lavfi -i testsrc2=s=720x576:r=25 -f lavfi -i "
      "sine=frequency=997:sample_rate=48000 "
      "-t " +
      std::to_string(frames / 25.0) +
      " -vf noise=alls=6:allf=t -ac 2 -c:a pcm_s16le -pix_fmt yuv420p -c:v dvvideo -f dv " + path);
}

// Does its work once, on the first call. Later calls only report whether all frames were loaded,
// so after a failed attempt each benchmark is skipped without running ffmpeg again.
bool Prepare() {
  if (!g_dir.empty()) return g_frames.size() == kFrames;
  g_dir = kelvra::testkit::TempDir();
  g_source = g_dir + "/source.dv";
  g_sourceOne = g_dir + "/one.dv";
  if (!MakeDv(g_source, kFrames) || !MakeDv(g_sourceOne, 1)) return false;
  std::ifstream in(g_source, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A 625-line DV 25 frame is 144000 bytes, so the stream can be cut at fixed steps; an incomplete
  // frame at the end is left out.
  for (std::size_t at = 0; at + 144000 <= bytes.size(); at += 144000)
    g_frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 144000));
  // Extra frames are cut off because the real-time figures assume exactly kFrames of content.
  if (g_frames.size() > kFrames) g_frames.resize(kFrames);
  return g_frames.size() == kFrames;
}

// Names every file the same, so each run replaces the last.
class Naming : public qd::mediaio::WriterCallback {
 public:
  void FileStarted(std::uint32_t, const std::u16string&, std::int64_t, const infos_t&) override {}
  void FileFinished(const std::u16string&, std::int32_t, std::int64_t, std::int64_t, std::int64_t,
                    bool) override {}
  void TimecodeUpdate(std::int64_t, std::uint32_t, std::uint32_t, std::int64_t, std::int64_t) override {}
  void TimecodeInTicks(std::int64_t, std::uint32_t, std::int64_t, std::int64_t, std::int64_t) override {}
  // Counts every message as a failure, whatever its result code; a single one marks the whole
  // benchmark as failed.
  void Message(std::int32_t, const std::u16string&) override { ++failures; }
  void RecordingInterrupted(std::int64_t) override {}
  void RequestFileName(std::u16string& name, const std::u16string&, const infos_t&) override {
    const std::string path = g_dir + "/ours.avi";
    name.assign(path.begin(), path.end());
  }
  int failures = 0;
};

// One iteration is a whole clip: construction, the file's creation, all 250 frames and Close are
// inside the measured time. Both writers are constructed each time, but only the chosen one is
// given frames.
void BM_Ours(benchmark::State& state, int type) {
  if (!Prepare()) {
    state.SkipWithError("could not make the DV file with ffmpeg");
    return;
  }
  Naming naming;
  for (auto _ : state) {
    qd::mediaio::DVAVIType1Writer t1(u"", 0);
    qd::mediaio::DVAVIType2Writer t2(u"", 0, false, false, false);
    // Casting one arm gives the conditional the type of the common base, so it yields a reference
    // to either writer and copies nothing.
    qd::mediaio::DVAVIWriter& w = type == 1 ? static_cast<qd::mediaio::DVAVIWriter&>(t1) : t2;
    w.SetCallback(&naming);
    for (const auto& f : g_frames) w.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false);
    w.Close();
  }
  if (naming.failures != 0) state.SkipWithError("the writer reported a failure");
  // kIsRate divides by the elapsed time, so 20 iterations of ten seconds of content in 4 seconds
  // show as 50.
  state.counters["x_realtime"] = benchmark::Counter(kContentSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// Wall-clock time of the whole command, including the start of the shell and of ffmpeg.
double FfmpegSeconds(const std::string& source) {
  const auto start = std::chrono::steady_clock::now();
  Run("ffmpeg -nostdin -y -i " + source + " -c copy -f avi " + g_dir + "/ffmpeg.avi");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Ffmpeg(benchmark::State& state) {
  if (!Prepare()) {
    state.SkipWithError("could not make the DV file with ffmpeg");
    return;
  }
  for (auto _ : state) {
    // Start-up is measured on a one-frame file and taken off.
    const double all = FfmpegSeconds(g_source);
    const double one = FfmpegSeconds(g_sourceOne);
    // With 0.30 s for the full file and 0.05 s for one frame, 0.25 s is recorded. The lower bound
    // keeps the time positive when jitter makes the short run the slower one.
    state.SetIterationTime(std::max(all - one, 1e-6));
  }
  state.counters["x_realtime"] = benchmark::Counter(kContentSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// Prints the usual console table and also keeps each run's seconds for the summary in main.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Run is the reporter's own nested type here, not the shell helper above.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // The adjusted time is per iteration and in the run's display unit; dividing by the unit's
      // multiplier gives seconds, so 40 ms is stored as 0.04.
      g_seconds[run.benchmark_name()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Ours/Type1", BM_Ours, 1)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Ours/Type2", BM_Ours, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Ffmpeg/CopyToAvi", BM_Ffmpeg)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // This must match the name the library builds from the registration, suffixes included: with
  // another iteration count above, the lookup finds nothing and the ffmpeg part of the summary is
  // left out.
  const auto theirs = g_seconds.find("Ffmpeg/CopyToAvi/iterations:3/manual_time");
  for (const char* name : {"Ours/Type1/real_time", "Ours/Type2/real_time"}) {
    const auto ours = g_seconds.find(name);
    // A benchmark that was filtered out on the command line or ended in an error has no entry.
    if (ours == g_seconds.end()) continue;
    std::printf("%s: %.0fx real time", name, kContentSeconds / ours->second);
    // With 0.05 s for ours and 0.25 s for ffmpeg, the line reads 200x, 40x and 0.20x.
    if (theirs != g_seconds.end())
      std::printf(", ffmpeg copy %.0fx; ours takes %.2fx ffmpeg's time", kContentSeconds / theirs->second,
                  ours->second / theirs->second);
    std::printf("\n");
  }
  // The name is still empty when no benchmark ran, and then there is nothing to delete.
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
  benchmark::Shutdown();
  return 0;
}
