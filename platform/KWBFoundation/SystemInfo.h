#pragma once
#include <cstdint>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The machine's memory and load, as the system reports them.
class KWB_API SystemInfo {
 public:
  // Bytes of physical memory (MemTotal of /proc/meminfo).
  static std::uint64_t GetTotalPhysicalMemory();
  // Bytes still available to programs (MemAvailable).
  static std::uint64_t GetAvailablePhysicalMemory();
  // The share of processor time spent busy since the previous call (the
  // first call: since boot), from 0 to 1, from /proc/stat.
  static float GetSystemLoad();
};

}  // namespace KWB
