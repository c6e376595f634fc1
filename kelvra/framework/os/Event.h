#pragma once

#include <cstdint>

#include "framework/os/Handle.h"

namespace qd::os {

// A manual-reset event that starts unsignalled. The owner closes it with
// Handle::Close when done.
class Event : public Handle {
 public:
  explicit Event(const char* name = nullptr);

  bool Set();
  bool Reset();

  // Sleeps for `milliseconds` on the process clock, using `event` as the
  // completion signal, then resets it and returns the reset's result. A delay
  // the timer does not accept (0, or above 1000000 ms) returns at once.
  static bool TimerWait(std::uint32_t milliseconds, Event& event);
};

// The timer resolution in milliseconds fixed by the first event, or all bits
// set before any event exists.
std::uint32_t TimerResolution();

}  // namespace qd::os
