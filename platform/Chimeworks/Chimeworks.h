#pragma once

#include <cstdint>

namespace QV::Chimeworks {

// Counted start and stop of the audio render library: the first start
// readies it, the last stop lets it go; an unmatched stop is ignored. Both 0.
std::int32_t Initialize();
std::int32_t Shutdown();
// Starts outstanding.
std::int32_t StartCount();

}  // namespace QV::Chimeworks
