// The project cache against the sqlite3 shell on 10,000 clips, each with a
// 4 KB XMP packet, an audio history, two alerts, one comment marker and a
// thumbnail: inserting them (one transaction per clip, write-ahead log with
// synchronous NORMAL on both sides) and reading them back.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "framework/ctrl/CallBackDelayer.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"

namespace {

using namespace projecttest;
using Clock = std::chrono::steady_clock;

constexpr int kClips = 10000;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor seconds (user and system) of this process, or of its finished
// children: on a busy machine these vary far less than the wall clock.
double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds of the cache's worker thread so far, read on the worker.
double WorkerCpuSeconds(ProjectCache& cache) {
  struct Probe : KWB::ThreadedQueueRequest {
    std::promise<double> seconds;
    void Execute() override { seconds.set_value(CpuSeconds(RUSAGE_THREAD)); }
  };
  auto* probe = new Probe;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> held(probe);
  std::future<double> seconds = probe->seconds.get_future();
  if (cache.GetWorkQueue()->QueueRequest(probe) != 0) return 0.0;
  return seconds.get();
}

// Bytes this process has caused to be written to storage (/proc/self/io).
double WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value)
    if (key == "write_bytes:") return value;
  return 0.0;
}

double FileMegabytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0.0 : static_cast<double>(size) / 1e6;
}

// Minor page faults of this process so far: first touches of fresh memory.
double PageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Bytes the heap hands out now.
double HeapBytes() { return static_cast<double>(::mallinfo2().uordblks); }

// The process-wide cache made for `delayer`, heard by `listener`, with the
// project file at `path` open; CloseCache ends it.
ProjectCache* OpenCache(qd::ctrl::CallBackDelayer& delayer, ProjectCache::ProjectListener& listener,
                        const std::string& path) {
  ProjectCache::Create(&delayer);
  ProjectCache* cache = ProjectCache::Get();
  cache->AddListener(&listener);
  cache->OpenDatabase(yulcore::ToUTF16(path));
  return cache;
}

void CloseCache(ProjectCache* cache, ProjectCache::ProjectListener& listener) {
  cache->RemoveListener(&listener);
  ProjectCache::Destroy();
}

struct Files {
  std::string dir = kelvra::testkit::TempPath("projectbench");
  std::string ours = dir + "/Ours.kvproj";
  std::string shell = dir + "/Shell.kvproj";
  Files() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
};

void BM_TenThousandClipsInsertedAndEnumerated(benchmark::State& state) {
  if (!kelvra::testkit::HaveTool("sqlite3")) {
    state.SkipWithError("no sqlite3 shell");
    return;
  }
  cliptest::FreshUndo undo;
  std::vector<CClipInfoPtr> clips;
  clips.reserve(kClips);
  for (int n = 0; n < kClips; ++n) clips.push_back(FullClip(nullptr, n, 4096));
  for (auto _ : state) {
    Files files;
    qd::ctrl::CallBackDelayer delayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
    RecordingListener listener;
    CClipBin bin(yulcore::ToUTF16(files.dir + "/project"), u"{P}");

    // Ours: the clips queued on the cache as the bins queue them.
    ProjectCache* cache = OpenCache(delayer, listener, files.ours);
    auto start = Clock::now();
    for (const CClipInfoPtr& clip : clips) bin.AddClip(clip, true, false);
    WaitForWorker(*cache);
    const double insert = Seconds(start);
    delayer.RunPending();

    // Read back as a project is opened: from the closed file, the log copied
    // back, as the shell below reads its own.
    CloseCache(cache, listener);
    cache = OpenCache(delayer, listener, files.ours);

    start = Clock::now();
    double cpu = CpuSeconds(RUSAGE_SELF);
    const double faults = PageFaults();
    const double heap = HeapBytes();
    cache->EnumClips(&bin);
    WaitForWorker(*cache);
    const double enumerate = Seconds(start);
    const double enumerateCpu = CpuSeconds(RUSAGE_SELF) - cpu;
    const double enumerateFaults = PageFaults() - faults;
    delayer.RunPending();
    const std::size_t read = listener.enumerated.empty() ? 0 : listener.enumerated[0].first.size();
    // What the clips read keep on the heap, each.
    const double heapPerClip = read > 0 ? (HeapBytes() - heap) / static_cast<double>(read) : 0.0;
    listener.enumerated.clear();
    CloseCache(cache, listener);

    // The shell: the same rows, copied clip by clip from our file into an
    // empty project of the same schema, one transaction per clip.
    const std::string schema =
        kelvra::testkit::RunTool("sqlite3 " + kelvra::testkit::Quote(files.ours) + " .schema");
    std::string encoding =
        kelvra::testkit::RunTool("sqlite3 " + kelvra::testkit::Quote(files.ours) + " 'PRAGMA encoding;'");
    while (!encoding.empty() && encoding.back() == '\n') encoding.pop_back();
    std::string pageSize =
        kelvra::testkit::RunTool("sqlite3 " + kelvra::testkit::Quote(files.ours) + " 'PRAGMA page_size;'");
    while (!pageSize.empty() && pageSize.back() == '\n') pageSize.pop_back();
    {
      std::ofstream script(files.dir + "/insert.sql");
      // The project file's text encoding, which an attached file must share,
      // and its page size, so that both sides write and read the same file.
      script << "PRAGMA encoding='" << encoding << "';\nPRAGMA page_size=" << pageSize << ";\n"
             << schema << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nATTACH "
             << "'" << files.ours << "' AS src;\n";
      for (const CClipInfoPtr& clip : clips) {
        const std::string g = yulcore::ToUTF8(clip->GetGUID());
        script << "BEGIN;";
        for (const char* table :
             {"m_clips", "m_xmpBlobs", "m_audioHistories", "m_defects", "m_userDefects", "m_thumbnails"})
          script << "INSERT INTO main." << table << " SELECT * FROM src." << table << " WHERE clip_guid='"
                 << g << "';";
        script << "COMMIT;\n";
      }
    }
    start = Clock::now();
    kelvra::testkit::RunTool("sqlite3 " + kelvra::testkit::Quote(files.shell) + " < " +
                             kelvra::testkit::Quote(files.dir + "/insert.sql") + " > /dev/null");
    const double shellInsert = Seconds(start);
    start = Clock::now();
    cpu = CpuSeconds(RUSAGE_CHILDREN);
    kelvra::testkit::RunTool(
        "sqlite3 " + kelvra::testkit::Quote(files.shell) +
        " 'SELECT * FROM m_clips; SELECT * FROM m_xmpBlobs; SELECT * FROM m_audioHistories; "
        "SELECT * FROM m_defects; SELECT * FROM m_userDefects; SELECT * FROM m_thumbnails;' "
        "> /dev/null");
    const double shellRead = Seconds(start);
    const double shellReadCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;

    state.counters["clips_read"] = static_cast<double>(read);
    state.counters["insert_s"] = insert;
    state.counters["shell_insert_s"] = shellInsert;
    state.counters["insert_ratio"] = insert / shellInsert;
    state.counters["enumerate_s"] = enumerate;
    state.counters["shell_read_s"] = shellRead;
    state.counters["enumerate_ratio"] = enumerate / shellRead;
    state.counters["enumerate_cpu_s"] = enumerateCpu;
    state.counters["shell_read_cpu_s"] = shellReadCpu;
    state.counters["enumerate_cpu_ratio"] = enumerateCpu / shellReadCpu;
    state.counters["enumerate_page_faults"] = enumerateFaults;
    state.counters["heap_bytes_per_clip"] = heapPerClip;
    std::filesystem::remove_all(files.dir);
  }
}
BENCHMARK(BM_TenThousandClipsInsertedAndEnumerated)->Unit(benchmark::kSecond)->Iterations(1);

// Inserting alone, with where the time goes: the worker thread's processor
// time against the wall clock (the rest is waiting for the disk or for
// requests), the calling thread's time queueing, and the bytes the process
// wrote (the write-ahead log and the database together).
void BM_TenThousandClipsInserted(benchmark::State& state) {
  cliptest::FreshUndo undo;
  std::vector<CClipInfoPtr> clips;
  clips.reserve(kClips);
  for (int n = 0; n < kClips; ++n) clips.push_back(FullClip(nullptr, n, 4096));
  for (auto _ : state) {
    Files files;
    qd::ctrl::CallBackDelayer delayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
    RecordingListener listener;
    CClipBin bin(yulcore::ToUTF16(files.dir + "/project"), u"{P}");
    ProjectCache* cache = OpenCache(delayer, listener, files.ours);
    const double workerCpu = WorkerCpuSeconds(*cache);
    const double written = WrittenBytes();
    auto start = Clock::now();
    const double callerCpu = CpuSeconds(RUSAGE_THREAD);
    for (const CClipInfoPtr& clip : clips) bin.AddClip(clip, true, false);
    const double queued = CpuSeconds(RUSAGE_THREAD) - callerCpu;
    WaitForWorker(*cache);
    const double insert = Seconds(start);
    state.counters["insert_s"] = insert;
    state.counters["worker_cpu_s"] = WorkerCpuSeconds(*cache) - workerCpu;
    state.counters["caller_cpu_s"] = queued;
    state.counters["written_mb"] = (WrittenBytes() - written) / 1e6;
    state.counters["wal_mb"] = FileMegabytes(files.ours + "-wal");
    state.counters["file_mb"] = FileMegabytes(files.ours);
    delayer.RunPending();
    CloseCache(cache, listener);
    std::filesystem::remove_all(files.dir);
  }
}
BENCHMARK(BM_TenThousandClipsInserted)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Enumerating alone, round after round on one file written once, each round
// followed by the sqlite3 shell reading the same rows, so the two share the
// machine's load; the counters are the medians of the rounds.
void BM_TenThousandClipsEnumeratedAgainstTheShell(benchmark::State& state) {
  if (!kelvra::testkit::HaveTool("sqlite3")) {
    state.SkipWithError("no sqlite3 shell");
    return;
  }
  cliptest::FreshUndo undo;
  Files files;
  qd::ctrl::CallBackDelayer delayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
  RecordingListener listener;
  CClipBin bin(yulcore::ToUTF16(files.dir + "/project"), u"{P}");
  ProjectCache* cache = OpenCache(delayer, listener, files.ours);
  for (int n = 0; n < kClips; ++n) bin.AddClip(FullClip(nullptr, n, 4096), true, false);
  WaitForWorker(*cache);
  delayer.RunPending();
  listener.inserted.clear();
  while (bin.GetClipCount() > 0) bin.RemoveClipAt(bin.GetClipCount() - 1);

  std::vector<double> ours, oursCpu, shell, shellCpu;
  std::size_t read = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpu = CpuSeconds(RUSAGE_SELF);
    cache->EnumClips(&bin);
    WaitForWorker(*cache);
    ours.push_back(Seconds(start));
    oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
    delayer.RunPending();
    read = listener.enumerated.empty() ? 0 : listener.enumerated[0].first.size();
    listener.enumerated.clear();

    start = Clock::now();
    cpu = CpuSeconds(RUSAGE_CHILDREN);
    kelvra::testkit::RunTool(
        "sqlite3 " + kelvra::testkit::Quote(files.ours) +
        " 'SELECT * FROM m_clips; SELECT * FROM m_xmpBlobs; SELECT * FROM m_audioHistories; "
        "SELECT * FROM m_defects; SELECT * FROM m_userDefects; SELECT * FROM m_thumbnails;' "
        "> /dev/null");
    shell.push_back(Seconds(start));
    shellCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
  }
  CloseCache(cache, listener);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["clips_read"] = static_cast<double>(read);
  state.counters["enumerate_s"] = median(ours);
  state.counters["shell_read_s"] = median(shell);
  state.counters["enumerate_ratio"] = median(ours) / median(shell);
  state.counters["enumerate_cpu_s"] = median(oursCpu);
  state.counters["shell_read_cpu_s"] = median(shellCpu);
  state.counters["enumerate_cpu_ratio"] = median(oursCpu) / median(shellCpu);
  std::filesystem::remove_all(files.dir);
}
BENCHMARK(BM_TenThousandClipsEnumeratedAgainstTheShell)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace
