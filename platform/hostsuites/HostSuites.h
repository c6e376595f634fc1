#pragma once

#include <cstdint>

#include "yulmediatypes/TickTime.h"

namespace hostsuites {

// Registers the seven outside suites with Sprigwell (which must be running);
// 0, or the first registration's failure.
std::int32_t RegisterHostSuites();

// Standard-rate codes 1 to 8 of the time suite: 23.976, 24, 25, 29.97, 30,
// 50, 59.94 and 60 frames a second.
using yulmediatypes::kTicksPerSecond;
// Ticks per frame of a code; 0 for another code.
std::int64_t TicksPerFrameOfRateCode(std::int32_t code);

// The memory manager suite's reservations: the last one per plug-in id.
std::uint32_t ReservedMemory(std::uint32_t pluginId);

}  // namespace hostsuites
