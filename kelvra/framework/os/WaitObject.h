#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qd::os {

class WaitObject;

// The waitable object behind a handle: a manual-reset event, a counting
// semaphore or a thread's completion. All waiting goes through WaitObject::Wait
// so that one call can wait on several objects of any kind, and every time-out
// is measured on the process clock (base::CurrentClock).
class WaitObject {
 public:
  enum class Kind { kEvent, kSemaphore, kThread };

  static std::shared_ptr<WaitObject> MakeEvent();
  static std::shared_ptr<WaitObject> MakeSemaphore(std::int32_t maximum);
  static std::shared_ptr<WaitObject> MakeThreadCompletion();

  // Waits for one (all = false) or every (all = true) object. Returns the
  // index of the object that satisfied the wait (0 when all were needed), or
  // -1 when the time ran out, an object was closed or the list was empty.
  // 0xFFFFFFFF milliseconds waits without limit; 0 only polls.
  static int Wait(std::span<WaitObject* const> objects, bool all, std::uint32_t milliseconds);

  // Event: set or clear the signal. Thread completion: Set marks it finished.
  bool Set();
  bool Reset();
  // Semaphore: adds `count`; refused when the count is not positive or the
  // total would pass the maximum. `previous` receives the count before.
  bool Release(std::int32_t count, std::int32_t* previous = nullptr);
  void Close();

  Kind kind() const { return kind_; }

  struct Waiter;

 private:
  explicit WaitObject(Kind kind, std::int32_t maximum) : kind_(kind), maximum_(maximum) {}
  bool Signalled() const;
  void Consume();
  void WakeWaiters();

  Kind kind_;
  std::int32_t maximum_;
  std::int32_t count_ = 0;
  bool signalled_ = false;
  bool closed_ = false;
  std::vector<Waiter*> waiters_;
};

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace qd::os
