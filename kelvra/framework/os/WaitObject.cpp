#include "framework/os/WaitObject.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/Clock.h"

namespace qd::os {

namespace {

// One lock for the state of every waitable object: waits on several objects
// must see their states together, and signalling is rare enough that a single
// lock costs nothing measurable.
std::mutex& StateLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

struct WaitObject::Waiter {
  std::condition_variable wake;
  bool timedOut = false;
};

std::shared_ptr<WaitObject> WaitObject::MakeEvent() {
  return std::shared_ptr<WaitObject>(new WaitObject(Kind::kEvent, 0));
}

std::shared_ptr<WaitObject> WaitObject::MakeSemaphore(std::int32_t maximum) {
  return std::shared_ptr<WaitObject>(new WaitObject(Kind::kSemaphore, maximum));
}

std::shared_ptr<WaitObject> WaitObject::MakeThreadCompletion() {
  return std::shared_ptr<WaitObject>(new WaitObject(Kind::kThread, 0));
}

bool WaitObject::Signalled() const { return kind_ == Kind::kSemaphore ? count_ > 0 : signalled_; }

void WaitObject::Consume() {
  if (kind_ == Kind::kSemaphore) --count_;
}

void WaitObject::WakeWaiters() {
  for (Waiter* w : waiters_) w->wake.notify_all();
}

bool WaitObject::Set() {
  std::lock_guard lock(StateLock());
  if (closed_ || kind_ == Kind::kSemaphore) return false;
  signalled_ = true;
  WakeWaiters();
  return true;
}

bool WaitObject::Reset() {
  std::lock_guard lock(StateLock());
  if (closed_ || kind_ != Kind::kEvent) return false;
  signalled_ = false;
  return true;
}

bool WaitObject::Release(std::int32_t count, std::int32_t* previous) {
  std::lock_guard lock(StateLock());
  if (closed_ || kind_ != Kind::kSemaphore || count <= 0 || count > maximum_ - count_) return false;
  if (previous) *previous = count_;
  count_ += count;
  WakeWaiters();
  return true;
}

void WaitObject::Close() {
  std::lock_guard lock(StateLock());
  closed_ = true;
  WakeWaiters();
}

int WaitObject::Wait(std::span<WaitObject* const> objects, bool all, std::uint32_t milliseconds) {
  if (objects.empty()) return -1;
  Waiter waiter;
  std::optional<base::Timeout> timeout;
  int result = -1;
  {
    std::unique_lock lock(StateLock());
    for (;;) {
      bool closed =
          std::any_of(objects.begin(), objects.end(), [](WaitObject* o) { return !o || o->closed_; });
      if (closed) break;
      if (all) {
        if (std::all_of(objects.begin(), objects.end(), [](WaitObject* o) { return o->Signalled(); })) {
          for (WaitObject* o : objects) o->Consume();
          result = 0;
          break;
        }
      } else {
        auto it = std::find_if(objects.begin(), objects.end(), [](WaitObject* o) { return o->Signalled(); });
        if (it != objects.end()) {
          (*it)->Consume();
          result = static_cast<int>(it - objects.begin());
          break;
        }
      }
      if (milliseconds == 0 || waiter.timedOut) break;
      if (milliseconds != kInfinite && !timeout) {
        // The time-out runs on the process clock; it takes the state lock,
        // so start it with the lock released and look again after.
        lock.unlock();
        timeout.emplace(std::int64_t{milliseconds} * 1000, [&waiter] {
          std::lock_guard inner(StateLock());
          waiter.timedOut = true;
          waiter.wake.notify_all();
        });
        lock.lock();
        continue;
      }
      for (WaitObject* o : objects) o->waiters_.push_back(&waiter);
      waiter.wake.wait(lock);
      for (WaitObject* o : objects) std::erase(o->waiters_, &waiter);
    }
  }
  // Ended with the state lock released, as the time-out may be taking it.
  timeout.reset();
  return result;
}

}  // namespace qd::os
