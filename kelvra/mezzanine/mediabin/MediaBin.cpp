/*
 * Keeps one importer per path in a map and answers questions about clip files from it. A lookup
 * that misses queues a task for the create worker and blocks on an event until the request is
 * settled; the caller then gets a counted reference to release. createWorker.lock guards the map,
 * the failed paths and the creation queue, analyzeWorker.lock the analysis queue and the player's
 * clip path; where both are held, the create worker's is taken first. Analyses run on a second
 * worker with a producer taken from the same cache. Initialize comes before requests, and
 * Terminate joins the workers before it empties the map.
 */
#include "mezzanine/mediabin/MediaBin.h"

#include <cwctype>
#include <filesystem>
#include <system_error>
#include <thread>

#include "KWBFoundation/PathUtils.h"
#include "KWBMessaging/Station.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/CtrlClock.h"
#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/ProducerController.h"
#include "com/Result.h"
#include "mediafiles/iconcache/IIconCache.h"
#include "mediafiles/iconcache/IconDVRetriever.h"
#include "mediafiles/iconcache/IconM2TRetriever.h"
#include "mezzanine/mediabin/GetMediaInfoAsyncTask.h"
#include "mezzanine/mediabin/WriteMetaDataAsyncTask.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

namespace {

using Lock = KWB::CriticalSection::Lock;

// The error_code overload makes a failed query count as "not there" instead of throwing.
bool ExistsOnDisk(const std::u16string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), error);
}

}  // namespace

MediaBin::MediaBin() {
  // The player's clip is analysed once the player lets it go: until then its
  // analysis waits in the queue and the worker sleeps.
  analyzeWorker.parked = [this](const AnalyzeFileTask& task) {
    // The worker calls this under analyzeWorker.lock, which also guards playerClipPath_. With no
    // player clip nothing is parked.
    return !playerClipPath_.empty() && task.path == playerClipPath_;
  };
}

// This also covers a bin that was never initialized: Terminate checks its pointers for null and
// Join skips a thread that was not started.
MediaBin::~MediaBin() {
  // Terminate has run; what a run without it left is let go here.
  if (!terminated_) Terminate();
}

void MediaBin::Initialize(qd::ctrl::Controller* controller, qd::property::IPropertySet* analysisSettings,
                          qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener* audioListener,
                          qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener* videoListener,
                          qd::ctrl::RecorderListener* recorderListener) {
  terminated_ = false;
  // The new controller is referenced before the old one is released, so passing the same one again
  // cannot drop its last reference in between.
  if (controller != nullptr) controller->AddRef();
  if (controller_ != nullptr) controller_->Release();
  controller_ = controller;

  station_ = KWB::StationRegistry::RegisterUniqueStation();
  qd::ctrl::FileProducerCB::SetMediaBinStation(station_);

  supportedExtensions_ = {u".avi", u".mov", u".mxf", u".mts", u".m2t", u".mpg", u".mpeg", u".mp4"};

  iconCache_ = qd::iconCache::CreateIconCache();
  if (iconCache_ != nullptr) {
    qd::iconCache::IIconCacheRetriever* dv = new qd::iconCache::IconDVRetriever();
    iconCache_->AddRetriever(dv);
    dv->Release();
    qd::iconCache::IIconCacheRetriever* m2t = new qd::iconCache::IconM2TRetriever();
    iconCache_->AddRetriever(m2t);
    m2t->Release();
    iconCache_->SetIconSize(32, 24, 4.0f / 3.0f);
  }

  // Each Start assigns a std::thread, which must not be joinable at that moment, so a Terminate
  // has to come between two calls of Initialize.
  createWorker.Start();
  thumbnailWorker.Start();
  analyzeWorker.Start();

  qd::ctrl::CallBackDelayer* delayer = controller_ != nullptr ? controller_->GetDelayer() : nullptr;
  // AnalyzeFile copies the analyzer pointers into its tasks, so analyses are to be queued only
  // after this. Terminate nulls both, and a later Initialize then builds them anew with its own
  // listeners.
  if (videoAnalyzer_ == nullptr) {
    videoAnalyzer_ = new qd::ctrl::VideoStreamAnalyzer(delayer);
    videoAnalyzer_->AddAnalysisRequest(kVideoAnalysisMask);
    videoAnalyzer_->SetPropertySet(analysisSettings);
    if (videoListener != nullptr) videoAnalyzer_->AddListener(videoListener);
  }
  if (audioAnalyzer_ == nullptr) {
    audioAnalyzer_ = new qd::ctrl::AudioStreamAnalyzer(delayer);
    audioAnalyzer_->AddAnalysisRequest(kAudioAnalysisMask);
    audioAnalyzer_->SetPropertySet(analysisSettings);
    if (audioListener != nullptr) audioAnalyzer_->AddListener(audioListener);
  }
  recorderListener_ = recorderListener;
}

void MediaBin::Terminate() {
  if (iconCache_ != nullptr) {
    iconCache_->ClearPending();
    iconCache_->Release();
    iconCache_ = nullptr;
  }
  // All three workers are told to stop before the first join, so they wind down side by side. Stop
  // lets go the waiters of queued tasks; a task already running is finished, because the worker
  // joins it before it sees the flag.
  createWorker.Stop();
  thumbnailWorker.Stop();
  analyzeWorker.Stop();
  createWorker.Join();
  thumbnailWorker.Join();
  analyzeWorker.Join();
  {
    Lock hold(createWorker.lock);
    // With the workers joined, no task of theirs can add an importer while the map is emptied.
    while (!importers_.empty()) {
      auto first = importers_.begin();
      qd::ctrl::ControllerItem* importer = first->second;
      importers_.erase(first);
      ReleaseImporter(importer);
    }
  }
  if (videoAnalyzer_ != nullptr) videoAnalyzer_->Release();
  if (audioAnalyzer_ != nullptr) audioAnalyzer_->Release();
  videoAnalyzer_ = nullptr;
  audioAnalyzer_ = nullptr;
  if (!station_.empty()) KWB::StationRegistry::DisposeStation(station_);
  // The station is withdrawn only if it is still this bin's; the comparison needs station_ and so
  // comes before it is cleared.
  if (qd::ctrl::FileProducerCB::GetMediaBinStation() == station_)
    qd::ctrl::FileProducerCB::SetMediaBinStation(KWB::ImmutableString());
  station_ = KWB::ImmutableString();
  if (controller_ != nullptr) controller_->Release();
  controller_ = nullptr;
  terminated_ = true;
}

// ---- importers ----

qd::ctrl::FileProducerCB* MediaBin::FileProducerOf(qd::ctrl::ControllerItem* importer) {
  // Gives null for a null importer and for one whose producer is of another kind, so callers need
  // one check only.
  return importer != nullptr ? dynamic_cast<qd::ctrl::FileProducerCB*>(importer->GetProducer()) : nullptr;
}

// Waits for a running creation, looks in the cache, and otherwise requests the importer and looks
// again. Null means the file is missing, failed, was cancelled or the bin is stopping. Do not call
// it with createWorker.lock held or from a create task: the worker needs that lock, and its own
// end, to settle the request. On a cache hit startConforming has no effect.
qd::ctrl::ControllerItem* MediaBin::GetImporter(const std::u16string& path, bool front,
                                                bool startConforming) {
  createWorker.IsCurrent(path, true);
  {
    Lock hold(createWorker.lock);
    if (qd::ctrl::ControllerItem* found = FindImporter(path)) {
      // The reference is taken under the lock; otherwise an eviction or ReleaseFile on another
      // thread could free the importer between lookup and use.
      found->AddRef();
      return found;
    }
  }
  // The event lives on this stack and the queued task holds its address, so the wait must not give
  // up early.
  kelvra::Event done(false);
  RequestImporter(path, front, &done, startConforming);
  done.Wait(kelvra::Event::kInfinite);
  // The worker may have taken up this file between the look above and the
  // request, which then let us go at once: its creation is waited for too.
  createWorker.IsCurrent(path, true);
  Lock hold(createWorker.lock);
  qd::ctrl::ControllerItem* found = FindImporter(path);
  if (found != nullptr) found->AddRef();
  return found;
}

// Settles `done` at once when there is nothing to queue, otherwise hands it to the task's waiters.
// One path has at most one queued task: with A, B, C waiting, a front request for C gives C, A, B,
// while a plain one leaves the order and just adds its waiter.
void MediaBin::RequestImporter(const std::u16string& path, bool front, kelvra::Event* done,
                               bool startConforming) {
  // A missing file is not marked failed, so it can be requested again once it exists.
  if (!ExistsOnDisk(path) || IsFailed(path)) {
    if (done != nullptr) done->Set();
    return;
  }
  bool conform = false;
  {
    Lock hold(createWorker.lock);
    // After Terminate nobody would work on a request: its waiter is let go.
    if (createWorker.stopRequested || terminated_) {
      if (done != nullptr) done->Set();
      return;
    }
    // A file being made right now is let go as well; GetImporter waits for that creation itself
    // afterwards.
    if (createWorker.currentPath == path || importers_.count(path) != 0) {
      if (done != nullptr) done->Set();
      conform = true;
    } else {
      CreateImporterTask task;
      task.path = path;
      task.startConforming = startConforming;
      auto queued = createWorker.queue.begin();
      while (queued != createWorker.queue.end() && queued->path != path) ++queued;
      const bool found = queued != createWorker.queue.end();
      if (front) {
        if (found) {
          // The new task replaces the queued one, so it must inherit the waiters, or their threads
          // would never wake.
          task.waiters = std::move(queued->waiters);
          createWorker.queue.erase(queued);
        }
        if (done != nullptr) task.waiters.push_back(done);
        createWorker.queue.push_front(std::move(task));
      } else if (!found) {
        if (done != nullptr) task.waiters.push_back(done);
        createWorker.queue.push_back(std::move(task));
      } else if (done != nullptr) {
        queued->waiters.push_back(done);
      }
      // The worker resets this event under the same lock before it scans the queue, so the wake-up
      // cannot be lost.
      createWorker.wakeEvent.Set();
    }
  }
  // Done outside the lock. If the importer is not cached yet, StartConforming finds no producer
  // and returns.
  if (conform) StartConforming(path);
}

// Returns a pointer without a reference: hold createWorker.lock around the call for as long as the
// result is used. Callers do, so the lock has to be re-entrant.
qd::ctrl::ControllerItem* MediaBin::FindImporter(const std::u16string& path) {
  Lock hold(createWorker.lock);
  auto found = importers_.find(path);
  return found != importers_.end() ? found->second : nullptr;
}

bool MediaBin::HasImporter(const std::u16string& path) { return FindImporter(path) != nullptr; }

std::size_t MediaBin::CachedCount() {
  Lock hold(createWorker.lock);
  return importers_.size();
}

// No reference is added here: the map takes over the caller's, and ReleaseImporter gives it up
// later.
void MediaBin::AddToCache(const std::u16string& path, qd::ctrl::ControllerItem* importer) {
  Lock hold(createWorker.lock);
  // This wakes threads waiting in IsCurrent, but they need the lock held here to look in the map,
  // so they find the importer already inserted.
  createWorker.ClearCurrentPath();
  if (importers_.size() >= kImporterCacheLimit) {
    // The least recently used importer goes, but never the player's clip or
    // the file being analysed: with only those left the cache grows.
    std::u16string player;
    std::u16string analysed;
    {
      Lock analysis(analyzeWorker.lock);
      player = playerClipPath_;
      analysed = analyzeWorker.currentPath;
    }
    auto candidate = importers_.end();
    // Starting from the present makes every earlier use count as older. With the clock at 900 and
    // last uses 500, 300 and 400, oldest goes 900, 500, 300 and the second importer is evicted.
    std::int64_t oldest = qd::ctrl::GetClockTicks();
    for (auto it = importers_.begin(); it != importers_.end(); ++it) {
      if ((!player.empty() && it->first == player) || (!analysed.empty() && it->first == analysed)) continue;
      // The first unprotected entry is the fallback, so something can go even if no producer
      // reports an older use.
      if (candidate == importers_.end()) candidate = it;
      qd::ctrl::FileProducerCB* producer = FileProducerOf(it->second);
      if (producer != nullptr && producer->GetLastUseTime() < oldest) {
        oldest = producer->GetLastUseTime();
        candidate = it;
      }
    }
    if (candidate != importers_.end()) {
      qd::ctrl::ControllerItem* evicted = candidate->second;
      importers_.erase(candidate);
      ReleaseImporter(evicted);
    }
  }
  auto existing = importers_.find(path);
  if (existing != importers_.end()) {
    // A second importer for the same path replaces the first, whose reference would otherwise
    // leak.
    ReleaseImporter(existing->second);
    existing->second = importer;
  } else {
    importers_.emplace(path, importer);
  }
}

// The mark makes later requests return at once, until ReleaseFile erases it. It is set under the
// same lock that clears the path, so a woken waiter sees it.
void MediaBin::MarkFailed(const std::u16string& path) {
  Lock hold(createWorker.lock);
  createWorker.ClearCurrentPath();
  failedPaths_.insert(path);
}

bool MediaBin::IsFailed(const std::u16string& path) {
  Lock hold(createWorker.lock);
  return failedPaths_.count(path) != 0;
}

// Takes an importer apart in order: wait for the seek thread, stop, unprepare, detach from the
// buffer pool and controller, release. Callers hold createWorker.lock, so the seek wait must not
// depend on a thread that needs that lock.
void MediaBin::ReleaseImporter(qd::ctrl::ControllerItem* importer) {
  std::function<void(std::uint32_t)> wait;
  {
    Lock hold(hooksLock_);
    // The hook is copied so that it runs without hooksLock_, which would block its setters for the
    // whole wait.
    wait = seekThreadWait_;
  }
  if (wait) wait(kSeekThreadWaitMilliseconds);
  qd::ctrl::FileProducerCB* producer = FileProducerOf(importer);
  if (producer != nullptr) producer->Stop();
  // Unprepare is called only to balance a Prepare that succeeded; negative results are failures.
  if (importer->GetPrepareCount() > 0 && importer->GetPrepareResult() >= 0) importer->Unprepare();
  if (producer != nullptr) {
    if (qd::ctrl::BufferManager* pool = producer->Manager()) pool->DetachClient(producer);
    producer->SetController(nullptr);
  }
  importer->Release();
}

void MediaBin::CancelImporterRequest(const std::u16string& path) {
  Lock hold(createWorker.lock);
  // The worker runs a copy of currentTask, so the flag is set on the worker's record and not on
  // the running object.
  if (createWorker.currentPath == path) createWorker.currentTask.cancelled = true;
  createWorker.Remove(path);
}

void MediaBin::ReleaseFile(const std::u16string& path) {
  // The creation is cancelled first, so that one still under way does not put the file back into
  // the cache.
  CancelImporterRequest(path);
  {
    Lock hold(createWorker.lock);
    failedPaths_.erase(path);
    auto found = importers_.find(path);
    if (found != importers_.end()) {
      qd::ctrl::ControllerItem* importer = found->second;
      importers_.erase(found);
      ReleaseImporter(importer);
    }
  }
  Lock hold(analyzeWorker.lock);
  // ResumeAnalysis queues the file named in this record again; an empty path keeps it from
  // reviving a released file.
  if (analyzeWorker.currentTask.path == path) analyzeWorker.currentTask.path.clear();
}

void MediaBin::CancelPathTasks(const std::u16string& path) {
  CancelImporterRequest(path);
  // Remove takes out one task per call, and AnalyzeFile may have queued the same file several
  // times.
  while (analyzeWorker.Remove(path)) {
  }
}

std::int32_t MediaBin::GetImporterStatus(const std::u16string& path) {
  // Held to the end, because the producer is used without a reference of its own.
  Lock hold(createWorker.lock);
  qd::ctrl::FileProducerCB* producer = FileProducerOf(FindImporter(path));
  return producer != nullptr ? producer->GetImporterStatus() : -1;
}

void MediaBin::StartConforming(const std::u16string& path) {
  qd::ctrl::FileProducerCB* producer = nullptr;
  {
    Lock hold(createWorker.lock);
    producer = FileProducerOf(FindImporter(path));
    // The extra reference keeps the producer alive after the lock is dropped, so conforming starts
    // without holding up the create worker.
    if (producer != nullptr) producer->AddRef();
  }
  if (producer == nullptr) return;
  producer->StartAudioConform();
  producer->Release();
}

// ---- questions about files ----

bool MediaBin::IsSupportedExtension(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string extension = KWB::PathUtils::GetExtensionPart(path);
  // The set holds lower-case extensions with their dot, so ".MXF" has to become ".mxf" to match.
  for (char16_t& c : extension) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  if (extension.empty()) return false;
  return supportedExtensions_.count(extension) != 0;
}

std::vector<std::u16string> MediaBin::GetSupportedExtensions() {
  return std::vector<std::u16string>(supportedExtensions_.begin(), supportedExtensions_.end());
}

// The checks that need no importer come first; after them the call may block on a creation queued
// at the head.
bool MediaBin::IsPlayableFile(const std::u16string& path) {
  if (!IsSupportedExtension(path) || IsFailed(path)) return false;
  qd::ctrl::ControllerItem* importer = GetImporter(path, true, true);
  if (importer == nullptr) return false;
  qd::ctrl::FileProducerCB* producer = FileProducerOf(importer);
  const bool playable = producer != nullptr &&
                        qd::ctrl::FileProducerCB::IsUsable(producer->GetImporterStatus()) &&
                        producer->IsFileOpened();
  importer->Release();
  return playable;
}

std::int32_t MediaBin::GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) {
  if (info == nullptr) return com::E_POINTER;
  // Shared with ReadMetaData: one such query runs at a time, and the lock stays held while an
  // importer is being made.
  Lock hold(infoLock_);
  *info = qd::ctrl::MediaInfo{};
  std::int32_t result = com::E_FAIL;
  if (IsFailed(path)) return result;
  qd::ctrl::ControllerItem* importer = GetImporter(path, true, false);
  if (importer == nullptr) return result;
  qd::ctrl::FileProducerCB* producer = FileProducerOf(importer);
  if (producer != nullptr && qd::ctrl::FileProducerCB::IsUsable(producer->GetImporterStatus()))
    result = producer->GetMediaInfo(info);
  importer->Release();
  return result;
}

std::int32_t MediaBin::GetMediaInfoAsync(const std::u16string& path) {
  if (IsFailed(path) || !ExistsOnDisk(path)) return com::E_FAIL;
  // The thread owns its copy of the path, so the caller's string may go away. The returned 0 says
  // only that the thread was started.
  std::thread([task = GetMediaInfoAsyncTask{path}]() mutable { task.Run(); }).detach();
  return 0;
}

std::int32_t MediaBin::ReadMetaData(const std::u16string& path, std::vector<std::uint8_t>* metadata) {
  Lock hold(infoLock_);
  if (IsFailed(path)) return com::E_FAIL;
  qd::ctrl::ControllerItem* importer = GetImporter(path, true, true);
  if (importer == nullptr) return com::E_FAIL;
  qd::ctrl::FileProducerCB* producer = FileProducerOf(importer);
  const std::int32_t result = producer != nullptr ? producer->GetMetaData(metadata) : com::E_FAIL;
  importer->Release();
  return result;
}

std::int32_t MediaBin::WriteMetaDataAsync(const std::u16string& path,
                                          const std::vector<std::uint8_t>& metadata) {
  if (IsFailed(path)) return com::E_FAIL;
  std::thread([task = WriteMetaDataAsyncTask{path, metadata}]() mutable { task.Run(); }).detach();
  return 0;
}

void MediaBin::SetThumbnailSize(std::uint32_t width, std::uint32_t height, float aspect) {
  thumbnailWidth_ = width;
  thumbnailHeight_ = height;
  if (iconCache_ != nullptr) iconCache_->SetIconSize(width, height, aspect);
}

std::int32_t MediaBin::GetThumbnail(qd::iconCache::IIconCacheSink* sink, qd::iconCache::IIconCacheIcon** icon,
                                    const std::u16string& path) {
  if (iconCache_ == nullptr || icon == nullptr) return com::E_FAIL;
  *icon = nullptr;
  // The framework's conversion keeps at most 1023 units of a path.
  const std::u16string kept = path.substr(0, 1023);
  // A success code without an icon is treated as a failure too.
  if (iconCache_->GetIcon(kept.c_str(), icon) < 0 || *icon == nullptr) return com::E_FAIL;
  (*icon)->AddSink(sink);
  return (*icon)->GetBitmap(sink, false);
}

// ---- analysis ----

std::uint32_t MediaBin::RegisterClipContext(void* clip) {
  // The same clip keeps its number: registering A, B, A gives 1, 2, 1. Numbering starts at 1, and
  // entries are not removed, so a context still resolves after its analysis has ended. The clip
  // pointer is stored, not owned.
  Lock hold(contextLock_);
  for (const auto& [context, record] : contexts_)
    if (record == clip) return context;
  const std::uint32_t context = nextContext_++;
  contexts_.emplace(context, clip);
  return context;
}

void* MediaBin::GetClipOfContext(std::uint32_t context) {
  Lock hold(contextLock_);
  auto found = contexts_.find(context);
  return found != contexts_.end() ? found->second : nullptr;
}

// Returns 0 whether or not a task was queued; without an importer or file producer, or once the
// worker is stopping, the request is dropped.
std::int32_t MediaBin::AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip) {
  AnalyzeFileTask task;
  task.path = path;
  task.startTime = start;
  task.clipRecord = clip;
  task.clip = RegisterClipContext(clip);
  task.recorderListener = recorderListener_;
  task.videoAnalyzer = videoAnalyzer_;
  task.audioAnalyzer = audioAnalyzer_;
  qd::ctrl::ControllerItem* importer = GetImporter(path, true, true);
  if (importer == nullptr) return 0;
  qd::ctrl::FileProducerCB* producer = FileProducerOf(importer);
  if (producer != nullptr) {
    // Taken before the importer is released below, since the task uses the producer later on the
    // worker.
    producer->AddRef();
    task.SetProducer(producer);
  }
  importer->Release();
  if (producer == nullptr) return 0;
  Lock hold(analyzeWorker.lock);
  if (analyzeWorker.stopRequested) return 0;
  analyzeWorker.queue.push_back(task);
  analyzeWorker.wakeEvent.Set();
  return 0;
}

std::int32_t MediaBin::StopAnalysis(const std::u16string& path, bool) {
  bool current;
  {
    Lock hold(analyzeWorker.lock);
    // Only noted under the lock: GetImporter below may block on the create worker, which must not
    // happen with the analysis lock held.
    current = !path.empty() && analyzeWorker.currentPath == path;
  }
  if (current) {
    qd::ctrl::ControllerItem* importer = GetImporter(path, true, true);
    if (qd::ctrl::FileProducerCB* producer = FileProducerOf(importer)) producer->Stop();
    if (importer != nullptr) importer->Release();
  }
  // Drops the first queued analysis of this path, if there is one.
  analyzeWorker.Remove(path);
  return 0;
}

void MediaBin::PauseAnalysis() {
  std::u16string current;
  {
    Lock hold(analyzeWorker.lock);
    // Set before the running analysis is stopped, so the worker does not go on to the next queued
    // file.
    analyzeWorker.paused = true;
    current = analyzeWorker.currentPath;
  }
  if (!current.empty()) StopAnalysis(current);
  analyzeWorker.wakeEvent.Reset();
}

// The worker keeps the record of its last task after the run, so that file is queued again from
// its original start time, behind the tasks already waiting.
void MediaBin::ResumeAnalysis() {
  std::u16string path;
  std::int64_t start = 0;
  void* clip = nullptr;
  {
    Lock hold(analyzeWorker.lock);
    analyzeWorker.paused = false;
    path = analyzeWorker.currentTask.path;
    start = analyzeWorker.currentTask.startTime;
    clip = analyzeWorker.currentTask.clipRecord;
  }
  if (!path.empty()) {
    AnalyzeFile(path, start, clip);
  } else {
    // With nothing to queue again, the worker still has to be woken for tasks that arrived during
    // the pause.
    analyzeWorker.wakeEvent.Set();
  }
}

void MediaBin::SetPlayerClipPath(const std::u16string& path) {
  {
    Lock hold(analyzeWorker.lock);
    playerClipPath_ = path;
  }
  // Makes the worker scan its queue again, because an analysis parked for the previous clip may
  // now run.
  analyzeWorker.wakeEvent.Set();
}

std::u16string MediaBin::GetPlayerClipPath() {
  Lock hold(analyzeWorker.lock);
  return playerClipPath_;
}

void MediaBin::SetAnalysisNotice(AnalysisNotice notice) {
  Lock hold(hooksLock_);
  notice_ = std::move(notice);
}

void MediaBin::PostAnalysisNotice(void* clip, std::int32_t status) {
  AnalysisNotice notice;
  {
    Lock hold(hooksLock_);
    // Copied so that the notice runs without the lock and may itself take its time or set another
    // notice.
    notice = notice_;
  }
  if (notice) notice(clip, status);
}

// An empty function turns the wait off; ReleaseImporter tests for it.
void MediaBin::SetSeekThreadWait(std::function<void(std::uint32_t)> wait) {
  Lock hold(hooksLock_);
  seekThreadWait_ = std::move(wait);
}

}  // namespace kelvra::mezzanine
