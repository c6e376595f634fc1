#pragma once

#include <cstdint>
#include <functional>

namespace kelvra::utility {

// Measures elapsed seconds from two sources that may disagree: a fine
// counter (microseconds) and a coarse millisecond tick that wraps at 2^32.
// When the counter strays more than half a second from the tick (a counter
// that jumps, as some processors' do when they change speed), the tick
// decides. Both sources default to the process clock, so tests drive the
// stopwatch with the manual clock and can make either source jump.
class Stopwatch {
 public:
  struct Sources {
    // Null when the system has no usable counter: the tick then decides.
    std::function<std::int64_t()> microseconds;
    std::function<std::uint32_t()> ticks;
  };

  Stopwatch();
  explicit Stopwatch(Sources sources);

  // Starts (again) from now.
  void Start();
  // Freezes the reading at now.
  void Stop();
  // Seconds since Start (until Stop when stopped); never negative.
  double Seconds();

  bool IsStopped() const { return stopped_; }

  // The process clock as a counter and as a wrapping tick.
  static Sources ProcessClock();

 private:
  Sources sources_;
  std::int64_t startCounter_ = 0;
  std::int64_t stopCounter_ = 0;
  bool stopped_ = false;
  double frequency_ = 0;
  std::uint32_t startTick_ = 0;
  std::uint32_t stopTick_ = 0;
  bool counterUsable_ = false;
};

}  // namespace kelvra::utility
