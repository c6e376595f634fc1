/*
 * Reads memory sizes and processor load from Linux's /proc files. The memory queries share one
 * scan and keep nothing, while GetSystemLoad remembers the last counters for the whole process, so
 * every caller restarts the interval the next one measures.
 */
#include "KWBFoundation/SystemInfo.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace KWB {

namespace {

std::uint64_t MemInfoBytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow directly, so a longer name that merely begins with the key is passed
    // over.
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':') {
      std::istringstream fields(line.substr(key.size() + 1));
      std::uint64_t kilobytes = 0;
      fields >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t SystemInfo::GetTotalPhysicalMemory() { return MemInfoBytes("MemTotal"); }

std::uint64_t SystemInfo::GetAvailablePhysicalMemory() { return MemInfoBytes("MemAvailable"); }

float SystemInfo::GetSystemLoad() {
  static std::mutex mutex;
  static std::uint64_t lastBusy = 0;
  static std::uint64_t lastTotal = 0;
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  if (cpu != "cpu") return 0.0f;
  std::uint64_t values[8] = {};
  for (auto& v : values) in >> v;
  // user nice system idle iowait irq softirq steal
  const std::uint64_t idle = values[3] + values[4];
  std::uint64_t total = 0;
  for (auto v : values) total += v;
  const std::uint64_t busy = total - idle;
  std::lock_guard<std::mutex> hold(mutex);
  const std::uint64_t dTotal = total - lastTotal;
  const std::uint64_t dBusy = busy - lastBusy;
  lastTotal = total;
  lastBusy = busy;
  // No tick has passed since the previous call, and dividing would fail.
  if (dTotal == 0) return 0.0f;
  // If total grew by 200 ticks and busy by 50, the load is 0.25.
  const float load = static_cast<float>(dBusy) / static_cast<float>(dTotal);
  return load < 0.0f ? 0.0f : (load > 1.0f ? 1.0f : load);
}

}  // namespace KWB
