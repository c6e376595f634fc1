#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace base {

// One display monitor: an opaque handle and its rectangle in screen pixels
// (right and bottom exclusive).
struct MonitorInfo {
  std::uintptr_t handle = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr std::size_t kMaxMonitors = 16;

// The monitors of the display, at most 16, in the platform's order. The UI
// toolkit installs a source that lists its screens; until then (and in tests
// that install nothing) there is one monitor of 1920 x 1080 at the origin
// with handle 1. The framework's monitor list and the Direct3D adapters both
// read it, so they agree.
std::vector<MonitorInfo> QueryMonitors();

using MonitorSource = std::function<std::vector<MonitorInfo>()>;

// Installs the source; null restores the single default monitor.
void SetMonitorSource(MonitorSource source);

}  // namespace base
