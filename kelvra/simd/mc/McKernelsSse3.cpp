// Vector kernels built for SSE3: the same kernels as the SSE2 build, with the
// SSE3 load for unaligned reference rows. Every function of this file is
// compiled for SSE3 and runs only when the dispatch installed level 3.

#include <emmintrin.h>
#include <pmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "simd/mc/McKernelEntries.h"

// Every function below, the engine's templates included, is built for SSE3.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse3")
#endif

#include "simd/mc/McVectorEngine.h"

namespace simd {
namespace {
struct LoadUnalignedSse3 {
  static __m128i Load16(const std::uint8_t* p) {
    return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
  }
};
}  // namespace

namespace mc {
const OneRefEntries kOneRef16Sse3 = VectorTables<LoadUnalignedSse3, 16, 16, 1>::kOneRef;
const OneRefEntries kOneRef16PairsSse3 = VectorTables<LoadUnalignedSse3, 16, 16, 2>::kOneRef;
const TwoRefEntries kTwoRef16Sse3 = VectorTables<LoadUnalignedSse3, 16, 16, 1>::kTwoRef;
const TwoRefEntries kTwoRef16PairsSse3 = VectorTables<LoadUnalignedSse3, 16, 16, 2>::kTwoRef;
}  // namespace mc
}  // namespace simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
