// The reduced inverse DCTs of the half-size decode in single precision, on
// four lanes (SSE2, every processor of this platform) or on eight (AVX2,
// chosen at run time where the processor has it). Both give the same bytes.

#include "simd/idct/InvDctHalved.h"

#include "simd/idct/InvDctHalvedKernels.h"

namespace simd {

namespace halved {
const SplatTable<2> kASplat = MakeSplats(kA);
const SplatTable<4> kTSplat = MakeSplats(kT);
const PairSplats kAPairSplat = MakePairSplats(kA);
}  // namespace halved

namespace {

// The block's rows as floats, columns 0-3 in `left` and 4-7 in `right`; row
// 4 only where it has a weight.
template <bool Row4>
inline void Load(const std::int16_t* block, __m128 left[8], __m128 right[8]) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    if (k == 4 && !Row4) continue;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    left[k] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    right[k] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
  }
}

// The reduced block on four lanes, stored as 16-bit values or clipped bytes.
template <class Dst, bool Add = false>
inline void HalvedSse2(const std::int16_t* block, Dst* dst, std::int32_t dstStep) {
  // Rows folded: the four rows of A X, in two halves of four columns.
  __m128 rowsLeft[8], rowsRight[8], left[4], right[4];
  Load<false>(block, rowsLeft, rowsRight);
  Fold<Ops4>(rowsLeft, left);
  Fold<Ops4>(rowsRight, right);
  // Then its columns.
  FoldColumnsAndStore<Dst, Add>(left, right, dst, dstStep);
}

using Transform = void (*)(const std::int16_t*, std::int16_t*, std::int32_t);

using AddHalved = void (*)(const std::int16_t*, std::uint8_t*, std::int32_t);

struct Chosen {
  Transform halved;
  Transform halfWidth;
  AddHalved addHalved;
  AddHalved addToHalved;
};

// SSE2 from the start (constant-initialised, so any caller before the
// processor has been asked gets it), AVX2 once the processor has said so.
Chosen chosen = {variants::InvDct8x8HalvedSse2, variants::InvDct8x8HalfWidthSse2,
                 variants::InvDct8x8AddHalvedSse2, variants::InvDct8x8AddToHalvedSse2};

[[maybe_unused]] const bool kAskedTheProcessor = [] {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    chosen = {variants::InvDct8x8HalvedAvx2, variants::InvDct8x8HalfWidthAvx2,
              variants::InvDct8x8AddHalvedAvx2, variants::InvDct8x8AddToHalvedAvx2};
  return true;
}();

}  // namespace

namespace variants {

void InvDct8x8HalvedSse2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  HalvedSse2(block, dst, dstStep);
}

void InvDct8x8AddHalvedSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  HalvedSse2(block, dst, dstStep);
}

void InvDct8x8AddToHalvedSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  HalvedSse2<std::uint8_t, true>(block, dst, dstStep);
}

void InvDct8x8HalfWidthSse2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  // The eight rows of T X, in two halves of four columns.
  __m128 rowsLeft[8], rowsRight[8], left[8], right[8];
  Load<true>(block, rowsLeft, rowsRight);
  Full<Ops4>(rowsLeft, left);
  Full<Ops4>(rowsRight, right);
  // Columns folded, four rows at a time.
  for (int r = 0; r < 8; r += 4) FoldColumnsAndStore(left + r, right + r, dst + r * dstStep, dstStep);
}

bool HalvedHasAvx2() { return chosen.halved == InvDct8x8HalvedAvx2; }

}  // namespace variants

void InvDct8x8AddToHalved(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  chosen.addToHalved(block, dst, dstStep);
}

void InvDct8x8Halved(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  chosen.halved(block, dst, dstStep);
}

void InvDct8x8HalfWidth(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  chosen.halfWidth(block, dst, dstStep);
}

void InvDct8x8AddHalved(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  chosen.addHalved(block, dst, dstStep);
}

}  // namespace simd
