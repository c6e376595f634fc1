#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qd::os {

// The display monitors, as the Direct3D surface manager reads them: at most
// 16 entries of a handle and the monitor's rectangle; a monitor already in
// the table (same handle) is not added twice, and monitors past the 16th
// are ignored.
class MonitorTable {
 public:
  static constexpr std::uint32_t kMaxMonitors = 16;

  struct Entry {
    const void* handle = nullptr;  // the QScreen, or a test's token
    float left = 0, top = 0, right = 0, bottom = 0;
  };

  // Re-reads the monitors (QGuiApplication::screens, or the test source).
  static void Refresh();
  static std::uint32_t GetCount();
  static Entry GetEntry(std::uint32_t index);

  // Tests replace the monitors the table is read from; null restores the
  // screens.
  using Source = std::function<std::vector<Entry>()>;
  static void SetSourceForTest(Source source);
};

}  // namespace qd::os
