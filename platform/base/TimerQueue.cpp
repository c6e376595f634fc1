/*
 * Keeps one-shot timers in a map and runs the due ones on the thread that calls FireDue. One mutex
 * guards all the state, and one condition variable serves every wait: for a callback to end, for a
 * timer to appear and for the change count to move. FireDue records the running timer's id and
 * thread, from which Cancel decides whether it must wait.
 */
#include "base/TimerQueue.h"

namespace base {

TimerId TimerQueue::Add(std::int64_t due, TimerCallback callback) {
  std::lock_guard lock(mutex_);
  TimerId id = nextId_++;
  // The id breaks ties, so timers with equal due times fire in the order they were added.
  timers_.emplace(std::make_pair(due, id), std::move(callback));
  ++generation_;
  changed_.notify_all();
  return id;
}

void TimerQueue::Cancel(TimerId id) {
  std::unique_lock lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      ++generation_;
      changed_.notify_all();
      return;
    }
  }
  // On the firing thread a wait would never end: the callback it waits for could not return.
  if (firingThread_ == std::this_thread::get_id()) return;
  changed_.wait(lock, [&] { return firing_ != id; });
}

void TimerQueue::FireDue(std::int64_t now) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Only one thread fires at a time, so Cancel can wait for the callback.
    if (firingThread_ != std::this_thread::get_id()) changed_.wait(lock, [&] { return firing_ == 0; });
    // Looked up afresh each round, as the map may have changed while a callback ran without the
    // lock.
    auto it = timers_.begin();
    if (it == timers_.end() || it->first.first > now) break;
    TimerId id = it->first.second;
    TimerCallback callback = std::move(it->second);
    timers_.erase(it);
    // A callback may itself fire timers on this thread; restore its state after.
    TimerId outer = firing_;
    std::thread::id outerThread = firingThread_;
    firing_ = id;
    firingThread_ = std::this_thread::get_id();
    ++generation_;
    changed_.notify_all();
    lock.unlock();
    callback();
    lock.lock();
    firing_ = outer;
    firingThread_ = outerThread;
    changed_.notify_all();
  }
}

std::optional<std::int64_t> TimerQueue::NextDue(std::uint64_t* generation) {
  std::lock_guard lock(mutex_);
  if (generation) *generation = generation_;
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

std::size_t TimerQueue::Pending() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool TimerQueue::WaitForPending(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return timers_.size() >= count && firing_ == 0; });
}

bool TimerQueue::WaitForDue(std::int64_t due, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Ids start at 1, so {due, 0} sorts before every timer with that due time.
    const auto it = timers_.lower_bound({due, 0});
    return it != timers_.end() && it->first.first == due && firing_ == 0;
  });
}

void TimerQueue::WaitForChange(std::chrono::steady_clock::time_point until, std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] { return generation_ != generation; });
}

}  // namespace base
