#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::os {

// Suspends the calling thread for the given time on the process clock.
void Sleep(std::uint32_t milliseconds);

// The platform id of the calling thread.
std::uint32_t CurrentThreadId();

}  // namespace qd::os
