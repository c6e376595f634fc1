#pragma once

// The paths behind FftForward: the codelets of orders 0 to 3, the scaling,
// the plain (level-0) passes and the SSE passes of levels 2 and 3. Internal:
// they check nothing and trust the specification of their own level.

#include <cstdint>

#include "simd/fft/Fft.h"

namespace simd::fft {

// Orders 0 to 3, straight-line, with double-precision intermediates; the
// scaled form multiplies the first stage's sums by the factor. src may be
// dst.
void Codelet(int order, const float* src, float* dst, bool scaled, float factor);

// Multiplies `count` floats by the factor: plain, and SSE (levels 2 and 3).
void ScalePlain(float factor, float* data, std::int64_t count);
void ScaleSse(float factor, float* data, std::int64_t count);

// Level 0.
void BitRevCopyX87(const float* src, float* dst, std::int64_t n, const std::int32_t* swapPairs);
void BitRevInPlaceX87(float* data, std::int64_t n, const std::int32_t* swapPairs);
void PassesX87(float* data, std::int64_t n, const float* twiddles);
void LargeX87(const FftSpec& spec, const float* src, float* dst, int order, float* work);

// Levels 2 and 3.
template <int Level>
void MidOrders(const float* src, float* dst, std::int64_t n, const float* twiddles,
               const std::int32_t* bitReversal, float* work);
void BitRevCopy(const float* src, float* dst, std::int64_t n, const std::int32_t* bitReversal);
void BitRevInPlace(float* data, std::int64_t n, const std::int32_t* bitReversal);
template <int Level>
void LargePasses(float* data, std::int64_t n, const float* twiddles, float* work, bool interleaved);
template <int Level>
void Large(const FftSpec& spec, const float* src, float* dst, int order, float* work);

}  // namespace simd::fft
