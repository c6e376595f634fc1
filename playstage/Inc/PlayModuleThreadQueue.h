#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>

#include "DeferredCallBase.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Exception.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "PlaystageExport.h"

namespace QV {

// The work queue could not be started.
class PLAYSTAGE_API PlaymodThreadQueueFailure : public KWB::Exception {
 public:
  explicit PlaymodThreadQueueFailure(const std::u16string& reason);
  const char* what() const noexcept override;
  const std::u16string& Message() const { return message_; }

 private:
  std::u16string message_;
  std::string narrow_;
};

// The one thread every player call runs on, and its queue: calls run in the
// order queued, one at a time; an optional idle call runs while the thread
// has nothing else to do. One queue serves every player of the process.
class PLAYSTAGE_API PlayModuleThreadQueue : public std::enable_shared_from_this<PlayModuleThreadQueue> {
 public:
  static constexpr const char* kThreadName = "QV::PlayModuleThreadQueue";
  static constexpr const char* kThreadGroup = "Velmire";

  // The process's queue, created and started on first use. After Shutdown
  // it answers the stopped queue until Restart builds a new one.
  static std::shared_ptr<PlayModuleThreadQueue> Instance();
  // The running queue: the current one, or a new one when the current has
  // been shut down.
  static std::shared_ptr<PlayModuleThreadQueue> Restart();

  ~PlayModuleThreadQueue();
  PlayModuleThreadQueue(const PlayModuleThreadQueue&) = delete;
  PlayModuleThreadQueue& operator=(const PlayModuleThreadQueue&) = delete;

  // The three enqueue forms; each does nothing once the queue is stopped.
  void Enqueue(const DeferredCallRef& call);
  // Cancels every queued call that answers IsSameCall(call) through
  // call->Supersede, then appends.
  void EnqueueCoalescing(const DeferredCallRef& call);
  // Cancels every queued call through call->Supersede, then appends.
  void EnqueueSupersedingAll(const DeferredCallRef& call);
  // The cancelling half of EnqueueCoalescing; the call itself is not queued.
  void SupersedeMatching(const DeferredCallRef& call);

  // The call run when the thread idles (null removes it).
  void SetIdleCall(const DeferredCallRef& call);
  void SetIdleInterval(std::int32_t milliseconds);
  // Waits until what is queued has run. Not on the queue's own thread.
  void Flush();
  // Stops the thread for good; queued calls are dropped unrun.
  void Shutdown();

  bool IsStopped() const;
  // Calls queued and not yet taken by the worker.
  std::size_t Pending() const;
  bool IsWorkerThread() const;
  // The interval the idle process was last armed with (0: not armed).
  std::uint32_t ArmedIdleInterval() const;

 private:
  class ServiceTask;
  class IdleTask;

  PlayModuleThreadQueue();
  void Start();
  void AppendLocked(const DeferredCallRef& call);
  void SupersedeLocked(DeferredCallBase& call, bool onlySame);
  void ArmIdleLocked();
  void ServiceLoop();
  void IdleStep();
  static void RunCall(const DeferredCallRef& call);

  KWB::InterfaceRef<KWB::ThreadedWorkQueue> worker_;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> serviceTask_;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> idleTask_;
  bool serviceQueued_ = false;
  mutable KWB::CriticalSection lock_;
  std::deque<DeferredCallRef> calls_;
  DeferredCallRef idleCall_;
  bool stopped_ = false;
  std::int32_t idleInterval_ = 20;
  bool executing_ = false;
  std::uint32_t armedInterval_ = 0;
};

}  // namespace QV
