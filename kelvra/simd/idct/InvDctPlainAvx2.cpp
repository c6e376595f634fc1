// The plain 8x8 inverse DCT's arithmetic eight lanes at a time: the vertical
// pass on all eight columns at once (a lane a column), the intermediate
// reduced to 16 bits, then the horizontal pass on all eight rows at once
// after a transpose. Every step is the plain one's in 32-bit wrapping lanes
// (products keep their low 32 bits, shifts are arithmetic), so the results
// are the plain arithmetic's to the bit, and the entries store, clip and add
// them as the plain entries do. The vector builds of the full transforms
// take these for the blocks outside their safe range, where the plain
// arithmetic one sample at a time costs some ten times as much. Every
// function of this file is built for AVX2 and runs only where the processor
// has it.

#include <immintrin.h>

#include "simd/PrimitiveVariants.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "simd/idct/Transpose8x8Avx2.h"

namespace simd::variants {
namespace {

inline __m256i Mul(__m256i x, std::int32_t c) { return _mm256_mullo_epi32(x, _mm256_set1_epi32(c)); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i RoundShift(__m256i x, std::int32_t round, int shift) {
  return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(round)), shift);
}
// The low 16 bits of each lane, read as signed.
inline __m256i Low16(__m256i x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16); }

// The one-dimensional transform of the plain arithmetic on eight lanes:
// x[k] holds input k of every lane's transform, z[k] receives output k.
inline void Transform(const __m256i x[8], __m256i z[8]) {
  const __m256i t = Mul(Add(x[3], x[5]), 27246);
  const __m256i a = Sub(t, Mul(x[5], 9041));
  const __m256i b = Sub(t, Mul(x[3], 45451));
  const __m256i w = Mul(Add(x[1], x[7]), 6393);
  const __m256i c = Add(w, Mul(x[1], 25746));
  const __m256i d = Sub(w, Mul(x[7], 38531));
  const __m256i e0base = Mul(Add(x[0], x[4]), 32768);
  const __m256i e1base = Mul(Sub(x[0], x[4]), 32768);
  const __m256i s = Mul(Add(x[2], x[6]), 17734);
  const __m256i p = Add(s, Mul(x[2], 25080));
  const __m256i q = Sub(s, Mul(x[6], 60547));
  const __m256i o0 = Mul(RoundShift(Add(a, c), 2048, 12), 5793);
  const __m256i o3 = Mul(RoundShift(Add(b, d), 2048, 12), 5793);
  const __m256i o1 = Add(Sub(c, a), Sub(d, b));
  const __m256i o2 = Sub(Sub(c, a), Sub(d, b));
  const __m256i e0 = Add(e0base, p);
  const __m256i e3 = Sub(e0base, p);
  const __m256i e1 = Add(e1base, q);
  const __m256i e2 = Sub(e1base, q);
  z[0] = Add(e0, o0);
  z[7] = Sub(e0, o0);
  z[1] = Add(e1, o1);
  z[6] = Sub(e1, o1);
  z[2] = Add(e2, o2);
  z[5] = Sub(e2, o2);
  z[3] = Add(e3, o3);
  z[4] = Sub(e3, o3);
}

// The plain arithmetic's 64 results, a row a register. A 32-bit value
// shifted right by 21 lies within -1024 and 1023, so they keep their values
// in 16 bits, as the plain entries store them.
inline void Compute(const std::int16_t* block, __m256i out[8]) {
  __m256i x[8];
  // Row k of the block is input k of every column's transform.
  for (int k = 0; k < 8; ++k)
    x[k] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k)));
  Transform(x, out);
  // The intermediate keeps 16 bits, read back as signed.
  for (int k = 0; k < 8; ++k) x[k] = Low16(RoundShift(out[k], 2048, 12));
  // Row i of the intermediate as the lanes' inputs: after the transpose
  // x[n] holds element n of every row.
  avx2::Transpose8x8(x);
  Transform(x, out);
  // out[n] holds output n of every row: back to row order.
  for (int n = 0; n < 8; ++n) out[n] = RoundShift(out[n], 1048576, 21);
  avx2::Transpose8x8(out);
}

// Two rows of 32-bit values in the 16-bit range as sixteen 16-bit values,
// the first row's eight first.
inline __m256i PackRows(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
}

// A row of values between 0 and 255 as eight bytes.
inline void StoreBytes(__m256i row, std::uint8_t* dst) {
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(row), _mm256_extracti128_si256(row, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(words, words));
}

}  // namespace

Status InvDct8x8BPlainAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m256i r[8];
  Compute(block, r);
  // Rows are `dstStep` bytes apart.
  auto* row = reinterpret_cast<std::uint8_t*>(dst);
  for (int i = 0; i < 8; i += 2) {
    const __m256i two = PackRows(r[i], r[i + 1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(two));
    row += dstStep;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_extracti128_si256(two, 1));
    row += dstStep;
  }
  return kStatusOk;
}

Status InvDct8x8AddPlainAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                             std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m256i r[8];
  Compute(block, r);
  // The full 32-bit value plus the level shift, clipped.
  const __m256i shift = _mm256_set1_epi32(levelShift);
  const __m256i low = _mm256_set1_epi32(static_cast<std::int32_t>(clipLow & 0xff));
  const __m256i high = _mm256_set1_epi32(static_cast<std::int32_t>(clipHigh & 0xff));
  for (int i = 0; i < 8; ++i, dst += dstStep)
    StoreBytes(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(r[i], shift), low), high), dst);
  return kStatusOk;
}

Status InvDct8x8AddToPlainAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  __m256i r[8];
  Compute(block, r);
  // Each value added to the byte and saturated.
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
  for (int i = 0; i < 8; ++i, dst += dstStep) {
    const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)));
    const __m256i sum = _mm256_add_epi32(bytes, r[i]);
    StoreBytes(_mm256_min_epi32(_mm256_max_epi32(sum, zero), top), dst);
  }
  return kStatusOk;
}

}  // namespace simd::variants

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
