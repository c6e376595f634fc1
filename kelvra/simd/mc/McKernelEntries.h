#pragma once

// Entry arrays of the vector kernel tables, one per instruction-set build;
// the public McKernelTable objects point at them.

#include <array>

#include "simd/Primitives.h"

namespace simd::mc {

using OneRefEntries = std::array<McKernel, 8>;
using TwoRefEntries = std::array<McKernel, 32>;

// 16 wide, SSE2 and SSE3 builds; planar and with the neighbour two bytes on.
extern const OneRefEntries kOneRef16Sse2;
extern const OneRefEntries kOneRef16Sse3;
extern const OneRefEntries kOneRef16PairsSse2;
extern const OneRefEntries kOneRef16PairsSse3;
extern const TwoRefEntries kTwoRef16Sse2;
extern const TwoRefEntries kTwoRef16Sse3;
extern const TwoRefEntries kTwoRef16PairsSse2;
extern const TwoRefEntries kTwoRef16PairsSse3;

// 8-byte rows: the 8-wide tables of levels 2 and 3, and 16-wide tables that
// handle each row as two 8-byte halves.
extern const OneRefEntries kOneRef8;
extern const TwoRefEntries kTwoRef8;
extern const OneRefEntries kOneRef16Halves;
extern const OneRefEntries kOneRef16HalvesPairs;
extern const TwoRefEntries kTwoRef16Halves;
extern const TwoRefEntries kTwoRef16HalvesPairs;

}  // namespace simd::mc
