#pragma once

#include <cstdint>
#include <vector>

namespace qd::os {

// One record of the monitor list: the monitor's handle and its rectangle in
// screen pixels (left, top, right, bottom).
struct MonitorRecord {
  std::uintptr_t handle = 0;
  float rect[4] = {};
};

// Rebuilds the process-wide monitor list from the display's monitors (at most
// 16, in the platform's order). Native windows call it when they are built and
// when the display changes.
void RefreshMonitorList();

// A copy of the list (refreshed first if nothing has built it yet). The first
// record's handle is the default monitor of video textures.
std::vector<MonitorRecord> GetMonitorList();
std::uint32_t GetMonitorCount();

}  // namespace qd::os
