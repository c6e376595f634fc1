/*
 * Runs deferred player calls in order on one worker, behind a process-wide instance that Restart()
 * replaces once it has been stopped. Callers append to calls_ under lock_; the first append queues
 * a service task, whose loop takes calls off the front and executes them outside the lock until
 * none is left. A second task, driven by the worker's idle process, pumps thread messages and runs
 * the optional idle call. Shutdown() drops what still waits and makes later enqueues do nothing.
 */
#include "PlayModuleThreadQueue.h"

#include "KWBFoundation/ThreadMessages.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBFoundation/ThreadedWorkQueueFlush.h"
#include "yulcore/Contract.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("qv.playmodule.queue");

namespace QV {

namespace {

// {E302CABD-08FB-4378-9F92-F6993950481D}
constexpr com::GUID kIID_ServicePlayModuleQueueTask{
    0xE302CABD, 0x08FB, 0x4378, {0x9F, 0x92, 0xF6, 0x99, 0x39, 0x50, 0x48, 0x1D}};
// {D8FA6D18-9D6B-4373-AE37-00BDE13A8744}
constexpr com::GUID kIID_ServicePlayModuleIdleTask{
    0xD8FA6D18, 0x9D6B, 0x4373, {0xAE, 0x37, 0x00, 0xBD, 0xE1, 0x3A, 0x87, 0x44}};

// Armed when no idle call is set or idleInterval_ is below 1, so that IdleStep() goes on pumping
// messages.
constexpr std::uint32_t kIdleFallbackMs = 100;

// Allocated once and never deleted, so the lock still exists during static destruction.
KWB::CriticalSection& InstanceLock() {
  static auto* lock = new KWB::CriticalSection;
  return *lock;
}

std::shared_ptr<PlayModuleThreadQueue>& TheQueue() {
  static std::shared_ptr<PlayModuleThreadQueue> queue;
  return queue;
}

}  // namespace

// narrow_ is built from message_, so message_ must be declared before it in the class.
PlaymodThreadQueueFailure::PlaymodThreadQueueFailure(const std::u16string& reason)
    : message_(u"QV::PlaymodThreadQueueFailure failed with message: " + reason),
      narrow_(yulcore::ToUTF8(message_)) {}

const char* PlaymodThreadQueueFailure::what() const noexcept { return narrow_.c_str(); }

class PlayModuleThreadQueue::ServiceTask : public KWB::ThreadedQueueRequest {
 public:
  explicit ServiceTask(PlayModuleThreadQueue* queue) : queue_(queue) {}
  void Execute() override { queue_->ServiceLoop(); }

 protected:
  bool AnswersInterface(const com::GUID& iid) const override {
    return iid == kIID_ServicePlayModuleQueueTask;
  }

 private:
  PlayModuleThreadQueue* queue_;
};

class PlayModuleThreadQueue::IdleTask : public KWB::ThreadedQueueRequest {
 public:
  explicit IdleTask(PlayModuleThreadQueue* queue) : queue_(queue) {}
  void Execute() override { queue_->IdleStep(); }

 protected:
  bool AnswersInterface(const com::GUID& iid) const override { return iid == kIID_ServicePlayModuleIdleTask; }

 private:
  PlayModuleThreadQueue* queue_;
};

PlayModuleThreadQueue::PlayModuleThreadQueue() = default;

PlayModuleThreadQueue::~PlayModuleThreadQueue() {
  // The tasks hold a plain pointer to this queue: the worker must be gone
  // before it is.
  Shutdown();
}

// The queue is stored only after Start() returns: when Start() throws, the slot stays empty and
// the next call tries again. A stopped queue is still returned here; only Restart() replaces it.
std::shared_ptr<PlayModuleThreadQueue> PlayModuleThreadQueue::Instance() {
  KWB::CriticalSection::Lock hold(InstanceLock());
  std::shared_ptr<PlayModuleThreadQueue>& queue = TheQueue();
  if (!queue) {
    std::shared_ptr<PlayModuleThreadQueue> fresh(new PlayModuleThreadQueue());
    fresh->Start();
    queue = fresh;
  }
  return queue;
}

// Leaves a running queue in place. IsStopped() takes the queue's lock_ while InstanceLock() is
// held, so code holding lock_ must not ask for the instance.
std::shared_ptr<PlayModuleThreadQueue> PlayModuleThreadQueue::Restart() {
  std::shared_ptr<PlayModuleThreadQueue> old;
  std::shared_ptr<PlayModuleThreadQueue> current;
  {
    KWB::CriticalSection::Lock hold(InstanceLock());
    std::shared_ptr<PlayModuleThreadQueue>& queue = TheQueue();
    if (!queue || queue->IsStopped()) {
      std::shared_ptr<PlayModuleThreadQueue> fresh(new PlayModuleThreadQueue());
      fresh->Start();
      old = std::exchange(queue, fresh);
    }
    current = queue;
  }
  return current;  // `old` goes outside the lock: players may still hold it
}

// Runs before the queue is shared, hence without lock_. The tasks are members' property and get a
// plain pointer: a shared one would form a cycle and keep the queue alive for good.
void PlayModuleThreadQueue::Start() {
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> worker = KWB::CreateThreadedWorkQueue();
  if (!worker) throw PlaymodThreadQueueFailure(u"Error creating thread");
  worker->Initialize(3, 0, kThreadName, kThreadGroup);
  worker_ = worker;
  serviceTask_ = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new ServiceTask(this));
  idleTask_ = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new IdleTask(this));
}

// Needs lock_ held. Three calls appended before the loop ends cause a single request, and that
// loop runs all three. A nonzero answer from QueueRequest() leaves the flag false, so the next
// append tries again.
void PlayModuleThreadQueue::AppendLocked(const DeferredCallRef& call) {
  calls_.push_back(call);
  if (!serviceQueued_ && worker_) serviceQueued_ = worker_->QueueRequest(serviceTask_.Get()) == 0;
}

// Needs lock_ held, and must run before the new call is appended, or the call would meet itself.
// Nothing leaves calls_ here, and a call the worker has already taken is out of reach.
void PlayModuleThreadQueue::SupersedeLocked(DeferredCallBase& call, bool onlySame) {
  for (const DeferredCallRef& queued : calls_) {
    if (!queued) continue;
    if (!onlySame || queued->IsSameCall(call)) call.Supersede(*queued);
  }
}

void PlayModuleThreadQueue::Enqueue(const DeferredCallRef& call) {
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::Enqueue");
  if (stopped_) return;
  AppendLocked(call);
}

// Superseding and appending share one hold of lock_, so the worker cannot take a matching call in
// between.
void PlayModuleThreadQueue::EnqueueCoalescing(const DeferredCallRef& call) {
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::EnqueueCoalescing");
  if (stopped_) return;
  if (call) SupersedeLocked(*call, true);
  AppendLocked(call);
}

void PlayModuleThreadQueue::EnqueueSupersedingAll(const DeferredCallRef& call) {
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::EnqueueSupersedingAll");
  if (stopped_) return;
  if (call) SupersedeLocked(*call, false);
  AppendLocked(call);
}

void PlayModuleThreadQueue::SupersedeMatching(const DeferredCallRef& call) {
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::SupersedeMatching");
  if (stopped_ || !call) return;
  SupersedeLocked(*call, true);
}

void PlayModuleThreadQueue::SetIdleCall(const DeferredCallRef& call) {
  // Declared before the lock, so it is destroyed after the unlock and the old call's destructor
  // does not run under lock_.
  DeferredCallRef old;
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::SetIdleCall");
  old = std::exchange(idleCall_, call);
  ArmIdleLocked();
}

void PlayModuleThreadQueue::SetIdleInterval(std::int32_t milliseconds) {
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::SetIdleInterval");
  if (milliseconds == idleInterval_) return;
  idleInterval_ = milliseconds;
  ArmIdleLocked();
}

// Needs lock_ held. With an idle call and idleInterval_ 40 the worker is armed at 40; without a
// call, or with 0, at 100.
void PlayModuleThreadQueue::ArmIdleLocked() {
  if (!worker_) return;
  const std::uint32_t interval =
      idleCall_ && idleInterval_ >= 1 ? static_cast<std::uint32_t>(idleInterval_) : kIdleFallbackMs;
  armedInterval_ = interval;
  worker_->SetIdleProcess(idleTask_.Get(), interval);
}

// A null call can be enqueued; it throws here, on the worker, where the callers' handlers trace it
// and the calls behind it still run.
void PlayModuleThreadQueue::RunCall(const DeferredCallRef& call) {
  if (!call)
    yulcore::debug::ThrowInputContractViolation("inDeferredCall != NULL", "Src/PlayModuleThreadQueue",
                                                __LINE__);
  call->Execute();
}

void PlayModuleThreadQueue::ServiceLoop() {
  for (;;) {
    DeferredCallRef call;
    {
      KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::ServiceLoop");
      if (calls_.empty()) break;
      call = calls_.front();
      calls_.pop_front();
      // Stays true from call to call until the closing block, so Flush() does not mistake a popped
      // but unfinished call for an idle queue.
      executing_ = true;
    }
    // A call that throws must not stall every player behind it: it is traced
    // and the next call runs.
    try {
      RunCall(call);
    } catch (const std::exception& e) {
      YUL_LOG_ERROR("a deferred player call threw: %s", e.what());
    } catch (...) {
      YUL_LOG_ERROR("a deferred player call threw an unknown exception");
    }
    call.reset();
  }
  // A call may arrive after the loop saw an empty queue but before this lock. serviceQueued_ was
  // still true then, so AppendLocked() queued nothing, and the request must be made here or that
  // call would be left waiting.
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::ServiceLoop");
  executing_ = false;
  if (calls_.empty())
    serviceQueued_ = false;
  else
    serviceQueued_ = worker_ && worker_->QueueRequest(serviceTask_.Get()) == 0;
}

void PlayModuleThreadQueue::IdleStep() {
  // Player plug-ins may own windows on this thread.
  KWB::PumpThreadMessages();
  // A copy keeps the call alive while it runs unlocked, even if SetIdleCall() replaces it
  // meanwhile.
  DeferredCallRef call;
  {
    KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::IdleStep");
    call = idleCall_;
  }
  if (!call) return;
  try {
    RunCall(call);
  } catch (const std::exception& e) {
    YUL_LOG_ERROR("the idle player call threw: %s", e.what());
  } catch (...) {
    YUL_LOG_ERROR("the idle player call threw an unknown exception");
  }
}

// Returns at once when nothing waits or runs. Otherwise lock_ is let go before flushing, because
// the service loop needs it to move on.
void PlayModuleThreadQueue::Flush() {
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> worker;
  {
    KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::Flush");
    if (calls_.empty() && !executing_) return;
    worker = worker_;
  }
  KWB::ThreadedWorkQueueFlush flush;
  flush.Init(worker);
  flush.Flush();
}

// A second run finds no worker and only repeats the resets. Waiting calls are dropped without
// being executed, and their destructors run after the last lock is released, since the locals are
// declared ahead of it.
void PlayModuleThreadQueue::Shutdown() {
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> worker;
  std::deque<DeferredCallRef> dropped;
  DeferredCallRef idle;
  {
    KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::Shutdown");
    stopped_ = true;
    worker = std::move(worker_);
    dropped.swap(calls_);
    idle = std::move(idleCall_);
  }
  // Outside the lock: the worker's last service loop takes it.
  try {
    if (worker) {
      worker->SetIdleProcess(nullptr, 0);
      worker->Stop();
    }
  } catch (const std::exception& e) {
    YUL_LOG_WARNING("stopping the player work queue: %s", e.what());
  }
  worker.Reset();
  KWB::CriticalSection::Lock hold(lock_, "PlayModuleThreadQueue::Shutdown");
  // The tasks are let go only after the stop, since the worker may be running one until then.
  serviceTask_.Reset();
  idleTask_.Reset();
  serviceQueued_ = false;
}

bool PlayModuleThreadQueue::IsStopped() const {
  KWB::CriticalSection::Lock hold(lock_);
  return stopped_;
}

// Counts waiting calls only: the one being executed is already popped, so 0 does not mean the
// worker is idle.
std::size_t PlayModuleThreadQueue::Pending() const {
  KWB::CriticalSection::Lock hold(lock_);
  return calls_.size();
}

// False once Shutdown() has taken worker_, even when asked on the worker's own thread.
bool PlayModuleThreadQueue::IsWorkerThread() const {
  KWB::CriticalSection::Lock hold(lock_);
  return worker_ && worker_->IsWorkerThread();
}

std::uint32_t PlayModuleThreadQueue::ArmedIdleInterval() const {
  KWB::CriticalSection::Lock hold(lock_);
  return armedInterval_;
}

}  // namespace QV
