#pragma once

#include <cstdint>

#include "framework/os/Handle.h"

namespace qd::os {

// A manual-reset event that starts unsignalled. The owner closes it with
// Handle::Close when done.
//
// A handle, so it can be waited on together with other handles
// (WaitForHandles), and copies share it. A waiter looks at the flag when it
// wakes: a Set that a Reset follows at once may release nobody. Where every
// thread waiting at the moment of a Set must leave, and one event is waited
// on alone, kelvra::Event (framework/sync/Event.h) is the event to use; its
// Wait answers true when signalled, the opposite of Handle::Wait.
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
