/*
 * Finds the size of the largest cache by collecting the descriptor bytes that
 * processor-information leaf 2 returns and matching them against a fixed table. The result is kept
 * after the first query, and callers reach it through a replaceable function pointer; 0 stands for
 * unknown.
 */
#include "simd/memory/CacheSize.h"

#include <cpuid.h>

namespace simd {

const CacheSizeEntry CacheSizeTable[26] = {
    {0x4D, 0x16}, {0x4C, 0x34}, {0x4B, 0x15}, {0x47, 0x15}, {0x4A, 0x33}, {0x49, 0x14}, {0x29, 0x14},
    {0x46, 0x14}, {0x25, 0x13}, {0x7D, 0x13}, {0x85, 0x13}, {0x45, 0x13}, {0x23, 0x12}, {0x87, 0x12},
    {0x7C, 0x12}, {0x78, 0x12}, {0x84, 0x12}, {0x44, 0x12}, {0x22, 0x11}, {0x7B, 0x11}, {0x86, 0x11},
    {0x3E, 0x11}, {0x7F, 0x11}, {0x83, 0x11}, {0x43, 0x11}, {0x00, 0x00}};

std::uint32_t CacheSizeOf(const std::uint8_t* descriptors, int count) {
  // The table is the outer loop, so its order decides and not that of the bytes: the largest
  // listed cache wins. Code 0x34 gives 3 << 22, or 12 MB.
  for (const CacheSizeEntry* entry = CacheSizeTable; entry->descriptor != 0; ++entry) {
    for (int i = 0; i < count; ++i) {
      if (descriptors[i] == entry->descriptor)
        return static_cast<std::uint32_t>(entry->sizeCode >> 4) << ((entry->sizeCode & 15) + 18);
    }
  }
  return 0;
}

namespace {

std::uint32_t AskProcessor() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  // "GenuineIntel" as the three words of leaf 0.
  if (b != 0x756e6547 || d != 0x49656e69 || c != 0x6c65746e || a < 2) return 0;
  __cpuid(2, a, b, c, d);
  if ((a & 0xff) != 1) return 0;
  std::uint8_t bytes[16];
  const unsigned regs[4] = {a, b, c, d};
  int count = 0;
  for (int r = 0; r < 4; ++r) {
    // A set top bit marks a register without valid descriptors.
    if (regs[r] & 0x80000000u) continue;
    // The low byte of the first register is the iteration count, not a descriptor, so at most 15
    // bytes are stored.
    for (int k = r == 0 ? 1 : 0; k < 4; ++k) bytes[count++] = static_cast<std::uint8_t>(regs[r] >> (8 * k));
  }
  return CacheSizeOf(bytes, count);
}

}  // namespace

std::uint32_t QueryLargestCache() {
  // The processor identification instruction can take microseconds (a
  // virtual machine traps it), and the answer never changes: ask once.
  static const std::uint32_t bytes = AskProcessor();
  return bytes;
}

std::uint32_t (*LargestCacheProbe)() = &QueryLargestCache;

}  // namespace simd
