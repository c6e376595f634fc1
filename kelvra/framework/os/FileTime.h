#pragma once

#include <cstdint>

namespace qd::os {

// Platform file times count 100-nanosecond units since 1601-01-01 00:00 UTC.
// File headers want the same units from 1970 (Unix-style stamps) or from 1904
// (QuickTime).
inline constexpr std::int64_t FileTimeToTicks1970(std::uint64_t fileTime) {
  return static_cast<std::int64_t>(fileTime - 116444736000000000ull);
}

inline constexpr std::int64_t FileTimeToTicks1904(std::uint64_t fileTime) {
  return static_cast<std::int64_t>(fileTime - 95616288000000000ull);
}

}  // namespace qd::os
