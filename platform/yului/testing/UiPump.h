#pragma once

#include <cstdint>
#include <functional>

#include "base/Clock.h"

namespace yului::harness {

// Runs the UI of a test by hand: Qt's events and the UI queue, on a manual
// clock that it installs for its lifetime (so toolkit timers fire only as
// the test advances time).
class UiPump {
 public:
  UiPump();
  ~UiPump();
  UiPump(const UiPump&) = delete;
  UiPump& operator=(const UiPump&) = delete;

  base::ManualClock& Clock() { return clock_; }

  // Handles Qt's posted events and the UI queue until nothing is left.
  // Work that keeps posting more work fails the test after 10,000 steps.
  // Returns the number of UI-queue tasks run.
  std::size_t Drain();
  // Moves the clock forward by `ms`, stopping at each timer's due time to
  // fire it and drain, so timers run in order and at their time.
  void Advance(std::int64_t ms);
  // Drains and advances in steps of `stepMs` until `done` is true or
  // `timeoutMs` of clock time passed; returns `done`'s last answer.
  bool RunUntil(const std::function<bool()>& done, std::int64_t timeoutMs = 5000, std::int64_t stepMs = 10);

  static constexpr int kMaxSteps = 10000;

 private:
  base::ManualClock clock_;
  base::ScopedClock scoped_;
};

}  // namespace yului::harness
