/*
 * Runs one clip's import analysis to its end on the calling thread, or queues a copy of the task
 * while the player holds the clip. Run() starts the producer and blocks on doneEvent, while
 * OnImportAnalysisStatus() records each status, posts the start notice and wakes Run() on status 2
 * or 3. Run() then gives up the producer and posts the closing notice.
 */
#include "mezzanine/mediabin/AnalyzeFileTask.h"

#include "capture/ctrl/FileProducerCB.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/medialayer/MediaLayerHost.h"

namespace kelvra::mezzanine {

// The field initialisers have already made producer null, so the assignment finds no old reference
// to release.
AnalyzeFileTask::AnalyzeFileTask(const AnalyzeFileTask& other)
    : qd::ctrl::ImportAnalysisStatusListener(), BaseTask(other) {
  *this = other;
}

AnalyzeFileTask& AnalyzeFileTask::operator=(const AnalyzeFileTask& other) {
  if (this == &other) return *this;
  BaseTask::operator=(other);
  // The new reference is taken before the old one is dropped, so a producer that both tasks share
  // can't reach zero in between.
  if (other.producer != nullptr) other.producer->AddRef();
  if (producer != nullptr) producer->Release();
  producer = other.producer;
  clip = other.clip;
  clipRecord = other.clipRecord;
  startTime = other.startTime;
  recorderListener = other.recorderListener;
  videoAnalyzer = other.videoAnalyzer;
  audioAnalyzer = other.audioAnalyzer;
  status = other.status;
  return *this;
}

AnalyzeFileTask::~AnalyzeFileTask() {
  if (producer != nullptr) producer->Release();
}

void AnalyzeFileTask::SetProducer(qd::ctrl::FileProducerCB* made) {
  if (producer != nullptr) producer->Release();
  producer = made;
}

void AnalyzeFileTask::Run() {
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  {
    // One hold covers both the comparison and the push, so the queue can't change between them for
    // others using this lock.
    KWB::CriticalSection::Lock hold(bin->analyzeWorker.lock);
    if (bin->GetPlayerClipPath() == path) {
      // The player took the clip meanwhile: the task waits in the queue
      // until the player lets it go.
      bin->analyzeWorker.queue.push_back(*this);
      return;
    }
  }
  doneEvent.Reset();
  if (audioAnalyzer != nullptr) audioAnalyzer->SetDefectTag(clip);
  if (videoAnalyzer != nullptr) videoAnalyzer->SetSourceId(clip);
  if (producer != nullptr) {
    bin->analyzeWorker.SetCurrentPath(path);
    producer->StartImportAnalysis(clip, this, recorderListener, startTime, 0, 0, audioAnalyzer,
                                  videoAnalyzer);
    doneEvent.Wait(kelvra::Event::kInfinite);
    producer->Release();
    producer = nullptr;
    bin->analyzeWorker.ClearCurrentPath();
    bin->PostAnalysisNotice(clipRecord, status);
  }
  MediaLayerHost::Get().MediaManagerCall(nullptr);
}

void AnalyzeFileTask::OnImportAnalysisStatus(std::uint32_t, std::int32_t reported, std::int64_t) {
  // Stored before the event is set, because Run() posts this value once it wakes.
  status = reported;
  if (reported == 0) {
    KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
    bin->PostAnalysisNotice(clipRecord, 0);
  } else if (reported == 2 || reported == 3) {
    doneEvent.Set();
  }
}

}  // namespace kelvra::mezzanine
