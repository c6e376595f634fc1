#pragma once

// An 8x8 transpose of 32-bit lanes in eight 256-bit registers, shared by the
// AVX2 transforms. Include it where the AVX2 target is in force (after the
// target pragma): it is built with the including file's target.

#include <immintrin.h>

namespace simd::avx2 {

// The columns of an 8x8 block of rows: columns[k] lane i = rows[i] lane k.
inline void Transpose8x8(const __m256 rows[8], __m256 columns[8]) {
  __m256 pairs[8], quads[8];
  for (int r = 0; r < 8; r += 2) {
    pairs[r] = _mm256_unpacklo_ps(rows[r], rows[r + 1]);
    pairs[r + 1] = _mm256_unpackhi_ps(rows[r], rows[r + 1]);
  }
  for (int r = 0; r < 8; r += 4) {
    quads[r] = _mm256_shuffle_ps(pairs[r], pairs[r + 2], 0x44);
    quads[r + 1] = _mm256_shuffle_ps(pairs[r], pairs[r + 2], 0xEE);
    quads[r + 2] = _mm256_shuffle_ps(pairs[r + 1], pairs[r + 3], 0x44);
    quads[r + 3] = _mm256_shuffle_ps(pairs[r + 1], pairs[r + 3], 0xEE);
  }
  for (int k = 0; k < 4; ++k) {
    columns[k] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x20);
    columns[k + 4] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x31);
  }
}

// The same on integer lanes, in place: the shuffles move bits and change
// none of them.
inline void Transpose8x8(__m256i r[8]) {
  __m256 rows[8], columns[8];
  for (int i = 0; i < 8; ++i) rows[i] = _mm256_castsi256_ps(r[i]);
  Transpose8x8(rows, columns);
  for (int i = 0; i < 8; ++i) r[i] = _mm256_castps_si256(columns[i]);
}

}  // namespace simd::avx2
