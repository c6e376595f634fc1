// The clip file producer over the replay importer, each beside its peer in
// the same run, the ratio printed as a counter:
// - import analysis of 10 s of 1440 x 1080 HDV against ffmpeg -threads 1
//   with signalstats and astats on the same file (ratio = ours / ffmpeg);
// - free-running play (the presenter's time moved on as fast as frames
//   arrive) of 10 s of 720 x 576 DV and of the HDV clip, as a multiple of
//   real time;
// - the video fetch thread's own work (the copy into a buffer and the
//   queue) against the importer's GetFrame in the same play.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "../tests/StreamsTestSupport.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/ImportAnalysisStatusListener.h"
#include "capture/streams/ImporterFileProducer.h"
#include "capture/streams/testkit/ReplayClipTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace qd::ctrl;
using Clock = std::chrono::steady_clock;

using yulmediatypes::kTicksPerSecond;

// Ten seconds of each kind, made once and shared by the runs.
std::string Clip(bool hdv) {
  return kelvra::testkit::SharedFile(
      hdv ? "bench-playback-hdv.m2t" : "bench-playback-dv.avi", [hdv](const std::string& path) {
        return kelvra::testkit::RunCommand(
            std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") +
            (hdv ? "1440x1080" : "720x576") +
            ":rate=25 -f lavfi -i \"sine=frequency=1000:sample_rate=48000\" -t 10 " +
            (hdv ? "-c:v mpeg2video -pix_fmt yuv420p -b:v 25M -g 12 -bf 2 -c:a mp2 "
                   "-b:a 384k -ac 2 -f mpegts "
                 : "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f avi ") +
            kelvra::testkit::Quote(path));
      });
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The peer: one ffmpeg run, its wall time.
double Ffmpeg(const std::string& arguments) {
  const Clock::time_point start = Clock::now();
  if (std::system(("ffmpeg -nostdin -hide_banner -loglevel error " + arguments).c_str()) != 0) return -1.0;
  return Seconds(start);
}

// The controller's pool, which the controller attaches a clip's producer to.
BufferManager& Pool() {
  static BufferManager* pool = [] {
    auto* made = new BufferManager();
    made->ReserveRegions(2, 4);
    return made;
  }();
  return *pool;
}

ImporterFileProducer* Open(const std::string& path, CallBackDelayer* delayer) {
  if (path.empty() || !replaytest::LoadReplayImporter()) return nullptr;
  auto* producer = new ImporterFileProducer(yulcore::ToUTF16(path), delayer);
  if (!producer->IsFileOpened() || producer->Prepare() != 0) {
    producer->Release();
    return nullptr;
  }
  Pool().AttachClient(producer, 0.0f);
  return producer;
}

void Close(ImporterFileProducer* producer) {
  producer->Unprepare();
  Pool().DetachClient(producer);
  producer->Release();
}

class Finished : public ImportAnalysisStatusListener {
 public:
  void OnImportAnalysisStatus(std::uint32_t, std::int32_t status, std::int64_t) override {
    if (status != 0) done = status;
  }
  std::atomic<std::int32_t> done{0};
};

void BM_ImportAnalysisHdv(benchmark::State& state) {
  const std::string path = Clip(true);
  CallBackDelayer delayer{CallBackDelayer::Scheduling::kByOwner};
  ImporterFileProducer* producer = Open(path, &delayer);
  if (producer == nullptr) return state.SkipWithError("no HDV clip or no replay importer");
  double ours = 0, peer = 0;
  for (auto _ : state) {
    peer += Ffmpeg("-threads 1 -i " + kelvra::testkit::Quote(path) + " -vf signalstats -af astats -f null -");
    auto* video = new VideoStreamAnalyzer(nullptr);
    auto* audio = new AudioStreamAnalyzer(nullptr);
    Finished finished;
    const Clock::time_point start = Clock::now();
    producer->StartImportAnalysis(1, &finished, nullptr, 0, 0, 0, audio, video);
    while (finished.done.load() == 0) {
      delayer.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ours += Seconds(start);
    video->Release();
    audio->Release();
    if (finished.done.load() != 3) return state.SkipWithError("the analysis did not run to its end");
    producer->Prepare();
  }
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["ffmpeg_s"] = peer / static_cast<double>(state.iterations());
  state.counters["ratio"] = peer > 0 ? ours / peer : 0.0;
  Close(producer);
}

// Plays the clip to its end with the presenter's time moved on one frame
// whenever a frame is queued and the stream is done with the last one; the
// clip's seconds over the wall time.
void BM_FreeRunningPlay(benchmark::State& state, bool hdv) {
  const std::string path = Clip(hdv);
  CallBackDelayer delayer{CallBackDelayer::Scheduling::kByOwner};
  ImporterFileProducer* producer = Open(path, &delayer);
  if (producer == nullptr) return state.SkipWithError("no clip or no replay importer");
  streamstest::MonitorDestination monitor;
  producer->MainVideoStream()->AddDestination(&monitor);
  const std::int64_t frame = producer->GetFrameDuration();
  const double clipSeconds = static_cast<double>(producer->GetDuration()) / kTicksPerSecond;
  double wall = 0, getFrame = 0, fetchWork = 0;
  for (auto _ : state) {
    const auto before = producer->VideoFetchTimes();
    const std::size_t presented = monitor.Presented();
    const Clock::time_point start = Clock::now();
    producer->Start(0, producer->GetDuration());
    std::int64_t t = 0;
    while (producer->PlayMode() != ImporterFileProducer::kIdle) {
      // The next frame is due once it is fetched and the stream has shown
      // the last one: nothing is late, so nothing is dropped.
      if ((producer->QueuedVideoBuffers() > 0 || !producer->VideoFetchRunning()) &&
          !producer->MainStreamBusy())
        t += frame;
      producer->PresentVideoUntil(t + ImporterFileProducer::kAudioLead);
      if (producer->QueuedVideoBuffers() == 0) std::this_thread::yield();
    }
    while (producer->MainStreamBusy()) std::this_thread::yield();
    wall += Seconds(start);
    const auto after = producer->VideoFetchTimes();
    getFrame += after.first - before.first;
    fetchWork += after.second - before.second;
    const std::size_t shown = monitor.Presented() - presented;
    if (shown != static_cast<std::size_t>(producer->GetDuration() / frame))
      return state.SkipWithError(("a frame was lost: " + std::to_string(shown) + " shown").c_str());
  }
  state.counters["times_real_time"] = clipSeconds * static_cast<double>(state.iterations()) / wall;
  state.counters["fetch_work_over_getframe"] = getFrame > 0 ? fetchWork / getFrame : 0.0;
  producer->Stop();
  producer->MainVideoStream()->RemoveDestination(&monitor);
  Close(producer);
}

BENCHMARK(BM_ImportAnalysisHdv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FreeRunningPlay, dv, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FreeRunningPlay, hdv, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
