#pragma once

#include <cstdint>

#include "framework/os/CriticalSection.h"
#include "framework/property/RefCounted.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {

// Media ticks per second: 1/254016000000 s divides every common frame and
// sample rate.
using yulmediatypes::kTicksPerSecond;

// The controller's clock in media ticks, advanced by the controller thread,
// with timers that fire a look-ahead before they are due.
class CtrlClock : public qd::RefCounted {
 public:
  class TimerTarget {
   public:
    virtual ~TimerTarget() = default;
    virtual void OnTimer(std::int64_t now) = 0;
  };

  CtrlClock();

  // The performance counter in media ticks.
  static std::int64_t Now();
  // `counter` counts of a `frequency` Hz counter in media ticks, exactly: no
  // drift, whatever the frequency.
  static std::int64_t CounterToTicks(std::int64_t counter, std::int64_t frequency);

  // Sets the current time and calls every timer due before now + look-ahead.
  void Update(std::int64_t now);
  std::int64_t GetTime();
  std::int64_t LookAhead() const { return lookAhead_; }

  // A timer first due at `due`, then every `period` ticks (0 or less: once).
  void AddTimer(std::int64_t due, std::int64_t period, TimerTarget* target);
  // Removes the target's timers; safe from inside a timer call.
  void RemoveTimer(TimerTarget* target);

 protected:
  ~CtrlClock() override;

 private:
  struct Timer {
    Timer* next;
    std::int64_t due;
    std::int64_t period;
    TimerTarget* target;
    bool removed;
  };

  void Purge();

  std::int64_t lookAhead_ = 2540160000;  // 10 ms
  std::int64_t current_ = 0;
  qd::os::CriticalSection lock_;
  Timer* timers_ = nullptr;
  bool inCallback_ = false;
  std::uint32_t removedDuringCallback_ = 0;
};

// The controller clock's time now, in media ticks (the process clock).
inline std::int64_t GetClockTicks() { return CtrlClock::Now(); }

}  // namespace qd::ctrl
