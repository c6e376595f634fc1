// The vector 8x8 inverse DCT (levels 2 and 3, one routine): a horizontal pass
// of pairwise 16-bit multiply-adds into 32-bit sums, two rows of outputs
// packed with signed saturation, then a vertical pass on all eight columns in
// 16-bit lanes with saturating additions.
//
// That saturation makes some legal but extreme blocks come out wrong (a
// single coefficient of 2048 in an odd row can be off by more than 100).
// Before transforming, every block is measured against a bound under which no
// step can saturate; blocks beyond it go to the plain arithmetic instead.

#include <emmintrin.h>

#include "simd/PrimitiveVariants.h"
#include "simd/idct/InvDctVectorKernels.h"

namespace simd::variants {
namespace {

// Whether the AVX2 build takes the blocks of the two full transforms; set
// once while static objects are built (before then every block takes SSE2,
// which gives the same values).
const bool g_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// The same for the AVX-512 build (F and BW), which takes them before AVX2
// where the processor has it.
const bool g_avx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}();

inline void Transform(__m128i r[8]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = HorizontalRow(r[i], i);
  Vertical(r);
}

inline void LoadBlock(const std::int16_t* block, __m128i r[8]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = LoadRow(block + 8 * i);
}

// The low 4x4 corner of `block` with zeros elsewhere.
inline void LoadLowCorner(const std::int16_t* block, __m128i r[8]) {
  for (int i = 0; i < 4; ++i) r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * i));
  for (int i = 4; i < 8; ++i) r[i] = _mm_setzero_si128();
}

// The safe-range test and the transform over the rows `Kind` names; false
// (nothing transformed) when the block lies outside the safe range.
template <Rows Kind>
inline bool TransformRows(__m128i r[8]) {
  if (!Safe<Kind>(r)) return false;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    r[i] = RowUsed<Kind>(i) ? HorizontalRow(r[i], i)
                            : _mm_set1_epi16(static_cast<std::int16_t>(kRowRound[i] >> 11));
  Vertical(r);
  return true;
}

// Loads `block` and transforms it in `r`; false (for the plain arithmetic)
// when it lies outside the safe range. Always inlined: with `r` in memory
// across a call the transform costs a tenth more.
[[gnu::always_inline]] inline bool LoadAndTransform(const std::int16_t* block, __m128i r[8]) {
  LoadBlock(block, r);
  switch (RowsOf(r)) {
    case Rows::kEdge:
      return TransformRows<Rows::kEdge>(r);
    case Rows::kLow:
      return TransformRows<Rows::kLow>(r);
    default:
      return TransformRows<Rows::kAll>(r);
  }
}

}  // namespace

void InvDctVectorArithmetic(const std::int16_t* block, std::int16_t* out) {
  __m128i r[8];
  LoadBlock(block, r);
  Transform(r);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), r[i]);
}

bool InvDctVectorSafe(const std::int16_t* block) {
  __m128i r[8];
  LoadBlock(block, r);
  return Safe(r);
}

Status InvDct8x8AVector(std::int16_t* block) {
  if (block == nullptr) return kStatusNullPointer;
  __m128i r[8];
  LoadLowCorner(block, r);
  if (!Safe(r)) return InvDct8x8APlain(block);
  Transform(r);
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
  return kStatusOk;
}

KELVRA_INV_DCT_VECTOR_ENTRIES(Sse2, LoadAndTransform, Plain)

bool InvDctVectorHasAvx2() { return g_avx2; }
bool InvDctVectorHasAvx512() { return g_avx512; }

Status InvDct8x8BVector(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  if (g_avx512) return InvDct8x8BAvx512(block, dst, dstStep);
  return g_avx2 ? InvDct8x8BAvx2(block, dst, dstStep) : InvDct8x8BSse2(block, dst, dstStep);
}

Status InvDct8x8AddVector(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                          std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {
  if (g_avx512) return InvDct8x8AddAvx512(block, dst, dstStep, levelShift, clipLow, clipHigh);
  return g_avx2 ? InvDct8x8AddAvx2(block, dst, dstStep, levelShift, clipLow, clipHigh)
                : InvDct8x8AddSse2(block, dst, dstStep, levelShift, clipLow, clipHigh);
}

}  // namespace simd::variants
