#pragma once

// The butterflies of the SSE transforms (levels 2 and 3). Intermediate data
// is in the split layout: each run of 4 consecutive values is stored as its
// 4 real parts, then its 4 imaginary parts, so a butterfly works on four
// values in two vectors without shuffles. A run of values p..p+3 occupies
// the same 32 bytes as those values interleaved, which lets a final stage
// write interleaved results over its own input.
//
// Twiddle chunks (from the specification) cover 4 consecutive offsets k:
// radix 4: the real parts of W^k, their imaginary parts, then W^2k, then
// W^3k (24 floats); radix 2: W^k only (8 floats).

#include <xmmintrin.h>

#include <cstdint>

// The butterflies must melt into their loops: a call per run costs more than
// the arithmetic.
#define KELVRA_FFT_INLINE __attribute__((always_inline)) inline

namespace simd::fft::sse {

struct Run {
  __m128 re, im;
};

KELVRA_FFT_INLINE Run Load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
KELVRA_FFT_INLINE Run LoadU(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
KELVRA_FFT_INLINE void Store(float* p, Run v) { _mm_store_ps(p, v.re), _mm_store_ps(p + 4, v.im); }
KELVRA_FFT_INLINE void StoreU(float* p, Run v) { _mm_storeu_ps(p, v.re), _mm_storeu_ps(p + 4, v.im); }
KELVRA_FFT_INLINE void StoreInterleaved(float* p, Run v) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(v.re, v.im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re, v.im));
}

KELVRA_FFT_INLINE Run operator+(Run a, Run b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
KELVRA_FFT_INLINE Run operator-(Run a, Run b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }
// a times w: real part a.re w.re - a.im w.im, imaginary part a.im w.re + a.re w.im.
KELVRA_FFT_INLINE Run Mul(Run a, __m128 wr, __m128 wi) {
  return {_mm_sub_ps(_mm_mul_ps(a.re, wr), _mm_mul_ps(a.im, wi)),
          _mm_add_ps(_mm_mul_ps(a.im, wr), _mm_mul_ps(a.re, wi))};
}
KELVRA_FFT_INLINE Run Mul(Run a, const float* w) { return Mul(a, _mm_load_ps(w), _mm_load_ps(w + 4)); }

// The radix-4 butterfly: b0 and b1, b2, b3 already multiplied by W^2k, W^k,
// W^3k (b1 holds the sub-transform of residue 2, as bit reversal leaves it).
KELVRA_FFT_INLINE void Radix4(Run b0, Run b1, Run b2, Run b3, Run& x0, Run& x1, Run& x2, Run& x3) {
  const Run t0 = b2 + b3, t1 = b2 - b3, u0 = b0 + b1, u1 = b0 - b1;
  x0 = u0 + t0;
  x2 = u0 - t0;
  x1 = {_mm_add_ps(u1.re, t1.im), _mm_sub_ps(u1.im, t1.re)};
  x3 = {_mm_sub_ps(u1.re, t1.im), _mm_add_ps(u1.im, t1.re)};
}

// Where a stage writes: over its split-layout input, to another place in the
// split layout, or interleaved (both at any alignment).
enum class Out { kInPlace, kSplit, kInterleaved };

template <Out kOut>
KELVRA_FFT_INLINE void Put(float* p, Run v) {
  if constexpr (kOut == Out::kInPlace) {
    Store(p, v);
  } else if constexpr (kOut == Out::kSplit) {
    StoreU(p, v);
  } else {
    StoreInterleaved(p, v);
  }
}

// A radix-4 stage of span s (values; a multiple of 4) over G groups of 4s
// values, the twiddle section read from its start for each group. `in` is
// split-layout and 16-byte aligned; `out` takes the same offsets.
template <Out kOut>
KELVRA_FFT_INLINE void Stage4(const float* in, float* out, std::int64_t s, std::int64_t groups,
                              const float* twiddles) {
  for (std::int64_t g = 0; g < groups; ++g) {
    const std::int64_t base = 2 * g * 4 * s;
    const float* w = twiddles;
    for (std::int64_t k = 0; k < s; k += 4, w += 24) {
      const std::int64_t at = base + 2 * k;
      const Run b0 = Load(in + at);
      const Run b1 = Mul(Load(in + at + 2 * s), w + 8);
      const Run b2 = Mul(Load(in + at + 4 * s), w);
      const Run b3 = Mul(Load(in + at + 6 * s), w + 16);
      Run x0, x1, x2, x3;
      Radix4(b0, b1, b2, b3, x0, x1, x2, x3);
      Put<kOut>(out + at, x0);
      Put<kOut>(out + at + 2 * s, x1);
      Put<kOut>(out + at + 4 * s, x2);
      Put<kOut>(out + at + 6 * s, x3);
    }
  }
}

// A radix-2 stage of span s over G groups of 2s values.
template <Out kOut>
KELVRA_FFT_INLINE void Stage2(const float* in, float* out, std::int64_t s, std::int64_t groups,
                              const float* twiddles) {
  for (std::int64_t g = 0; g < groups; ++g) {
    const std::int64_t base = 2 * g * 2 * s;
    const float* w = twiddles;
    for (std::int64_t k = 0; k < s; k += 4, w += 8) {
      const std::int64_t at = base + 2 * k;
      const Run b0 = Load(in + at);
      const Run t = Mul(Load(in + at + 2 * s), w);
      Put<kOut>(out + at, b0 + t);
      Put<kOut>(out + at + 2 * s, b0 - t);
    }
  }
}

// Transposes four runs' real (or imaginary) vectors.
KELVRA_FFT_INLINE void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) {
  _MM_TRANSPOSE4_PS(a, b, c, d);
}

// The 4-point transform of bit-reversed inputs (p0, p1, p2, p3) lane by lane.
KELVRA_FFT_INLINE void Four(Run p0, Run p1, Run p2, Run p3, Run& x0, Run& x1, Run& x2, Run& x3) {
  Radix4(p0, p1, p2, p3, x0, x1, x2, x3);
}

// The eighth roots of unity W_8^k, k = 0..3, with sqrt(1/2) one unit in the
// last place above its nearest float (0x3F3504F4), as the level-2 8-point
// passes use them.
struct EighthRoots {
  __m128 re, im;
};
KELVRA_FFT_INLINE EighthRoots EighthRootsOfUnity() {
  const float c = 0.707106829f;  // 0x3F3504F4
  return {_mm_setr_ps(1.0f, c, 0.0f, -c), _mm_setr_ps(0.0f, -c, -1.0f, -c)};
}

}  // namespace simd::fft::sse
