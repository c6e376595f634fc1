#pragma once

#include <cstdint>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The foundation's profiling counter: the processor's time-stamp counter,
// which runs at one rate on every core here. A read costs a few
// nanoseconds, a clock read tens; that matters where each of millions of
// reads from a cache is timed. Only for measuring work: waits, time-outs
// and pacing read the process clock, which tests drive.
class ProfileCounter {
 public:
  static std::int64_t Read() { return static_cast<std::int64_t>(__builtin_ia32_rdtsc()); }
  // Counts a second, measured against the steady clock since the library
  // was loaded (waiting out the rest of 5 ms when asked sooner, for a
  // figure good to a few parts in a million).
  KWB_API static double TicksPerSecond();
};

}  // namespace KWB
