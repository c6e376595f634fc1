#pragma once

// The forward complex FFT of the signal primitives: Y[k] = sum over n of
// X[n] exp(-2 pi i n k / N), N = 2^order (order 0 to 27), single precision,
// interleaved (real, imaginary) pairs. A specification, made once per size,
// holds every table; the transform does no trigonometry and allocates only
// a work buffer when the caller gives none.
//
// Each processor level (0, 2, 3) has its own set-up and transform, which walk
// the data differently: a specification works only with the transform of the
// level that built it.

#include <cstddef>
#include <cstdint>

#include "simd/Primitives.h"

namespace simd {

inline constexpr std::int32_t kFftKind = 4;

// A specification record: one 32-byte aligned block from AlignedAlloc, this
// header followed by the tables it points into.
struct FftSpec {
  std::int32_t kind;          // 4; 0 once released
  std::int32_t order;         // 0 to 27
  std::int32_t forwardScale;  // 1 when the transform multiplies its result by `factor` (modes 1 and 4)
  std::int32_t inverseScale;  // 1 for modes 2 and 4; no transform reads it
  float factor;               // 1/N (modes 1, 2), 1/sqrt(N) (mode 4), 0 (mode 8)
  std::int32_t reserved;      // the set-up's fourth argument, unread
  std::int32_t workSize;      // bytes of work buffer the transform needs, 0 for none
  std::int32_t owned;         // 1 when FftInit allocated the block
  std::int32_t* bitReversal;  // orders 4 and up
  float* twiddles;            // orders 4 and up; for large orders the innermost transform's
  float* quarterTwiddles;     // level 0, large orders whose innermost part has order 11 or 12
  float* columnTwiddles[3];   // level 0, large orders: one per split depth
  float* outerTwiddles[3];    // large orders: one per split depth
};

// Scale modes of FftInit.
inline constexpr std::int32_t kFftScaleForward = 1;  // forward result times 1/N
inline constexpr std::int32_t kFftScaleInverse = 2;  // 1/N, for the inverse (no transform here uses it)
inline constexpr std::int32_t kFftScaleSqrt = 4;     // forward result times 1/sqrt(N)
inline constexpr std::int32_t kFftScaleNone = 8;

// Builds a specification for the transform of processor level Level (0, 2 or
// 3) and stores it through `out`. -8 for a null out; -15 for an order outside
// 0..30; -16 for a scale mode other than 1, 2, 4 and 8; -9 when memory is not
// available, and for orders whose tables or work buffer would not fit a
// 32-bit size (28 and up). On failure out is untouched and nothing stays
// allocated.
template <int Level>
Status FftInit(FftSpec** out, std::int32_t order, std::int32_t scaleMode, std::int32_t reserved);

// Transforms N values from src to dst (which may be src; partly overlapping
// arrays are not supported). `buffer` is an optional work area of the caller
// of at least FftGetBufSize bytes, at any alignment; without one the
// transform allocates its own when it needs one. -8 for a null spec, -17 for
// a record of another kind, -8 for a null src or dst (in that order), -9 when
// the work buffer cannot be allocated (dst untouched); else 0.
template <int Level>
Status FftForward(const float* src, float* dst, const FftSpec* spec, void* buffer);

// Clears the kind and, when the set-up allocated the block, releases it.
void FftFree(FftSpec* spec);

// The size a caller's work buffer must have: the work size plus 32, or 0
// when the transform needs none. -8 when size or fft is null, -17 for a
// record of another kind.
Status FftGetBufSize(const FftSpec* fft, std::int32_t* size);

// -8 for null, -17 for another kind, else FftFree and 0.
Status FftRelease(FftSpec* fft);

}  // namespace simd
