/*
 * Probes the processor while static objects are initialized and publishes the result as feature
 * flags and routine pointers. The constructor of g_probe passes the CPUID answer to
 * ApplyProcessorProbe, which sets the flags, the calling thread's vector control word and then the
 * pointers. Until that runs the pointers are null, so static initializers elsewhere cannot count
 * on them.
 */
#include "framework/os/ProcessorFeatures.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstddef>

namespace qd {

std::uint8_t CpuFeatures::mmx = 0;
std::uint8_t CpuFeatures::sse = 0;
std::uint8_t CpuFeatures::sse2 = 0;
std::uint8_t CpuFeatures::sse3 = 0;

}  // namespace qd

namespace qd::os {

CacheRoutine g_prefetchRead = nullptr;
CacheRoutine g_prefetchNoKeep = nullptr;
CacheRoutine g_touchLines = nullptr;
FloatToIntRoutine g_truncateCrt = nullptr;
FloatToIntRoutine g_roundFpu = nullptr;
FloatToIntRoutine g_roundSse = nullptr;
FloatToIntRoutine g_truncateSse = nullptr;

namespace {

constexpr std::size_t kCacheLine = 64;

void PrefetchRead(const void* begin, std::size_t bytes) {
  const char* p = static_cast<const char*>(begin);
  for (std::size_t i = 0; i < bytes; i += kCacheLine) _mm_prefetch(p + i, _MM_HINT_T0);
}

void PrefetchNoKeep(const void* begin, std::size_t bytes) {
  const char* p = static_cast<const char*>(begin);
  for (std::size_t i = 0; i < bytes; i += kCacheLine) _mm_prefetch(p + i, _MM_HINT_NTA);
}

void TouchLines(const void* begin, std::size_t bytes) {
  // Unlike a prefetch hint this really reads memory, so the range must be readable; volatile keeps
  // the unused loads from being dropped.
  const volatile char* p = static_cast<const volatile char*>(begin);
  for (std::size_t i = 0; i < bytes; i += kCacheLine) (void)p[i];
}

int TruncateCrt(float f) { return static_cast<int>(f); }
// Follows the current rounding mode, unlike the truncating routines: in nearest mode 2.7 gives 3
// here and 2 there.
int RoundFpu(float f) { return static_cast<int>(std::nearbyint(f)); }
int RoundSse(float f) { return _mm_cvtss_si32(_mm_set_ss(f)); }
int TruncateSse(float f) { return _mm_cvttss_si32(_mm_set_ss(f)); }

struct ProcessorProbe {
  ProcessorProbe() { ApplyProcessorProbe(QueryCpuIdLeaf1()); }
};

const ProcessorProbe g_probe;

}  // namespace

CpuIdLeaf1 QueryCpuIdLeaf1() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  CpuIdLeaf1 leaf;
  // When leaf 1 is not supported, the leaf is returned as constructed.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    leaf.ecx = ecx;
    leaf.edx = edx;
  }
  return leaf;
}

std::uint32_t GetVectorControlWord() { return _mm_getcsr(); }
void SetVectorControlWord(std::uint32_t word) { _mm_setcsr(word); }

void ApplyProcessorProbe(const CpuIdLeaf1& leaf) {
  CpuFeatures::sse3 = (leaf.ecx >> 0) & 1u;
  CpuFeatures::sse2 = (leaf.edx >> 26) & 1u;
  CpuFeatures::sse = (leaf.edx >> 25) & 1u;
  CpuFeatures::mmx = (leaf.edx >> 23) & 1u;
  // The control word belongs to a thread, so this changes only the one running the probe;
  // PosixThread::Body sets its own.
  if (CpuFeatures::sse) SetVectorControlWord(kProbeVectorControlWord);

  g_prefetchRead = &PrefetchRead;
  g_prefetchNoKeep = &PrefetchNoKeep;
  g_touchLines = &TouchLines;
  g_truncateCrt = &TruncateCrt;
  g_roundFpu = &RoundFpu;
  g_roundSse = &RoundSse;
  g_truncateSse = &TruncateSse;
}

}  // namespace qd::os
