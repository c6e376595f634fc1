/*
 * Runs the sources' background steps one request at a time. AddSource puts a request on the
 * waiting list and posts one job; the job's ProcessNext takes the front request, makes it current_
 * and lets Run repeat its steps until one returns something other than 1. The waiting list and
 * current_ are guarded by lock_, while runGate_, idle_ and shuttingDown_ tie Pause and Shutdown to
 * the running job. Once Shutdown has set its flag, requests are cancelled instead of run until
 * Pause is called.
 */
#include "AudioSourceQueue.h"

#include <vector>

#include "AudioSourceImpl.h"
#include "AudioSourceMessages.h"
#include "KWBMessaging/Station.h"
#include "QVFoundation/DeferredMediaProcessingQueue.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Utilities/CountedSingleton.h"

namespace QV {

namespace {

using Singleton = ingesthub::CountedSingleton<AudioSourceQueue>;

// Belongs to the process rather than to a queue object, so it outlasts a queue that is destroyed
// and made again.
std::atomic<std::int32_t> sConformationPaused{0};

}  // namespace

const KWB::ImmutableString& ConformedAudioStation() {
  static const KWB::ImmutableString station("QV.Station.ConformedAudio");
  return station;
}

KWB::InterfaceRef<AudioSourceQueue> AudioSourceQueue::Instance() {
  return KWB::InterfaceRef<AudioSourceQueue>::Adopt(Singleton::Instance());
}

AudioSourceQueue::AudioSourceQueue() = default;
AudioSourceQueue::~AudioSourceQueue() = default;

std::int32_t AudioSourceQueue::AddRef() { return Singleton::AddRef(); }
std::int32_t AudioSourceQueue::Release() { return Singleton::Release(); }

std::int32_t AudioSourceQueue::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
  if (iid != kIID_IAudioSourceQueue && iid != kAudioSourceQueueClassGuid && iid != KWB::kIID_KWBUnknown)
    return KWB::kResult_NoInterface;
  *object = static_cast<IAudioSourceQueue*>(this);
  AddRef();
  return 0;
}

void AudioSourceQueue::Pause(bool pause) {
  // Either call, pausing or resuming, makes the queue usable again after a Shutdown; this is the
  // only place that clears the flag.
  shuttingDown_.store(0);
  if (pause)
    runGate_.Reset();
  else
    runGate_.Set();
}

void AudioSourceQueue::PostConformationInitStarted() {
  KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(), AudioConformationInitStarted(), false);
}

void AudioSourceQueue::PostConformationInitEnded() {
  KWB::StationUtils::PostMessageToUIThread(ConformedAudioStation(), AudioConformationInitEnded(), false);
}

bool AudioSourceQueue::SetConformationPaused(bool paused) {
  // The answer is the state before the call, so a caller can put it back afterwards.
  return sConformationPaused.exchange(paused ? 1 : 0) != 0;
}

bool AudioSourceQueue::IsConformationPaused() { return sConformationPaused.load() != 0; }

bool AudioSourceQueue::AddSource(AudioSourceImpl* source, bool atFront) {
  if (source == nullptr) throw KWB::NullInterfaceException();
  Request request(source);
  {
    KWB::CriticalSection::Lock hold(lock_);
    if (current_.Get() == source) return false;
    for (const Request& waiting : waiting_)
      if (waiting.Get() == source) return false;
    if (atFront)
      waiting_.push_front(std::move(request));
    else
      waiting_.push_back(std::move(request));
  }
  // The job holds its own reference, so the queue outlives the posted work. A job whose source was
  // removed meanwhile finds one request fewer and may end without running anything.
  KWB::InterfaceRef<AudioSourceQueue> self(this);
  sDeferredMediaProcessingQueue->Post([self] { self->ProcessNext(); });
  return true;
}

void AudioSourceQueue::RemoveSource(AudioSourceImpl* source) {
  // Declared before the lock, so the reference is let go after the lock is free and a last release
  // does not destroy the source under it.
  Request dropped;
  KWB::CriticalSection::Lock hold(lock_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->Get() != source) continue;
    dropped = std::move(*it);
    waiting_.erase(it);
    return;
  }
}

void AudioSourceQueue::PromoteSource(AudioSourceImpl* source) {
  KWB::CriticalSection::Lock hold(lock_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->Get() != source) continue;
    Request moved = std::move(*it);
    waiting_.erase(it);
    waiting_.push_front(std::move(moved));
    return;
  }
}

std::size_t AudioSourceQueue::WaitingCount() {
  KWB::CriticalSection::Lock hold(lock_);
  return waiting_.size();
}

bool AudioSourceQueue::IsRunning(AudioSourceImpl* source) {
  KWB::CriticalSection::Lock hold(lock_);
  return current_.Get() == source;
}

void AudioSourceQueue::ProcessNext() {
  idle_.Reset();
  Request request;
  {
    KWB::CriticalSection::Lock hold(lock_);
    if (!waiting_.empty()) {
      request = std::move(waiting_.front());
      waiting_.pop_front();
      // Set under the same lock as the pop, so AddSource sees the source as either waiting or
      // running and cannot queue it twice in between.
      current_ = request;
    }
  }
  if (request) {
    try {
      Run(request);
    } catch (...) {
      // A step that throws ends its request; the queue goes on with the next.
    }
  }
  Request finished;
  {
    KWB::CriticalSection::Lock hold(lock_);
    // current_ is emptied under the lock, but the reference itself is dropped at the end of the
    // function, outside it.
    finished = std::move(current_);
  }
  idle_.Set();
}

void AudioSourceQueue::Run(const Request& request) {
  if (!request) throw KWB::NullInterfaceException();
  for (;;) {
    if (shuttingDown_.load() != 0 || request->IsCancelled()) {
      request->NotifyCancelled();
      return;
    }
    runGate_.Wait();
    // Shutting down opens the gate: a step held there must see the flag
    // rather than run.
    if (shuttingDown_.load() != 0 || request->IsCancelled()) {
      request->NotifyCancelled();
      return;
    }
    // 1 asks for another step; any other result ends the request, whether it is done or failed.
    if (request->ProcessStep(false, KWB::ImmutableString()) != 1) return;
  }
}

void AudioSourceQueue::Shutdown(bool final) {
  // The flag must be set before the gate opens, or the request held there would run another step.
  shuttingDown_.store(1);
  if (final)
    KZ::AudioWaveformQueue::Shutdown();
  else
    KZ::AudioWaveformQueue::Clear();
  std::deque<Request> swept;
  Request running;
  {
    KWB::CriticalSection::Lock hold(lock_);
    swept.swap(waiting_);
    running = current_;
  }
  // A paused queue's running request waits at the gate: open it so that the
  // request sees the flag and returns.
  runGate_.Set();
  // With the flag set, Run goes straight to NotifyCancelled for each of these, on the caller's
  // thread and without a step.
  for (const Request& request : swept)
    if (request.Get() != running.Get()) Run(request);
  idle_.Wait();
}

}  // namespace QV
