/*
 * Pauses and resumes background work across the program with one call, and tells registered
 * callbacks of each change. PauseWorkerThreads keeps the last state under the pause lock and
 * passes it on to the audio source queue, the shared work queues, the render and media queues, the
 * importer and then the callbacks. Registration takes the same lock, so a callback and the stored
 * state cannot drift apart. A separate singleton holds the player list that the stop calls go to.
 */
#include "WorkerPause.h"

#include <utility>
#include <vector>

#include "Audio/IAudioSourceQueue.h"
#include "Importer/ImporterDeferredProcessing.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "QVFoundation/DeferredMediaProcessingQueue.h"

namespace QV {
namespace {

struct PauseCallback {
  std::function<void(bool)> call;
  yulcore::utility::Guid id;
};

// A function-local static is built on first use, so code that runs during static initialisation
// elsewhere can already take the lock.
KWB::CriticalSection& PauseLock() {
  static KWB::CriticalSection lock;
  return lock;
}
// Both under the pause lock.
bool paused = false;
std::vector<PauseCallback>& Callbacks() {
  static std::vector<PauseCallback> callbacks;
  return callbacks;
}

KWB::InterfaceRef<IAudioSourceQueue> AudioSourceQueue() {
  const auto id = com::GUID::FromString(kAudioSourceQueueClassID);
  if (!id) return {};
  KWB::InterfaceRef<KWB::KWBUnknown> made = KWB::CreateClassInstanceRef(*id);
  if (!made) return {};
  void* answer = nullptr;
  if (made->QueryInterface(kIID_IAudioSourceQueue, &answer) != 0 || answer == nullptr) return {};
  return KWB::InterfaceRef<IAudioSourceQueue>::Adopt(static_cast<IAudioSourceQueue*>(answer));
}

void PauseOrResume(const KWB::InterfaceRef<KWB::ThreadedWorkQueue>& queue, bool pause) {
  if (!queue) return;
  if (pause) {
    queue->Pause();
  } else {
    queue->Resume();
  }
}

void PauseOrResume(const yulcore::threads::AsyncThreadedExecutorPtr& executor, bool pause) {
  if (!executor) return;
  if (pause) {
    executor->Pause();
  } else {
    executor->Resume();
  }
}

KWB::InterfaceRef<IQuietablePlayerList> playerList;

}  // namespace

void PauseWorkerThreads(bool pause) {
  KWB::CriticalSection::Lock hold(PauseLock(), "QV::PauseWorkerThreads");
  paused = pause;
  KWB::InterfaceRef<IAudioSourceQueue> queue = AudioSourceQueue();
  queue->Pause(pause);
  auto& shared = KWB::SharedThreadedWorkQueue::Instance();
  for (int priority = 0; priority <= 2; ++priority) PauseOrResume(shared.Retrieve(priority), pause);
  for (int priority = 0; priority <= 2; ++priority)
    PauseOrResume(shared.RetrieveSingleThreaded(priority), pause);
  PauseOrResume(sLowPriorityRenderQueue, pause);
  PauseOrResume(sDeferredMediaProcessingQueue, pause);
  ImporterDeferredProcessing::Pause(pause);
  // Callbacks run last, in order of registration and with the pause lock still held, so a slow one
  // holds up registering and unregistering.
  for (const PauseCallback& callback : Callbacks()) callback.call(pause);
}

yulcore::utility::Guid RegisterPauseCallback(std::function<void(bool pause)> callback) {
  KWB::CriticalSection::Lock hold(PauseLock(), "QV::RegisterPauseCallback");
  const yulcore::utility::Guid id = yulcore::utility::Guid::CreateUnique();
  Callbacks().push_back({std::move(callback), id});
  // The new callback hears the current state at once, so one registered during a pause starts out
  // paused.
  Callbacks().back().call(paused);
  return id;
}

// Returns false for an unknown id. Since callbacks run under the lock, no call from another thread
// is still in progress when this returns.
bool UnregisterPauseCallback(const yulcore::utility::Guid& id) {
  KWB::CriticalSection::Lock hold(PauseLock(), "QV::UnregisterPauseCallback");
  auto& callbacks = Callbacks();
  for (auto it = callbacks.begin(); it != callbacks.end(); ++it) {
    if (it->id == id) {
      callbacks.erase(it);
      return true;
    }
  }
  return false;
}

void SetQuietablePlayerListSingleton(const KWB::InterfaceRef<IQuietablePlayerList>& list) {
  playerList = list;
}

KWB::InterfaceRef<IQuietablePlayerList> GetQuietablePlayerListSingleton() { return playerList; }

void StopAllPlayers() { playerList->StopAllPlayers(); }

void NotifyAllPlayersDisplayHasChanged() { playerList->StopAllPlayers(); }

}  // namespace QV
