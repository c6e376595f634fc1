/*
 * Measures an event rate in microseconds of clock time. Count starts the clock itself when idle,
 * and Rate measures up to now while running, or up to the time Stop noted.
 */
#include "capture/streams/ThroughputProfiler.h"

#include "framework/os/Clock.h"

namespace qd::ctrl {

void ThroughputProfiler::Restart() {
  start_ = qd::os::GetMicroseconds();
  count_ = 0;
  state_ = 1;
}

void ThroughputProfiler::Count() {
  if (state_.load() == 0) {
    start_ = qd::os::GetMicroseconds();
    count_ = 1;
    state_ = 1;
    return;
  }
  ++count_;
}

void ThroughputProfiler::Stop() {
  stop_ = qd::os::GetMicroseconds();
  state_ = 0;
}

double ThroughputProfiler::Rate() const {
  const std::int32_t count = count_.load();
  if (count < 1) return 0.0;
  const std::int64_t end = state_.load() == 1 ? qd::os::GetMicroseconds() : stop_.load();
  const std::int64_t elapsed = end - start_.load();
  if (elapsed == 0) return 0.0;
  // 50 events in 2000000 microseconds give 25 a second.
  return static_cast<double>(count) / (static_cast<double>(elapsed) / 1000000.0);
}

}  // namespace qd::ctrl
