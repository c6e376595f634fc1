#pragma once

#include <atomic>
#include <cstdint>

namespace qd::ctrl {

// Counts events against the process clock: how many a second came since
// the last restart (the file producer counts presented frames).
class ThroughputProfiler {
 public:
  void Restart();
  void Count();
  void Stop();
  // Events a second; 0 before the first event or when no time has passed.
  double Rate() const;
  std::int32_t GetCount() const { return count_.load(); }

 private:
  std::atomic<std::int32_t> state_{0};  // 0 idle, 1 running
  std::atomic<std::int32_t> count_{0};
  std::atomic<std::int64_t> start_{0};
  std::atomic<std::int64_t> stop_{0};
};

}  // namespace qd::ctrl
