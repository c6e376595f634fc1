#pragma once

// The inverse MDCT of the signal primitives (dispatch slots 4 and 5): N/2
// coefficients in, N samples out,
//   y[n] = 2/N x sum over k of X[k] cos(pi / 2N x (2n + 1 + N/2) x (2k + 1)),
// for N = 12, 36 (fixed straight-line algorithms, the same bits at every
// level) and powers of two from 32 (a pre-rotation, an FFT of N/4 points and
// a post-rotation). No window is applied and nothing is overlapped.

#include <cstdint>

#include "simd/Primitives.h"
#include "simd/fft/Fft.h"

namespace simd {

inline constexpr std::int32_t kMdctKind = 56;

struct MdctSpec {
  std::int32_t kind;      // 56; 0 once released
  std::int32_t size;      // N
  std::int32_t workSize;  // bytes a caller's work buffer must have (its address is rounded up to 32)
  std::int32_t owned;     // 1 when MdctInit allocated the record and its parts
  float* twiddles;        // N/2 values: sin and cos of (k + 1/8) 2 pi / N, over sqrt(N/2)
  FftSpec* fft;           // order log2(N/4); null for 12 and 36
};

// Builds a specification for the transform of level Level (0, 2 or 3). -8 for
// a null out; -6 for a size other than 12, 36 and powers of two from 32; -9
// when memory is not available, and for sizes whose work buffer would not
// fit a 32-bit count; an FFT set-up failure with its own status. On failure
// out is untouched and nothing stays allocated.
template <int Level>
Status MdctInit(MdctSpec** out, std::int32_t size);

// Transforms src (N/2 values) into dst (N values; may be src). `buffer` is an
// optional work area of spec->workSize bytes at any alignment. -8 for a null
// spec, -17 for a record of another kind, -8 for a null src or dst (in that
// order), -9 when the work area cannot be allocated; dst is written only on
// success.
template <int Level>
Status MdctInverse(const float* src, float* dst, const MdctSpec* spec, void* buffer);

// Clears the kind and releases what the set-up allocated; null does nothing.
void MdctFree(MdctSpec* spec);

// A 32-byte aligned block of `count` floats from the allocator hooks, or null
// when count is below 1 or no memory is available; AlignedFree releases it.
// The prefetching twin also fetches the line 128 bytes past its start.
float* AlignedAllocFloats(std::int32_t count);
float* AlignedAllocFloatsPrefetch(std::int32_t count);

}  // namespace simd
