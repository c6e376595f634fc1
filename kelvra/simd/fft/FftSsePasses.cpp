// The SSE transforms of levels 2 and 3 for orders up to the direct limit
// (15 and 16): the mid orders, whose first pass reads the source in
// bit-reversed order through the table, and the large-order passes over data
// already in bit-reversed order. Both are decimation in time in the split
// layout; level 3 keeps the early passes of large transforms inside
// 1024-value blocks and ends odd orders with a radix-2 stage, level 2 starts
// odd orders with 8-point transforms and always ends with radix 4.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "simd/fft/FftPaths.h"
#include "simd/fft/FftSseKernels.h"

namespace simd::fft {
namespace {

using sse::Out;
using sse::Run;

inline bool Aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// --- Mid orders: first passes reading through the bit-reversal table -------

// The 4-point transforms of the quadruples that start at values j and j + 1
// (j + {0, N/2, N/4, 3N/4}), loaded two values at a time: one run each.
KELVRA_FFT_INLINE void GatherFour(const float* src, std::int64_t n, std::int64_t j, bool aligned, Run& first,
                                  Run& second) {
  auto load = [&](std::int64_t v) { return aligned ? _mm_load_ps(src + 2 * v) : _mm_loadu_ps(src + 2 * v); };
  const __m128 a = load(j), b = load(j + n / 2), c = load(j + n / 4), d = load(j + 3 * n / 4);
  const __m128 s0 = _mm_add_ps(a, b), d0 = _mm_sub_ps(a, b), s1 = _mm_add_ps(c, d), d1 = _mm_sub_ps(c, d);
  // -i (c - d), pair by pair.
  const __m128 flip =
      _mm_castsi128_ps(_mm_setr_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
  const __m128 rotated = _mm_xor_ps(_mm_shuffle_ps(d1, d1, _MM_SHUFFLE(2, 3, 0, 1)), flip);
  __m128 x0 = _mm_add_ps(s0, s1), x1 = _mm_add_ps(d0, rotated), x2 = _mm_sub_ps(s0, s1),
         x3 = _mm_sub_ps(d0, rotated);
  sse::Transpose(x0, x1, x2, x3);
  first = {x0, x1};
  second = {x2, x3};
}

// Radix-4 first pass: quadruple q's transform to work positions 4q, its
// neighbour's to N/2 + 4q.
void FirstPassRadix4(const float* src, float* work, std::int64_t n, const std::int32_t* bitReversal) {
  const bool aligned = Aligned16(src);
  for (std::int64_t q = 0; q < n / 8; ++q) {
    Run first, second;
    GatherFour(src, n, bitReversal[2 * q], aligned, first, second);
    sse::Store(work + 8 * q, first);
    sse::Store(work + n + 8 * q, second);
  }
}

// The radix-4 first pass fused with the radix-4 stage of span 4 (N >= 32):
// quadruples 4g..4g+3 give the four runs of group g and, from their
// neighbours, of group N/32 + g, which the span-4 butterflies finish while
// they are in registers.
void FirstPassRadix16(const float* src, float* work, std::int64_t n, const std::int32_t* bitReversal,
                      const float* chunk) {
  const bool aligned = Aligned16(src);
  const __m128 w1r = _mm_load_ps(chunk), w1i = _mm_load_ps(chunk + 4), w2r = _mm_load_ps(chunk + 8),
               w2i = _mm_load_ps(chunk + 12), w3r = _mm_load_ps(chunk + 16), w3i = _mm_load_ps(chunk + 20);
  auto finish = [&](Run b0, Run b1, Run b2, Run b3, float* out) {
    Run x0, x1, x2, x3;
    sse::Radix4(b0, sse::Mul(b1, w2r, w2i), sse::Mul(b2, w1r, w1i), sse::Mul(b3, w3r, w3i), x0, x1, x2, x3);
    sse::Store(out, x0), sse::Store(out + 8, x1), sse::Store(out + 16, x2), sse::Store(out + 24, x3);
  };
  for (std::int64_t q = 0; q < n / 8; q += 4) {
    Run f0, f1, f2, f3, s0, s1, s2, s3;
    GatherFour(src, n, bitReversal[2 * q], aligned, f0, s0);
    GatherFour(src, n, bitReversal[2 * q + 2], aligned, f1, s1);
    GatherFour(src, n, bitReversal[2 * q + 4], aligned, f2, s2);
    GatherFour(src, n, bitReversal[2 * q + 6], aligned, f3, s3);
    finish(f0, f1, f2, f3, work + 8 * q);
    finish(s0, s1, s2, s3, work + n + 8 * q);
  }
}

// Level 2, odd orders: 8-point first pass, two quadruples joined by the
// constant eighth roots of unity.
void FirstPassRadix8(const float* src, float* work, std::int64_t n, const std::int32_t* bitReversal) {
  const bool aligned = Aligned16(src);
  const sse::EighthRoots w8 = sse::EighthRootsOfUnity();
  for (std::int64_t i = 0; i < n / 16; ++i) {
    Run a0, a1, b0, b1;
    GatherFour(src, n, bitReversal[4 * i], aligned, a0, a1);
    GatherFour(src, n, bitReversal[4 * i + 2], aligned, b0, b1);
    const Run t0 = sse::Mul(b0, w8.re, w8.im), t1 = sse::Mul(b1, w8.re, w8.im);
    sse::Store(work + 16 * i, a0 + t0);
    sse::Store(work + 16 * i + 8, a0 - t0);
    sse::Store(work + n + 16 * i, a1 + t1);
    sse::Store(work + n + 16 * i + 8, a1 - t1);
  }
}

// --- Large-order passes: first passes over bit-reversed data ---------------

// The four quartets of 16 consecutive values (8-byte loads, any alignment)
// as runs B0..B3, run g holding quartet g's 4-point transform.
KELVRA_FFT_INLINE void Quartets(const float* p, Run& b0, Run& b1, Run& b2, Run& b3) {
  Run in[4];
  for (int t = 0; t < 4; ++t) {
    const __m128 lo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p + 2 * t)),
                                   reinterpret_cast<const __m64*>(p + 2 * (4 + t)));
    const __m128 hi =
        _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p + 2 * (8 + t))),
                     reinterpret_cast<const __m64*>(p + 2 * (12 + t)));
    in[t] = {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
             _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
  }
  Run x0, x1, x2, x3;
  sse::Four(in[0], in[1], in[2], in[3], x0, x1, x2, x3);
  sse::Transpose(x0.re, x1.re, x2.re, x3.re);
  sse::Transpose(x0.im, x1.im, x2.im, x3.im);
  b0 = x0, b1 = x1, b2 = x2, b3 = x3;
}

// 16-point transforms of every 16 values: quartets, then a radix-4 step of
// span 4 with the first chunk of the table.
void FirstPass16(const float* data, float* target, std::int64_t n, const float* chunk) {
  for (std::int64_t i = 0; i < n; i += 16) {
    Run b0, b1, b2, b3, x0, x1, x2, x3;
    Quartets(data + 2 * i, b0, b1, b2, b3);
    sse::Radix4(b0, sse::Mul(b1, chunk + 8), sse::Mul(b2, chunk), sse::Mul(b3, chunk + 16), x0, x1, x2, x3);
    float* out = target + 2 * i;
    sse::Store(out, x0), sse::Store(out + 8, x1), sse::Store(out + 16, x2), sse::Store(out + 24, x3);
  }
}

// Level 2, odd orders: 8-point transforms, quartets joined by the constant
// eighth roots of unity.
void FirstPass8(const float* data, float* target, std::int64_t n) {
  const sse::EighthRoots w8 = sse::EighthRootsOfUnity();
  for (std::int64_t i = 0; i < n; i += 16) {
    Run b0, b1, b2, b3;
    Quartets(data + 2 * i, b0, b1, b2, b3);
    const Run t1 = sse::Mul(b1, w8.re, w8.im), t3 = sse::Mul(b3, w8.re, w8.im);
    float* out = target + 2 * i;
    sse::Store(out, b0 + t1), sse::Store(out + 8, b0 - t1), sse::Store(out + 16, b2 + t3),
        sse::Store(out + 24, b2 - t3);
  }
}

// The radix-4 stages of spans 16, 64 and 256 inside one 1024-value block,
// with the sections that follow the first chunk.
void Block1024(float* block, const float* twiddles) {
  const float* w = twiddles + 24;
  for (std::int64_t s = 16; s <= 256; w += 6 * s, s *= 4)
    sse::Stage4<Out::kInPlace>(block, block, s, 1024 / (4 * s), w);
}

// The last stage, from the split-layout target to dst: radix 4 when 4s = N,
// radix 2 when 2s = N.
void FinalStage(const float* target, float* dst, std::int64_t n, std::int64_t s, const float* w,
                bool interleaved) {
  if (4 * s == n) {
    if (interleaved) {
      sse::Stage4<Out::kInterleaved>(target, dst, s, 1, w);
    } else if (target == dst) {
      sse::Stage4<Out::kInPlace>(target, dst, s, 1, w);
    } else {
      sse::Stage4<Out::kSplit>(target, dst, s, 1, w);
    }
  } else {
    if (interleaved) {
      sse::Stage2<Out::kInterleaved>(target, dst, s, 1, w);
    } else if (target == dst) {
      sse::Stage2<Out::kInPlace>(target, dst, s, 1, w);
    } else {
      sse::Stage2<Out::kSplit>(target, dst, s, 1, w);
    }
  }
}

}  // namespace

template <int Level>
void MidOrders(const float* src, float* dst, std::int64_t n, const float* twiddles,
               const std::int32_t* bitReversal, float* work) {
  float* area = src != dst && Aligned16(dst) ? dst : work;
  std::int64_t s;
  const float* w = twiddles;
  if (Level == 2 && (n & 0x55555555) == 0) {
    FirstPassRadix8(src, area, n, bitReversal);
    s = 8;
  } else if (n == 16) {
    FirstPassRadix4(src, area, n, bitReversal);
    s = 4;
  } else {
    FirstPassRadix16(src, area, n, bitReversal, w);
    w += 24;
    s = 16;
    if (Level == 3 && n > 1024) {
      for (std::int64_t b = 0; b < n; b += 1024) Block1024(area + 2 * b, twiddles);
      w += 96 + 384 + 1536;
      s = 1024;
    }
  }
  for (; 4 * s < n; w += 6 * s, s *= 4) sse::Stage4<Out::kInPlace>(area, area, s, n / (4 * s), w);
  FinalStage(area, dst, n, s, w, true);
}

template <int Level>
void LargePasses(float* data, std::int64_t n, const float* twiddles, float* work, bool interleaved) {
  float* target = Aligned16(data) ? data : work;
  std::int64_t s;
  const float* w = twiddles;
  if (Level == 3 && n > 1024) {
    for (std::int64_t b = 0; b < n; b += 1024) {
      FirstPass16(data + 2 * b, target + 2 * b, 1024, w);
      Block1024(target + 2 * b, w);
    }
    w += 24 + 96 + 384 + 1536;
    s = 1024;
  } else if (Level == 3 || (n & 0x55555555) != 0) {
    FirstPass16(data, target, n, w);
    w += 24;
    s = 16;
  } else {
    FirstPass8(data, target, n);
    s = 8;
  }
  for (; 4 * s < n; w += 6 * s, s *= 4) sse::Stage4<Out::kInPlace>(target, target, s, n / (4 * s), w);
  FinalStage(target, data, n, s, w, interleaved);
}

template void MidOrders<2>(const float*, float*, std::int64_t, const float*, const std::int32_t*, float*);
template void MidOrders<3>(const float*, float*, std::int64_t, const float*, const std::int32_t*, float*);
template void LargePasses<2>(float*, std::int64_t, const float*, float*, bool);
template void LargePasses<3>(float*, std::int64_t, const float*, float*, bool);

}  // namespace simd::fft
