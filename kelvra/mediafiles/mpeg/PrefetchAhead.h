#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// Asks for the rows of a block that the macroblock four to the right (at
// full size; eight at half size, a cache line on) will most likely read or
// write: neighbours mostly move alike, so their rows are then in the cache
// by the time that macroblock is decoded. `luma`, `cb` and `cr` are this
// macroblock's block in a plane (of a reference at its vector, or of the
// picture being written); the steps are those between the block's rows.
// Each macroblock asks for a quarter of the luma rows and one chroma row of
// each plane, in turn by its column (`mbX`, in luma samples), so that a run
// of them covers whole blocks at small cost to each. A prefetch never
// faults, so an address past a plane's end needs no test; the addresses are
// worked out as integers, as they may lie outside the planes, and never
// read.
template <int LumaRows, int ChromaRows>
inline void PrefetchAhead(const std::uint8_t* luma, std::ptrdiff_t lumaStep, const std::uint8_t* cb,
                          const std::uint8_t* cr, std::ptrdiff_t chromaStep, int mbX) {
  static_assert(LumaRows % 4 == 0 && (ChromaRows & (ChromaRows - 1)) == 0);
  constexpr int kLumaEach = LumaRows / 4;
  constexpr int kChromaTurn = ChromaRows < 8 ? ChromaRows : 8;
  // The instruction itself: GCC leaves its built-in prefetch out of some of
  // the decoder's functions.
  const auto fetch = [](const std::uint8_t* base, std::ptrdiff_t offset) {
    const auto* at = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(base) + offset);
    asm volatile("prefetcht0 %0" : : "m"(*at));
  };
  const int column = mbX >> 4;
  const std::ptrdiff_t rows = 64 + (column & 3) * kLumaEach * lumaStep;
  for (int i = 0; i < kLumaEach; ++i) fetch(luma, rows + i * lumaStep);
  const std::ptrdiff_t chroma = 32 + (column & (kChromaTurn - 1)) * chromaStep;
  fetch(cb, chroma);
  fetch(cr, chroma);
}

}  // namespace qd::mpeg
