/*
 * Measures elapsed time by sampling a fine counter and a coarse tick together at start and stop,
 * and choosing between the two only when the seconds are read.
 */
#include "Source/UI/Stopwatch.h"

#include <cmath>

#include "base/Clock.h"

namespace kelvra::utility {

Stopwatch::Sources Stopwatch::ProcessClock() {
  return {[] { return base::CurrentClock().Microseconds(); },
          [] { return static_cast<std::uint32_t>(base::CurrentClock().Microseconds() / 1000); }};
}

Stopwatch::Stopwatch() : Stopwatch(ProcessClock()) {}

Stopwatch::Stopwatch(Sources sources) : sources_(std::move(sources)) { Start(); }

void Stopwatch::Start() {
  startCounter_ = sources_.microseconds ? sources_.microseconds() : 0;
  startTick_ = sources_.ticks();
  stopped_ = false;
}

void Stopwatch::Stop() {
  stopCounter_ = sources_.microseconds ? sources_.microseconds() : 0;
  stopTick_ = sources_.ticks();
  stopped_ = true;
}

double Stopwatch::Seconds() {
  const std::int64_t counter =
      stopped_ ? stopCounter_ : (sources_.microseconds ? sources_.microseconds() : 0);
  const std::uint32_t tick = stopped_ ? stopTick_ : sources_.ticks();
  // Settled on the first reading and kept; -1 marks a missing counter, so this block doesn't run
  // again.
  if (frequency_ == 0) {
    counterUsable_ = static_cast<bool>(sources_.microseconds);
    frequency_ = counterUsable_ ? 1e6 : -1;
  }
  const double counterSeconds =
      static_cast<double>(counter - startCounter_) / (frequency_ > 0 ? frequency_ : 1.0);
  // The tick wraps at 2^32 milliseconds (49.7 days); the unsigned
  // difference counts forward across the wrap.
  const double tickSeconds = static_cast<double>(static_cast<std::uint32_t>(tick - startTick_)) / 1000.0;
  // Tick 10.0 and counter 10.2 give 10.2; tick 10.0 and counter 12.0 give 10.0. A counter slightly
  // behind its start, -0.2 against a tick of 0.1, is accepted here and then raised to 0.
  double result = tickSeconds;
  if (counterUsable_ && std::fabs(counterSeconds - tickSeconds) <= 0.5) result = counterSeconds;
  return result > 0 ? result : 0;
}

}  // namespace kelvra::utility
