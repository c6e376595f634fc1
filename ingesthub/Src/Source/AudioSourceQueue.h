#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "Audio/IAudioSourceQueue.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "ManualResetEvent.h"

namespace QV {

class AudioSourceImpl;

// The background work of the audio sources (conforming, importing,
// rendering), one source at a time: each queued source is one request,
// and each request one job on the media layer's deferred media processing
// executor, which runs the source's steps until it is done. A pause gate
// holds the next step; shutting down cancels what waits and opens the gate
// for the step that runs, so that it can see the flag and end.
//
// Threads: AddSource, RemoveSource and PromoteSource come from any thread
// and only touch the waiting list under the queue lock; the steps run on the
// executor's job; Shutdown blocks its caller until the running step ends.
class INGESTHUB_API AudioSourceQueue final : public IAudioSourceQueue {
 public:
  // The process's queue, made on first need; the last release destroys it.
  static KWB::InterfaceRef<AudioSourceQueue> Instance();
  AudioSourceQueue();
  ~AudioSourceQueue() override;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  void Pause(bool pause) override;
  void PostConformationInitStarted() override;
  void PostConformationInitEnded() override;
  bool SetConformationPaused(bool paused) override;
  void Shutdown(bool final) override;

  // Queues the source (at the front or the back) and posts its job: false,
  // and nothing changes, when it is waiting or running already.
  bool AddSource(AudioSourceImpl* source, bool atFront);
  // Takes a waiting source out; a running one is not touched.
  void RemoveSource(AudioSourceImpl* source);
  // Moves a waiting source to the front.
  void PromoteSource(AudioSourceImpl* source);

  static bool IsConformationPaused();
  std::size_t WaitingCount();
  bool IsRunning(AudioSourceImpl* source);

 private:
  using Request = KWB::InterfaceRef<AudioSourceImpl>;

  void ProcessNext();
  void Run(const Request& request);

  KWB::CriticalSection lock_;
  std::deque<Request> waiting_;
  Request current_;
  ManualResetEvent runGate_{true};
  ManualResetEvent idle_{true};
  std::atomic<std::int32_t> shuttingDown_{0};
};

}  // namespace QV
