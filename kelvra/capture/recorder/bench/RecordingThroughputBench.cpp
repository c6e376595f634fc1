// The whole recording path at full speed: the DV replay camera sends 180
// seconds of DV 25 PAL as fast as the host takes its frames, the device hands
// them to a recorder, the recorder's writer puts them on disk (AVI type 2 or
// QuickTime). Beside it, in the same run, ffmpeg copies the same source into
// the same container ("-c copy"). Reported: wall and system time of both and
// their ratios, and our peak memory (the pool is the 128 MiB the camera tests
// use). For scale, dd's time for writing as many bytes past the page cache,
// as our unbuffered writer does: ffmpeg's copy ends in the page cache.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "capture/ctrl/BufferManager.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/DeviceManager.h"
#include "capture/device/DeviceManagerWin32.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("bench")

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 180;
constexpr std::uint32_t kFrames = kSeconds * 25;
constexpr int kPieceSeconds = 10;  // the source is one piece of ffmpeg's repeated

std::string g_dir;
std::string g_source;

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

bool Prepare() {
  if (!g_dir.empty()) return fs::exists(g_source);
  g_dir = kelvra::testkit::TempDir();
  const std::string piece = g_dir + "/piece.dv";
  g_source = g_dir + "/source.dv";
  if (!Run("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=720x576:r=25 -f lavfi -i "
           "sine=frequency=997:sample_rate=48000 -t " +
           std::to_string(kPieceSeconds) +
           " -vf noise=alls=6:allf=t -ac 2 -c:a pcm_s16le -pix_fmt yuv420p -c:v dvvideo -f dv " + piece))
    return false;
  {
    std::ifstream in(piece, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream out(g_source, std::ios::binary);
    for (int i = 0; i < kSeconds / kPieceSeconds; ++i) out.write(bytes.data(), std::streamsize(bytes.size()));
    if (bytes.empty() || !out) return false;
  }
  fs::remove(piece);

  // The replay camera, loaded as the program loads it.
  const std::string plugins = g_dir + "/plugins/MK9/Kelvra";
  fs::create_directories(plugins);
  fs::create_directories(g_dir + "/prefs");
  fs::copy_file(std::string(KELVRA_CAPTURE_PLUGIN_DIR) + "/DVReplay.plugin", plugins + "/DVReplay.plugin");
  setenv("KELVRA_PLUGINS_DIR", (g_dir + "/plugins").c_str(), 1);
  setenv("KELVRA_PREFS_DIR", (g_dir + "/prefs").c_str(), 1);
  setenv("KELVRA_CAPTURE_SETTINGS", (g_dir + "/camera.txt").c_str(), 1);
  std::ofstream(g_dir + "/camera.txt")
      << "dv.file = " << g_source << "\ndv.pace = fast\ndv.loop = 0\ndv.frames = " << kFrames
      << "\nsynthetic.enabled = 0\n";
  trovan::device::SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
  return true;
}

struct Progress : qd::ctrl::RecorderListener {
  void OnTimecode(qd::ctrl::Recorder*, std::int64_t position, std::uint32_t, std::int64_t, std::int64_t,
                  std::int64_t) override {
    if (position >= 0) ++written;
  }
  void OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t frames) override { dropped += frames; }
  void OnMessage(qd::ctrl::Recorder*, std::int32_t, const std::u16string&) override { ++messages; }
  std::uint32_t written = 0;
  std::uint32_t dropped = 0;
  int messages = 0;
};

struct Measured {
  double wall = 0;
  double system = 0;
  double user = 0;
  bool ok = false;
};

// One recording of the whole source; the clip goes to `folder`.
Measured RecordOnce(std::int32_t format, const std::string& folder) {
  Measured m;
  fs::remove_all(folder);
  fs::create_directories(folder);
  qd::ctrl::CallBackDelayer delayer;
  auto* pool = new qd::ctrl::BufferManager();
  pool->ReserveRegions(4, 4);
  auto* manager = new trovan::device::DeviceManagerWin32();
  manager->SetDelayer(&delayer, pool);
  manager->EnableDeviceKind(2);
  trovan::device::Device* device = nullptr;
  if (manager->Init() == 0 && manager->GetDevices().size() == 1 &&
      manager->OpenDevice(manager->GetDevices()[0].id, &device) == 0) {
    auto* recorder = new qd::ctrl::Recorder(&delayer);
    pool->AttachClient(recorder, 1.0f);
    Progress progress;
    recorder->AddListener(&progress);
    recorder->AttachSource(device);
    recorder->SetFolder(std::u16string(folder.begin(), folder.end()));
    recorder->ArmPreRoll();

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    recorder->StartRecord(format, 0);
    device->StartCapture();
    const auto deadline = start + std::chrono::seconds(600);
    while (progress.written + progress.dropped < kFrames && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      delayer.RunPending();
    }
    device->StopCapture();
    recorder->Shutdown();  // closes the file
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    m.system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    m.user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    delayer.RunPending();
    m.ok = progress.written + progress.dropped == kFrames && progress.messages == 0;
    if (!m.ok || progress.dropped != 0)
      YUL_LOG_ERROR("recorded %u of %u frames, %u dropped, %d messages", progress.written, kFrames,
                    progress.dropped, progress.messages);
    recorder->RemoveListener(&progress);
    recorder->Release();
    device->Release();
  }
  delayer.DiscardPending();
  manager->Release();
  pool->Release();
  return m;
}

// A peer tool as a child whose times are its own.
Measured ChildOnce(const std::vector<std::string>& command, const std::string& output) {
  Measured m;
  fs::remove(output);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) != nullptr) dup2(fileno(stdout), 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.system = Seconds(usage.ru_stime);
    m.user = Seconds(usage.ru_utime);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return m;
}

// ffmpeg copying the source into `output`.
Measured FfmpegOnce(const std::string& output) {
  return ChildOnce({"ffmpeg", "-nostdin", "-y", "-i", g_source, "-c", "copy", output}, output);
}

// The disk's own pace for writes that bypass the page cache, as ours do: dd
// copying the source in 4 MiB direct writes.
Measured DiskOnce(const std::string& output) {
  return ChildOnce({"dd", "if=" + g_source, "of=" + output, "bs=4M", "oflag=direct"}, output);
}

// Five rounds, each with a clean page cache of dirty data (the disk has
// written what the round before left); the medians count. The disk is
// shared with whatever else the machine does, so single runs scatter.
void BM_Record(benchmark::State& state, std::int32_t format, const char* extension) {
  if (!Prepare()) {
    state.SkipWithError("cannot make the source (is ffmpeg installed?)");
    return;
  }
  constexpr int kRounds = 5;
  std::vector<Measured> ours;
  std::vector<Measured> peer;
  std::vector<Measured> disk;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      sync();
      peer.push_back(FfmpegOnce(g_dir + "/peer." + extension));
      sync();
      disk.push_back(DiskOnce(g_dir + "/disk.bin"));
      sync();
      ours.push_back(RecordOnce(format, g_dir + "/clips"));
      if (!ours.back().ok || !peer.back().ok || !disk.back().ok) {
        state.SkipWithError(!ours.back().ok ? "the recording failed" : "ffmpeg's copy or dd failed");
        return;
      }
    }
  }
  const auto median = [](std::vector<Measured> runs, double Measured::*field) {
    std::sort(runs.begin(), runs.end(),
              [field](const Measured& a, const Measured& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const double oursWall = median(ours, &Measured::wall);
  const double peerWall = median(peer, &Measured::wall);
  const double oursSystem = median(ours, &Measured::system);
  const double peerSystem = median(peer, &Measured::system);
  state.counters["ours_s"] = oursWall;
  state.counters["ffmpeg_s"] = peerWall;
  state.counters["disk_direct_s"] = median(disk, &Measured::wall);
  state.counters["wall_ratio"] = oursWall / peerWall;
  state.counters["ours_sys_s"] = oursSystem;
  state.counters["ffmpeg_sys_s"] = peerSystem;
  state.counters["sys_ratio"] = peerSystem > 0 ? oursSystem / peerSystem : 0;
  state.counters["peak_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
  state.counters["x_realtime"] = kSeconds / oursWall;
}

BENCHMARK_CAPTURE(BM_Record, AviType2, qd::ctrl::Recorder::kFormatAVIType2, "avi")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Record, QuickTime, qd::ctrl::Recorder::kFormatQuickTime, "mov")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
