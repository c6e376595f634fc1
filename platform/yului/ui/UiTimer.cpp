#include "yului/ui/UiTimer.h"

#include <QTimer>
#include <algorithm>
#include <mutex>

#include "base/Clock.h"
#include "base/UiQueue.h"
#include "yului/ui/Guard.h"

namespace yului::ui {

struct UiTimer::State {
  std::mutex mutex;
  bool active = false;
  std::uint64_t generation = 0;  // a restart makes older expiries stale
  std::int64_t period = 0;
  std::int64_t due = 0;
  base::Clock* clock = nullptr;
  base::TimerId clockTimer = 0;
  std::function<void()> callback;
  QTimer* qtimer = nullptr;
  // A tick of the toolkit timer waits in the UI queue.
  bool tickQueued = false;
};

namespace {

void Arm(const std::shared_ptr<UiTimer::State>& state, base::Clock* clock, std::int64_t due,
         std::uint64_t generation);

// Runs on the UI thread (posted by the clock's expiry).
void Fire(const std::weak_ptr<UiTimer::State>& weak, std::uint64_t generation) {
  std::shared_ptr<UiTimer::State> state = weak.lock();
  if (!state) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(state->mutex);
    if (!state->active || state->generation != generation) return;
    callback = state->callback;
  }
  Guarded(callback);
}

void Arm(const std::shared_ptr<UiTimer::State>& state, base::Clock* clock, std::int64_t due,
         std::uint64_t generation) {
  std::weak_ptr<UiTimer::State> weak = state;
  // Started without the state's lock: a clock may fire a timer that is
  // already due from inside StartTimer.
  base::TimerId id = clock->StartTimer(due, [weak, generation] {
    std::shared_ptr<UiTimer::State> s = weak.lock();
    if (!s) return;
    base::Clock* clock = nullptr;
    std::int64_t next = 0;
    {
      std::lock_guard lock(s->mutex);
      if (!s->active || s->generation != generation) return;
      s->due += s->period;
      next = s->due;
      clock = s->clock;
    }
    base::UiQueue::Get().Post([weak, generation] { Fire(weak, generation); });
    Arm(s, clock, next, generation);
  });
  bool stale = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->active && state->generation == generation)
      state->clockTimer = id;
    else
      stale = true;
  }
  if (stale) clock->CancelTimer(id);
}

}  // namespace

UiTimer::UiTimer() : state_(std::make_shared<State>()) {}

UiTimer::~UiTimer() { Stop(); }

void UiTimer::Start(std::int64_t periodMicroseconds, std::function<void()> callback) {
  Stop();
  std::int64_t period = std::max<std::int64_t>(periodMicroseconds, 1000);
  base::Clock& clock = base::CurrentClock();
  std::unique_lock lock(state_->mutex);
  state_->active = true;
  state_->period = period;
  state_->callback = std::move(callback);
  if (&clock == &base::RealClock()) {
    state_->qtimer = new QTimer;
    state_->qtimer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<State> weak = state_;
    std::uint64_t generation = state_->generation;
    // The toolkit never fires a timer again while its own tick is still
    // running, so a callback that runs a modal loop would stop the timer for
    // as long as that loop lasts. The tick therefore goes through the UI
    // queue, which modal loops serve too; one tick waits there at a time.
    QObject::connect(state_->qtimer, &QTimer::timeout, [weak, generation] {
      std::shared_ptr<UiTimer::State> s = weak.lock();
      if (!s) return;
      {
        std::lock_guard hold(s->mutex);
        if (s->tickQueued) return;
        s->tickQueued = true;
      }
      base::UiQueue::Get().Post([weak, generation] {
        if (std::shared_ptr<UiTimer::State> queued = weak.lock()) {
          std::lock_guard hold(queued->mutex);
          queued->tickQueued = false;
        }
        Fire(weak, generation);
      });
    });
    state_->qtimer->start(static_cast<int>(std::min<std::int64_t>(period / 1000, INT32_MAX)));
  } else {
    state_->clock = &clock;
    state_->due = clock.Microseconds() + period;
    std::int64_t due = state_->due;
    std::uint64_t generation = state_->generation;
    lock.unlock();
    Arm(state_, &clock, due, generation);
  }
}

void UiTimer::Stop() {
  QTimer* qtimer = nullptr;
  base::Clock* clock = nullptr;
  base::TimerId clockTimer = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->active) return;
    state_->active = false;
    ++state_->generation;
    qtimer = std::exchange(state_->qtimer, nullptr);
    clock = std::exchange(state_->clock, nullptr);
    clockTimer = state_->clockTimer;
  }
  if (qtimer) {
    qtimer->stop();
    qtimer->deleteLater();  // the timer may be stopped from its own timeout
  }
  if (clock) clock->CancelTimer(clockTimer);
}

bool UiTimer::IsActive() const {
  std::lock_guard lock(state_->mutex);
  return state_->active;
}

}  // namespace yului::ui
