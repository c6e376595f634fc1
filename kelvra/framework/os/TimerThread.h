#pragma once

#include <atomic>
#include <cstdint>

#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "framework/property/RefCounted.h"

namespace qd::os {

// Calls one client at a fixed frequency from a time-critical thread. Ticks
// keep to a fixed grid of due times on the process clock; ticks that cannot be
// met are dropped, never delivered in a burst.
class TimerThread : public Thread::Runnable, public RefCounted {
 public:
  class Timed {
   public:
    virtual ~Timed() = default;
    // Bit k of `divisorMask` is set when the tick number is divisible by
    // 2^(k+1), so a client can do work at half, quarter ... of the rate.
    virtual void OnTimer(std::uint32_t divisorMask) = 0;
  };

  // Starts a suspended timer; the client gets no ticks until Resume. Returns
  // the timer with the creator's reference, or null when the frequency is not
  // above 0 or so high that a period would be under a microsecond.
  static TimerThread* Start(double frequency, Timed* client, const char* name);

  void Resume();

  // Stops delivering, ends the thread's current wait and waits for the thread
  // to finish. Must not be called from the timer's own thread. The caller then
  // releases its reference.
  void Stop();

  int Run() override;

  // The divisor mask of tick `tick` (low 32 bits of the tick count).
  static std::uint32_t DivisorMask(std::uint32_t tick) { return ((tick - 1) ^ tick) >> 1; }

 private:
  TimerThread(double frequency, Timed* client);
  ~TimerThread() override;

  double frequency_;
  std::atomic<bool> running_{true};
  std::atomic<bool> suspended_{true};
  Timed* client_;
  std::int64_t startTime_ = 0;
  std::uint64_t tickCount_ = 0;
  Event wake_;
  Thread* thread_ = nullptr;
};

}  // namespace qd::os
