/*
 * Keeps the current media time and fires timers from it. Update stores the time it is given, walks
 * the timer list under lock_ and calls the targets that are due, then lets Purge free the removed
 * entries. Removal during the walk only marks an entry, because the walk still needs its next
 * link.
 */
#include "capture/ctrl/CtrlClock.h"

#include "capture/audio/MathRoutines.h"

namespace qd::ctrl {

CtrlClock::CtrlClock() : RefCounted(1) {}

CtrlClock::~CtrlClock() {
  while (Timer* t = timers_) {
    timers_ = t->next;
    delete t;
  }
}

std::int64_t CtrlClock::CounterToTicks(std::int64_t counter, std::int64_t frequency) {
  if (frequency <= 0) return 0;
  // Whole seconds and the remainder separately, the remainder's product in
  // 128 bits: exact for any counter and frequency.
  const std::int64_t seconds = counter / frequency;
  // At 10000000 Hz, 25000000 counts are 2 whole seconds and a rest of 5000000, which adds half a
  // second's ticks.
  const std::int64_t rest = counter % frequency;
  return seconds * kTicksPerSecond +
         static_cast<std::int64_t>(static_cast<__int128>(rest) * kTicksPerSecond / frequency);
}

std::int64_t CtrlClock::Now() {
  static const std::int64_t frequency = qd::os::PerformanceCounterFrequency();
  return CounterToTicks(qd::os::ReadPerformanceCounter(), frequency);
}

std::int64_t CtrlClock::GetTime() {
  qd::os::CriticalSectionLock hold(lock_);
  return current_;
}

void CtrlClock::AddTimer(std::int64_t due, std::int64_t period, TimerTarget* target) {
  qd::os::CriticalSectionLock hold(lock_);
  // Goes in at the head, so a timer added from inside a callback is not reached by the walk in
  // progress.
  timers_ = new Timer{timers_, due, period, target, false};
}

void CtrlClock::RemoveTimer(TimerTarget* target) {
  qd::os::CriticalSectionLock hold(lock_);
  for (Timer* t = timers_; t != nullptr; t = t->next) {
    if (t->target == target && !t->removed) {
      t->removed = true;
      if (inCallback_) ++removedDuringCallback_;
    }
  }
  if (!inCallback_) Purge();
}

void CtrlClock::Purge() {
  Timer** link = &timers_;
  while (Timer* t = *link) {
    if (t->removed) {
      *link = t->next;
      delete t;
    } else {
      link = &t->next;
    }
  }
  removedDuringCallback_ = 0;
}

void CtrlClock::Update(std::int64_t now) {
  qd::os::CriticalSectionLock hold(lock_);
  current_ = now;
  // A timer fires up to one look-ahead early, but its target is told `now`, not the due time.
  const std::int64_t horizon = now + lookAhead_;
  inCallback_ = true;
  for (Timer* t = timers_; t != nullptr; t = t->next) {
    if (t->removed || t->due >= horizon) continue;
    // lock_ stays held here, so a target that calls RemoveTimer or GetTime relies on the lock
    // being re-entrant.
    t->target->OnTimer(now);
    if (t->removed) continue;
    if (t->period <= 0) {
      t->removed = true;
      continue;
    }
    // Onto the first grid point after now, at least one period on.
    const std::int64_t late = now - t->due;
    const std::int64_t periods = late > 0 ? (late + t->period - 1) / t->period : 1;
    t->due += t->period * (periods > 0 ? periods : 1);
  }
  inCallback_ = false;
  Purge();
}

}  // namespace qd::ctrl
