// The inverse MDCT: the direct algorithms of 12 and 36 points, and for
// powers of two a pre-rotation into N/4 complex values, an FFT of N/4 points
// in place in the work area, and a post-rotation that reorders into the N
// outputs. Level 0 rotates one value at a time, sums of exact products
// rounded once; levels 2 and 3 rotate four values from the front and four
// from the back of the list per step, every operation rounded, with the
// blocked twiddle table.

#include <xmmintrin.h>

#include <cstdint>

#include "simd/mdct/Mdct.h"
#include "simd/mdct/MdctDirect.h"
#include "simd/memory/AlignedMemory.h"

namespace simd {
namespace {

void PreRotatePlain(const float* x, float* z, std::int32_t n, const float* tw) {
  for (std::int32_t k = 0; k < n / 4; ++k) {
    const double a = x[2 * k], b = x[n / 2 - 1 - 2 * k], s = tw[2 * k], c = tw[2 * k + 1];
    z[2 * k] = static_cast<float>(a * c + b * s);
    z[2 * k + 1] = static_cast<float>(b * c - a * s);
  }
}

void PostRotatePlain(const float* z, float* y, std::int32_t n, const float* tw) {
  const std::int32_t m = n / 4;
  for (std::int32_t k = 0; k < m; ++k) {
    const double re = z[2 * k], im = z[2 * k + 1], s = tw[2 * k], c = tw[2 * k + 1];
    const auto u = static_cast<float>(re * c + im * s), v = static_cast<float>(im * c - re * s);
    if (k < m / 2) {
      y[3 * m + 2 * k] = -u, y[3 * m - 1 - 2 * k] = -u, y[m + 2 * k] = v, y[m - 1 - 2 * k] = -v;
    } else {
      y[2 * k - m] = u, y[3 * m - 1 - 2 * k] = -u, y[m + 2 * k] = v, y[5 * m - 1 - 2 * k] = v;
    }
  }
}

inline __m128 Reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline __m128 Negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
inline __m128 Evens(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m128 Odds(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }
inline void StoreComplex(float* p, __m128 re, __m128 im) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

// Block b of the table holds s, c of k = 4b..4b+3 and of k = M-4b-4..M-4b-1.
void PreRotateSse(const float* x, float* z, std::int32_t n, const float* tw) {
  const std::int32_t m = n / 4;
  for (std::int32_t b = 0; b < n / 32; ++b) {
    const float* block = tw + 16 * b;
    const __m128 sF = _mm_load_ps(block), cF = _mm_load_ps(block + 4), sB = _mm_load_ps(block + 8),
                 cB = _mm_load_ps(block + 12);
    const float* front = x + 8 * b;
    const float* back = x + n / 2 - 8 - 8 * b;
    const __m128 f0 = _mm_loadu_ps(front), f1 = _mm_loadu_ps(front + 4);
    const __m128 b0 = _mm_loadu_ps(back), b1 = _mm_loadu_ps(back + 4);
    // Front k: a = X[2k] (evens of the front), b = X[N/2-1-2k] (odds of the back, reversed).
    __m128 a = Evens(f0, f1), bb = Reverse(Odds(b0, b1));
    StoreComplex(z + 8 * b, _mm_add_ps(_mm_mul_ps(a, cF), _mm_mul_ps(bb, sF)),
                 _mm_sub_ps(_mm_mul_ps(cF, bb), _mm_mul_ps(a, sF)));
    a = Evens(b0, b1), bb = Reverse(Odds(f0, f1));
    StoreComplex(z + 2 * (m - 4 * b - 4), _mm_add_ps(_mm_mul_ps(a, cB), _mm_mul_ps(bb, sB)),
                 _mm_sub_ps(_mm_mul_ps(cB, bb), _mm_mul_ps(a, sB)));
  }
}

inline void StoreOutputs(float* p, __m128 evens, __m128 odds) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(evens, odds));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(evens, odds));
}

void PostRotateSse(const float* z, float* y, std::int32_t n, const float* tw) {
  const std::int32_t m = n / 4;
  for (std::int32_t b = 0; b < n / 32; ++b) {
    const float* block = tw + 16 * b;
    const __m128 sF = _mm_load_ps(block), cF = _mm_load_ps(block + 4), sB = _mm_load_ps(block + 8),
                 cB = _mm_load_ps(block + 12);
    const float* front = z + 8 * b;
    const float* back = z + 2 * (m - 4 * b - 4);
    const __m128 f0 = _mm_load_ps(front), f1 = _mm_load_ps(front + 4);
    const __m128 b0 = _mm_load_ps(back), b1 = _mm_load_ps(back + 4);
    const __m128 reF = Evens(f0, f1), imF = Odds(f0, f1), reB = Evens(b0, b1), imB = Odds(b0, b1);
    const __m128 uF = _mm_add_ps(_mm_mul_ps(imF, sF), _mm_mul_ps(reF, cF));
    const __m128 vF = _mm_sub_ps(_mm_mul_ps(imF, cF), _mm_mul_ps(reF, sF));
    const __m128 uB = _mm_add_ps(_mm_mul_ps(imB, sB), _mm_mul_ps(reB, cB));
    const __m128 vB = _mm_sub_ps(_mm_mul_ps(imB, cB), _mm_mul_ps(reB, sB));
    // Each block of eight outputs takes one front and one back value in turn.
    StoreOutputs(y + 3 * m + 8 * b, Negate(uF), Reverse(vB));
    StoreOutputs(y + 3 * m - 8 - 8 * b, vB, Reverse(Negate(uF)));
    StoreOutputs(y + m + 8 * b, vF, Reverse(Negate(uB)));
    StoreOutputs(y + m - 8 - 8 * b, uB, Reverse(Negate(vF)));
  }
}

}  // namespace

template <int Level>
Status MdctInverse(const float* src, float* dst, const MdctSpec* spec, void* buffer) {
  if (spec == nullptr) return kStatusNullPointer;
  if (spec->kind != kMdctKind) return kStatusWrongKind;
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  void* allocated = nullptr;
  float* work;
  if (buffer != nullptr) {
    work = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(buffer) + 31) & ~std::uintptr_t{31});
  } else {
    allocated = Level == 3 ? AlignedAllocPrefetch(spec->workSize) : AlignedAlloc(spec->workSize);
    if (allocated == nullptr) return kStatusNoMemory;
    work = static_cast<float*>(allocated);
  }
  const std::int32_t n = spec->size;
  Status status = kStatusOk;
  if (n == 12) {
    mdct::Inverse12(src, dst);
  } else if (n == 36) {
    mdct::Inverse36(src, dst);
  } else {
    (Level == 0 ? PreRotatePlain : PreRotateSse)(src, work, n, spec->twiddles);
    // The FFT's own work area follows the N/4 complex values.
    status = FftForward<Level>(work, work, spec->fft, work + n / 2);
    if (status == kStatusOk) (Level == 0 ? PostRotatePlain : PostRotateSse)(work, dst, n, spec->twiddles);
  }
  AlignedFree(allocated);
  return status;
}

template Status MdctInverse<0>(const float*, float*, const MdctSpec*, void*);
template Status MdctInverse<2>(const float*, float*, const MdctSpec*, void*);
template Status MdctInverse<3>(const float*, float*, const MdctSpec*, void*);

}  // namespace simd
