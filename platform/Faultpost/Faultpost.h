#pragma once

#include <cstdint>

extern "C" {

// Starts the crash reporter; the stand-in does nothing and answers 0.
std::int32_t VostrelFaultpostInitialize(void* reserved1, void* reserved2, void* reserved3, void* reserved4);
}
