#include "yulcore/threads/AsyncThreadedExecutor.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/ThreadPoolExecutor.h"
#include "yulcore/RunLogged.h"

namespace yulcore::threads {

namespace {

// The executor whose call the current thread runs, so that Stop called from
// inside a call does not wait for itself.
thread_local const void* runningOn = nullptr;

// A queue of calls that runs at most `concurrency` of them at once (0: no
// limit) by handing runners to `launch`. Runners hold the state, so a runner
// still queued on the parent when the executor goes finds it stopped.
struct QueueState : std::enable_shared_from_this<QueueState> {
  using Launch = std::function<void(AsyncThreadedExecutor::Task)>;

  QueueState(std::int32_t concurrency, Launch launch) : concurrency(concurrency), launch(std::move(launch)) {}

  std::mutex lock;
  std::condition_variable idle;
  std::deque<AsyncThreadedExecutor::Task> queue;
  const std::int32_t concurrency;
  const Launch launch;
  std::int32_t runners = 0;  // handed to the parent, started or not
  std::int32_t active = 0;   // running a call right now
  bool paused = false;
  bool stopped = false;

  struct Delayed {
    std::unique_ptr<base::Timeout> timeout;
    bool fired = false;
  };
  std::list<Delayed> delayed;

  // Under the lock: how many runners to start for the calls now queued.
  std::int32_t RunnersWanted() const {
    if (paused || stopped) return 0;
    const auto queued = static_cast<std::int32_t>(queue.size());
    if (concurrency == 0) return queued > runners ? queued - runners : 0;
    const std::int32_t room = concurrency - runners;
    return room < queued ? room : queued;
  }

  void StartRunners(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      std::weak_ptr<QueueState> weak = weak_from_this();
      launch([weak] {
        if (std::shared_ptr<QueueState> state = weak.lock()) state->RunOne();
      });
    }
  }

  void Add(AsyncThreadedExecutor::Task task) {
    std::int32_t start = 0;
    {
      std::lock_guard hold(lock);
      if (stopped) return;
      queue.push_back(std::move(task));
      start = RunnersWanted();
      runners += start;
    }
    StartRunners(start);
  }

  // One runner: runs the oldest call, then hands itself on again while
  // calls wait, so the parent's other work gets its turn in between.
  void RunOne() {
    AsyncThreadedExecutor::Task task;
    {
      std::lock_guard hold(lock);
      if (paused || stopped || queue.empty()) {
        --runners;
        idle.notify_all();
        return;
      }
      task = std::move(queue.front());
      queue.pop_front();
      ++active;
    }
    const void* outer = std::exchange(runningOn, this);
    yulcore::debug::RunLogged("yulcore.threads", "a queued call", task);
    runningOn = outer;
    bool again = false;
    {
      std::lock_guard hold(lock);
      --active;
      again = !paused && !stopped && !queue.empty();
      if (!again) --runners;
      idle.notify_all();
    }
    if (again) StartRunners(1);
  }

  void AddDelayed(AsyncThreadedExecutor::Task task, std::int64_t delayMilliseconds) {
    if (delayMilliseconds <= 0) return Add(std::move(task));
    std::vector<std::unique_ptr<base::Timeout>> done;
    std::lock_guard hold(lock);
    if (stopped) return;
    SweepFired(done);
    delayed.emplace_back();
    Delayed* entry = &delayed.back();
    std::weak_ptr<QueueState> weak = weak_from_this();
    entry->timeout = std::make_unique<base::Timeout>(delayMilliseconds * 1000,
                                                     [weak, entry, task = std::move(task)]() mutable {
                                                       std::shared_ptr<QueueState> state = weak.lock();
                                                       if (!state) return;
                                                       {
                                                         std::lock_guard hold(state->lock);
                                                         // The entry lives until it is swept, which happens
                                                         // only after it fired (here) or under the lock with
                                                         // the timer cancelled.
                                                         entry->fired = true;
                                                       }
                                                       state->Add(std::move(task));
                                                     });
  }

  // Under the lock: moves the time-outs that have fired out, to be destroyed
  // by the caller (a time-out is never destroyed from its own callback).
  void SweepFired(std::vector<std::unique_ptr<base::Timeout>>& out) {
    for (auto it = delayed.begin(); it != delayed.end();) {
      if (it->fired) {
        out.push_back(std::move(it->timeout));
        it = delayed.erase(it);
      } else {
        ++it;
      }
    }
  }

  void SetPaused(bool pause) {
    std::int32_t start = 0;
    {
      std::lock_guard hold(lock);
      paused = pause;
      start = RunnersWanted();
      runners += start;
    }
    StartRunners(start);
  }

  void Stop() {
    std::list<Delayed> timers;
    std::deque<AsyncThreadedExecutor::Task> dropped;
    {
      std::lock_guard hold(lock);
      stopped = true;
      timers.swap(delayed);
      dropped.swap(queue);
    }
    // Cancelling waits for a callback that is running; callbacks take the
    // lock, so it is not held here. A call's own captures go with `dropped`
    // outside the lock as well.
    timers.clear();
    dropped.clear();
    std::unique_lock hold(lock);
    const std::int32_t mine = runningOn == this ? 1 : 0;
    idle.wait(hold, [&] { return active <= mine; });
  }
};

class QueueExecutor final : public AsyncThreadedExecutor {
 public:
  QueueExecutor(std::int32_t concurrency, QueueState::Launch launch)
      : state_(std::make_shared<QueueState>(concurrency, std::move(launch))) {}
  ~QueueExecutor() override { state_->Stop(); }

  void Post(Task task, std::int32_t) override {
    if (task) state_->Add(std::move(task));
  }
  void PostDelayed(Task task, std::int64_t delayMilliseconds) override {
    if (task) state_->AddDelayed(std::move(task), delayMilliseconds);
  }
  void Pause() override { state_->SetPaused(true); }
  void Resume() override { state_->SetPaused(false); }
  void Stop() override { state_->Stop(); }
  std::size_t Pending() override {
    std::lock_guard hold(state_->lock);
    return state_->queue.size();
  }

 private:
  std::shared_ptr<QueueState> state_;
};

}  // namespace

AsyncThreadedExecutorPtr CreateCPUBoundExecutor() {
  return std::make_shared<QueueExecutor>(
      0, [](AsyncThreadedExecutor::Task runner) { base::SharedExecutor().Post(std::move(runner)); });
}

AsyncThreadedExecutorPtr CreateIOBoundExecutor() {
  // Never destroyed: reads may still be posted while the process exits.
  static base::Executor* pool = new base::ThreadPoolExecutor(4);
  return std::make_shared<QueueExecutor>(
      0, [](AsyncThreadedExecutor::Task runner) { pool->Post(std::move(runner)); });
}

AsyncThreadedExecutorPtr CreateSubExecutor(const AsyncThreadedExecutorPtr& parent, std::int32_t concurrency) {
  if (!parent || concurrency < 1) return nullptr;
  // The sub-executor keeps its parent alive.
  return std::make_shared<QueueExecutor>(
      concurrency, [parent](AsyncThreadedExecutor::Task runner) { parent->Post(std::move(runner), 0); });
}

}  // namespace yulcore::threads
