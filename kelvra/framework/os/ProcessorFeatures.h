#pragma once

#include <cstdint>

namespace qd {

// Process-wide processor flags, 0 or 1 each. They are set once during static
// initialisation, before any start-up code runs, and only read afterwards.
struct CpuFeatures {
  static std::uint8_t mmx;
  static std::uint8_t sse;
  static std::uint8_t sse2;
  static std::uint8_t sse3;
};

}  // namespace qd

namespace qd::os {

// The vector control word the probe loads on the start-up thread: flush to
// zero, round to nearest, all exceptions masked, status bits clear.
inline constexpr std::uint32_t kProbeVectorControlWord = 0x9f80;

// The control word a freshly started thread has by default (all exceptions
// masked, round to nearest, no flush to zero).
inline constexpr std::uint32_t kDefaultVectorControlWord = 0x1f80;

struct CpuIdLeaf1 {
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// Derives the four flags from the leaf-1 registers, each flag from its own
// bit, and loads the control word when SSE is present. Split out of the static
// probe so that tests can feed it other processors' answers.
void ApplyProcessorProbe(const CpuIdLeaf1& leaf);

// Reads the running processor's leaf-1 registers.
CpuIdLeaf1 QueryCpuIdLeaf1();

std::uint32_t GetVectorControlWord();
void SetVectorControlWord(std::uint32_t word);

// Routine pointers the probe stores; kept for completeness, nothing calls them.
using CacheRoutine = void (*)(const void* begin, std::size_t bytes);
using FloatToIntRoutine = int (*)(float);
extern CacheRoutine g_prefetchRead;
extern CacheRoutine g_prefetchNoKeep;
extern CacheRoutine g_touchLines;
extern FloatToIntRoutine g_truncateCrt;
extern FloatToIntRoutine g_roundFpu;
extern FloatToIntRoutine g_roundSse;
extern FloatToIntRoutine g_truncateSse;

}  // namespace qd::os
