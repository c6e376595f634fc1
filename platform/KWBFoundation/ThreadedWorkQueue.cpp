#include "KWBFoundation/ThreadedWorkQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/Clock.h"

namespace KWB {

struct ThreadedWorkQueue::State {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<IThreadedQueueRequest*> requests;
  bool started = false;
  bool stopping = false;
  bool paused = false;
  std::thread thread;
  std::thread::id worker;
  IThreadedQueueRequest* idle = nullptr;
  std::uint32_t idleInterval = 0;
  std::uint64_t idleGeneration = 0;  // moves on every change of the idle process
  bool idleDue = false;

  // Arms the idle time-out when there is an idle process and none is armed;
  // the time-out is made and dropped without the lock, as its callback takes it.
  void ArmIdle(std::unique_lock<std::mutex>& hold, std::unique_ptr<base::Timeout>& timer,
               std::uint64_t& armedFor, const std::shared_ptr<State>& self) {
    if (idle == nullptr || stopping) {
      if (timer) {
        hold.unlock();
        timer.reset();
        hold.lock();
      }
      return;
    }
    if (timer && armedFor == idleGeneration) return;
    const std::uint64_t generation = idleGeneration;
    const std::int64_t due = static_cast<std::int64_t>(idleInterval) * 1000;
    hold.unlock();
    timer.reset();
    auto next = std::make_unique<base::Timeout>(due, [self, generation] {
      std::lock_guard<std::mutex> lock(self->mutex);
      if (self->idleGeneration != generation) return;
      self->idleDue = true;
      self->wake.notify_one();
    });
    hold.lock();
    timer = std::move(next);
    armedFor = generation;
  }

  void Run(const std::shared_ptr<State>& self) {
    std::unique_lock<std::mutex> hold(mutex);
    std::unique_ptr<base::Timeout> timer;
    std::uint64_t armedFor = 0;
    for (;;) {
      ArmIdle(hold, timer, armedFor, self);
      wake.wait(hold, [&] {
        return stopping || (!paused && (!requests.empty() || idleDue)) ||
               (timer == nullptr && idle != nullptr) || (timer != nullptr && armedFor != idleGeneration);
      });
      if (stopping && requests.empty()) {
        // The time-out takes its clock's lock, whose timers take this one:
        // it goes without this lock held.
        hold.unlock();
        timer.reset();
        return;
      }
      if (paused && !stopping) continue;
      if (requests.empty()) {
        if (!idleDue) continue;  // the idle process changed: arm again
        idleDue = false;
        IThreadedQueueRequest* process = idle;
        process->AddRef();
        hold.unlock();
        timer.reset();
        try {
          process->Execute();
        } catch (...) {
          // The worker keeps its idle round whatever the process throws.
        }
        process->Release();
        hold.lock();
        continue;
      }
      IThreadedQueueRequest* request = requests.front();
      requests.pop_front();
      hold.unlock();
      try {
        request->Execute();
      } catch (...) {
        // Nothing a request throws may end the worker: the requests after it
        // still have to run.
      }
      request->Release();
      hold.lock();
    }
  }
};

ThreadedWorkQueue::ThreadedWorkQueue() : state_(std::make_shared<State>()) {}

ThreadedWorkQueue::~ThreadedWorkQueue() {
  Stop();
  SetIdleProcess(nullptr, 0);
}

void ThreadedWorkQueue::SetIdleProcess(IThreadedQueueRequest* process, std::uint32_t intervalMs) {
  IThreadedQueueRequest* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (process != nullptr) process->AddRef();
    old = state_->idle;
    state_->idle = process;
    state_->idleInterval = intervalMs;
    state_->idleDue = false;
    ++state_->idleGeneration;
    state_->wake.notify_one();
  }
  if (old != nullptr) old->Release();
}

std::int32_t ThreadedWorkQueue::Release() {
  const std::int32_t left = count_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

std::int32_t ThreadedWorkQueue::Initialize(int priority, int value, const std::string& name,
                                           const std::string& group) {
  (void)value;
  std::lock_guard<std::mutex> hold(state_->mutex);
  if (state_->started) return -1;
  name_ = name;
  group_ = group;
  priority_ = priority;
  std::shared_ptr<State> state = state_;
  try {
    state_->thread = std::thread([state, name] {
      // The system keeps 15 characters of a thread's name.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      state->Run(state);
    });
  } catch (const std::system_error&) {
    return -1;
  }
  state_->worker = state_->thread.get_id();
  state_->started = true;
  return 0;
}

std::int32_t ThreadedWorkQueue::QueueRequest(IThreadedQueueRequest* request) {
  if (request == nullptr) return -1;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (!state_->started || state_->stopping) return -1;
    request->AddRef();
    state_->requests.push_back(request);
    // Woken under the lock: a request may let the last reference to this
    // queue go as soon as the worker runs.
    state_->wake.notify_one();
  }
  return 0;
}

void ThreadedWorkQueue::Pause() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->paused = true;
}

void ThreadedWorkQueue::Resume() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->paused = false;
  state_->wake.notify_one();
}

void ThreadedWorkQueue::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    if (!state_->thread.joinable()) return;
    thread = std::move(state_->thread);
  }
  if (thread.get_id() == std::this_thread::get_id()) {
    // The worker cannot wait for itself: it ends on its own once the queued
    // requests have run, holding the state it needs.
    thread.detach();
  } else {
    thread.join();
  }
}

bool ThreadedWorkQueue::IsWorkerThread() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->started && state_->worker == std::this_thread::get_id();
}

std::size_t ThreadedWorkQueue::Pending() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->requests.size();
}

InterfaceRef<ThreadedWorkQueue> CreateThreadedWorkQueue() {
  return InterfaceRef<ThreadedWorkQueue>(new ThreadedWorkQueue());
}

}  // namespace KWB
