#include "framesmith/Inc/VideoSourcePrefetcher.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "Pictline/SharedVideoFrameCache.h"
#include "QVFoundation/RenderExecutors.h"
#include "framesmith/Inc/RenderFrameRequest.h"

namespace QV {

namespace {

constexpr std::int32_t kCachePriority = 10;

void Tell(const VideoSourcePrefetchCompletion& completion, std::int32_t result) {
  if (!completion) return;
  try {
    completion(result);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "framesmith: a video-source prefetch completion threw: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "framesmith: a video-source prefetch completion threw\n");
  }
}

// One posted read. A job the executor drops unrun tells its caller so as it
// goes, so every caller hears exactly once.
struct Job {
  yulmediatypes::TickTime time;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
  JQ::FrameFormat format;
  YW::BinaryData settings;
  com::GUID key;
  VideoSourcePrefetchCompletion completion;
  bool ran = false;

  ~Job() {
    if (!ran && key != com::GUID{}) Tell(completion, kRenderResult_Aborted);
  }
  void Run() {
    ran = true;
    LoadVideoSourceFrameIntoCache(time, source, format, settings, key, completion);
  }
};

}  // namespace

void LoadVideoSourceFrameIntoCache(yulmediatypes::TickTime time,
                                   const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                   const JQ::FrameFormat& format, const YW::BinaryData& settings,
                                   const com::GUID& key, const VideoSourcePrefetchCompletion& completion) {
  if (key == com::GUID{}) return;
  std::int32_t result = kRenderResult_Failed;
  try {
    YW::VideoFrameRef frame;
    result = source->GetCachedFrame(time, format, settings, frame);
    if (result >= 0 && frame) PQ::SharedVideoFrameCache::InsertIntoCache(frame, key, kCachePriority);
  } catch (const std::exception& error) {
    // A source that throws (or none at all) fails this read; the pool
    // thread goes on and the caller is told.
    std::fprintf(stderr, "framesmith: a video-source prefetch read threw: %s\n", error.what());
    result = kRenderResult_Failed;
  } catch (...) {
    std::fprintf(stderr, "framesmith: a video-source prefetch read threw\n");
    result = kRenderResult_Failed;
  }
  Tell(completion, result);
}

void PrefetchVideoSourceFrame(yulmediatypes::TickTime time,
                              const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                              const JQ::FrameFormat& format, const YW::BinaryData& settings,
                              const com::GUID& key, const VideoSourcePrefetchCompletion& completion) {
  auto job = std::shared_ptr<Job>(new Job{time, source, format, settings, key, completion});
  const yulcore::threads::AsyncThreadedExecutorPtr executor = GetVideoSourcePrefetcherQueue();
  // Without the executor (the library finished) the job goes unrun and
  // answers aborted as it is let go.
  if (executor) executor->Post([job] { job->Run(); });
}

void StartVideoSourcePrefetcher() { StartVideoSourcePrefetcherQueue(); }

void StopVideoSourcePrefetcher() { FinishVideoSourcePrefetcherQueue(); }

}  // namespace QV
