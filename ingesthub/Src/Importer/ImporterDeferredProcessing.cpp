/*
 * Runs a plug-in's deferred work on a queue, for a separate processing copy of the importer. The
 * first request on an ordinary importer creates that copy; later ones post work that reaches the
 * copy through a weak reference. ProcessDeferred then calls the plug-in until it has no more to
 * do, reports progress to the UI thread and, when asked, tells the notify station to refresh. Two
 * shared events and a shutdown flag let other threads pause the work or wait for its end.
 */
#include "Importer/ImporterDeferredProcessing.h"

#include <atomic>
#include <mutex>

#include "Importer/Importer.h"
#include "Importer/ImporterStreamRecords.h"
#include "Importer/IndexingMessages.h"
#include "ImporterInstanceLink.h"
#include "KWBMessaging/Station.h"
#include "ManualResetEvent.h"
#include "QVFoundation/DeferredMediaProcessingQueue.h"

namespace QV {
namespace {

struct Gates {
  std::atomic<std::int32_t> shutdown{0};
  ManualResetEvent notPaused;  // set while work may run
  ManualResetEvent idle;       // set while no request runs
  std::atomic<std::int32_t> atTheGate{0};
};

Gates& TheGates() {
  static Gates gates;
  return gates;
}

// Asks a live importer object for its importer base: the base and the
// object holding the reference the query added.
Importer* ImporterOf(const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  // On success the caller owns one extra reference and has to release it through the object, since
  // a plain pointer is returned.
  void* base = nullptr;
  if (!object || object->QueryInterface(kImporterImplementationID, &base) != 0 || base == nullptr)
    return nullptr;
  return static_cast<Importer*>(base);
}

KWB::WeakReference WeakReferenceOf(const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  void* face = nullptr;
  if (!object || object->QueryInterface(KWB::kIID_IWeakReferenceCapable, &face) != 0 || face == nullptr)
    return {};
  const auto capable =
      KWB::InterfaceRef<KWB::IWeakReferenceCapable>::Adopt(static_cast<KWB::IWeakReferenceCapable*>(face));
  return capable->GetWeakReference();
}

// One request: the importer that does the work, held weakly, and its file.
void RunRequest(const KWB::WeakReference& target, std::int32_t fileIndex) {
  Gates& gates = TheGates();
  // Reset before the shutdown flag is read: a request that still reads 0 has reset the event
  // before Shutdown comes to wait on it. The Idle object sets it again on every way out,
  // exceptions included.
  gates.idle.Reset();
  struct Idle {
    Gates& gates;
    ~Idle() { gates.idle.Set(); }
  } idle{gates};
  if (gates.shutdown.load() != 0) return;
  // The strong reference keeps the importer alive while it works. If the importer has gone
  // meanwhile, the request ends without doing anything.
  const KWB::InterfaceRef<KWB::KWBUnknown> object = target.Lock();
  Importer* importer = ImporterOf(object);
  if (importer == nullptr) return;
  importer->ProcessDeferred(fileIndex);
  object->Release();  // the query's reference
}

}  // namespace

namespace ImporterDeferredProcessing {

void Startup() {
  TheGates().notPaused.Set();
  // Idle starts out set, so a Shutdown that finds no request running does not wait.
  TheGates().idle.Set();
}

void Pause(bool pause) {
  if (pause)
    TheGates().notPaused.Reset();
  else
    TheGates().notPaused.Set();
}

void Shutdown() {
  Gates& gates = TheGates();
  // The flag goes up before the gate opens, so a request released from its pause sees it right
  // after its next plug-in call. Without opening the gate, a paused request would never become
  // idle and the wait below would not end.
  gates.shutdown.store(1);
  gates.notPaused.Set();
  gates.idle.Wait();
}

bool IsShutdown() { return TheGates().shutdown.load() != 0; }

void BlockWhilePaused() {
  Gates& gates = TheGates();
  ++gates.atTheGate;
  gates.notPaused.Wait();
  --gates.atTheGate;
}

bool WorkAtTheGateForTesting() { return TheGates().atTheGate.load() > 0; }

void ResetForTesting() {
  Gates& gates = TheGates();
  gates.shutdown.store(0);
  gates.notPaused.Reset();
  gates.idle.Reset();
}

}  // namespace ImporterDeferredProcessing

KWB::InterfaceRef<KWB::KWBUnknown> Importer::GetProcessingCopy() const {
  KWB::CriticalSection::Lock hold(processingLock_);
  return processingCopy_;
}

void Importer::RequestDeferred(std::int32_t fileIndex) {
  KWB::WeakReference target;
  {
    std::unique_lock<KWB::CriticalSection> hold(processingLock_);
    if (isProcessingCopy_) {
      target = self_;
    } else if (!processingCopy_) {
      // An importer that has a station to notify makes no copy of its own.
      if (!notifyStation_.empty()) return;
      // The lock is not held while the copy is made, so another thread may store its copy first.
      // The test after relocking keeps that one, and the copy made here is let go.
      hold.unlock();
      // The copy opens the media itself; its plug-in instance then asks for
      // the work, which the copy schedules for itself.
      KWB::InterfaceRef<KWB::KWBUnknown> copy = CreateProcessingCopy();
      if (Importer* importer = ImporterOf(copy)) {
        importer->SetNotifyStation(GetStationName());
        copy->Release();  // the query's reference
      }
      hold.lock();
      if (!processingCopy_) processingCopy_ = std::move(copy);
      return;
    } else {
      target = WeakReferenceOf(processingCopy_);
    }
  }
  sDeferredMediaProcessingQueue->Post([target, fileIndex] { RunRequest(target, fileIndex); }, 0);
}

std::int32_t Importer::ProcessDeferred(std::int32_t fileIndex) {
  const KWB::InterfaceRef<ImporterInstanceLink> first = GetInstance(0);
  const KWB::InterfaceRef<ImporterInstanceLink> instance = GetInstance(fileIndex);
  if (!first || !instance) throw KWB::NullInterfaceException();
  // The lock is that of instance 0, whichever file index is worked on, and it stays held through
  // the whole loop, pauses included.
  KWB::CriticalSection::Lock lock(first->GetLock());
  if (ImporterDeferredProcessing::IsShutdown()) return ImporterResult::kAborted;

  ImporterDeferredRecord record{};
  std::int32_t result = ImporterResult::kSuccessNothingDone;
  if (isProcessingCopy_) {
    const std::u16string path = first->GetFilePath();
    KWB::StationUtils::PostMessageToUIThread(kStation_ConformedAudio, IndexingStarted(path), false);
    indexingInProgress_ = true;
    do {
      ImporterDeferredProcessing::BlockWhilePaused();
      // A negative value marks that the plug-in reported no progress, so no progress message is
      // posted unless the call sets 0 or more. Unlike these two fields, refreshMedia is not reset
      // between calls.
      record.progress = -1.0f;
      record.moreToDo = 0;
      const UnquietScope period(*instance);
      record.privateData = instance->GetInstanceData();
      result = instance->CallSelector(static_cast<std::int32_t>(ImportSelector::DeferredProcessing),
                                      reinterpret_cast<std::intptr_t>(&record));
      if (record.progress >= 0.0f)
        KWB::StationUtils::PostMessageToUIThread(kStation_ConformedAudio,
                                                 IndexingProgress(path, record.progress), false);
      if (result < 0)
        KWB::StationUtils::PostMessageToUIThread(kStation_ConformedAudio, IndexingFailed(path, result),
                                                 false);
      // Shutdown replaces the result of the call just made, even a success.
      if (ImporterDeferredProcessing::IsShutdown()) result = ImporterResult::kAborted;
    } while (result >= 0 && record.moreToDo != 0);
    if (indexingInProgress_) {
      KWB::StationUtils::PostMessageToUIThread(kStation_ConformedAudio, IndexingFinished(path), false);
      indexingInProgress_ = false;
    }
  }
  if (result >= 0 && record.refreshMedia == 1)
    KWB::StationUtils::PostMessageToUIThread(notifyStation_, IndexingRefreshMessage(false), false);
  return result;
}

void Importer::HandleStationMessage(const KWB::Message& message) {
  if (message.GetMessageID() == IndexingRefreshMessage::ID()) {
    // Only a message that asks for it clears pending_. The refresh comes before the completion
    // notice, so whoever gets that notice finds the media already read again.
    if (static_cast<const IndexingRefreshMessage&>(message).clearPending) pending_.store(false);
    RefreshMedia();
    KWB::StationUtils::PostMessageToUIThread(kStation_ImporterProcessNotification,
                                             ImporterIndexingComplete(self_.Lock()), false);
  } else if (message.GetMessageID() == RefreshMediaMessage::ID()) {
    RefreshMedia();
  }
}

}  // namespace QV
