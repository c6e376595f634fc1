#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvra {

// A manual-reset event on a mutex and a condition variable: one thread sets
// it, any number wait for it, with a time-out in milliseconds measured on the
// process clock (so tests run their time-outs on a manual clock). A Set wakes
// everybody waiting at that moment even when a Reset follows at once: a
// waiter leaves because the generation moved, not because it finds the flag.
//
// Not a handle: it cannot be waited on together with other objects, and it
// cannot be copied. Its destructor sets it and waits for the waiters to
// leave. Wait answers true when signalled, the opposite of Handle::Wait. For
// a wait on several objects at once, qd::os::Event (framework/os/Event.h) is
// the event to use.
class Event {
 public:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  explicit Event(bool initiallySignalled = false);
  // Sets the event first, so no waiter stays blocked.
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event and wakes every current waiter; nothing when it is
  // signalled already.
  void Set();
  // Clears the flag; takes no lock and wakes nobody.
  void Reset();
  // True when the event is or becomes signalled within `milliseconds`
  // (kInfinite: no limit; 0: only looks at the flag).
  bool Wait(std::uint32_t milliseconds);

  bool IsSignalled() const { return signalled_.load() != 0; }
  // Threads blocked in Wait now (tests).
  std::uint32_t Waiters();

 private:
  std::atomic<std::int32_t> signalled_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::uint32_t generation_ = 0;
  std::uint32_t waiters_ = 0;
};

}  // namespace kelvra
