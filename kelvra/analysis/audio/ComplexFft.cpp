#include "analysis/audio/ComplexFft.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace qd::ctrl {

namespace {

std::uint32_t Log2(std::uint32_t n) {
  std::uint32_t bits = 0;
  while ((1u << bits) < n) ++bits;
  return bits;
}

std::uint32_t ReverseBits(std::uint32_t value, std::uint32_t bits) {
  std::uint32_t out = 0;
  for (std::uint32_t b = 0; b < bits; ++b) {
    out = (out << 1) | (value & 1u);
    value >>= 1;
  }
  return out;
}

// (re, im) pairs: a * w for two complex values at once, with w given as
// duplicated real parts (wr, wr, ...) and signed imaginary parts (-wi, wi, ...).
inline __m128 Multiply(__m128 a, __m128 wr, __m128 wi) {
  const __m128 swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(a, wr), _mm_mul_ps(swapped, wi));
}

// i * a for two complex values: (re, im) -> (-im, re).
inline __m128 TimesI(__m128 a) {
  const __m128 sign =
      _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
  return _mm_xor_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), sign);
}

__attribute__((target("avx"))) inline __m256 MultiplyAvx(__m256 a, __m256 wr, __m256 wi) {
  const __m256 swapped = _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm256_add_ps(_mm256_mul_ps(a, wr), _mm256_mul_ps(swapped, wi));
}

__attribute__((target("avx"))) inline __m256 TimesIAvx(__m256 a) {
  const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi64x(static_cast<long long>(0x80000000ull)));
  return _mm256_xor_ps(_mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1)), sign);
}

}  // namespace

ComplexFft::ComplexFft(std::uint32_t points, Vector vector) : points_(points) {
  if (points == 0 || (points & (points - 1)) != 0)
    throw std::invalid_argument("ComplexFft: the number of points must be a power of two");

  const std::uint32_t bits = Log2(points);
  for (std::uint32_t i = 0; i < points; ++i) {
    const std::uint32_t j = ReverseBits(i, bits);
    if (i < j) {
      swaps_.push_back(i);
      swaps_.push_back(j);
    }
  }

  // An odd number of factors two starts with one radix-2 stage; radix-4
  // stages follow. A first radix-4 stage of quarter length 1 needs no twiddles.
  std::uint32_t quarter = (bits % 2 == 1) ? 2 : 1;
  if (quarter == 1 && points >= 4) quarter = 4;
  for (; quarter * 4 <= points; quarter *= 4) {
    stageQuarters_.push_back(quarter);
    stageOffsets_.push_back(twiddles_.size());
    const double step = 2.0 * std::numbers::pi / (4.0 * quarter);
    for (std::uint32_t k = 0; k < quarter; k += 2) {
      for (std::uint32_t power = 1; power <= 3; ++power) {
        const double a0 = step * power * k;
        const double a1 = step * power * (k + 1);
        const float r0 = static_cast<float>(std::cos(a0)), i0 = static_cast<float>(std::sin(a0));
        const float r1 = static_cast<float>(std::cos(a1)), i1 = static_cast<float>(std::sin(a1));
        twiddles_.insert(twiddles_.end(), {r0, r0, r1, r1, -i0, i0, -i1, i1});
      }
    }
  }

  useAvx_ = vector == Vector::kWidest && __builtin_cpu_supports("avx");
  if (useAvx_) {
    for (std::size_t s = 0; s < stageQuarters_.size(); ++s) {
      const std::uint32_t q = stageQuarters_[s];
      wideOffsets_.push_back(wideTwiddles_.size());
      if (q < 4) continue;
      // Two neighbouring pairs of the narrow table make one group of four.
      const float* narrow = twiddles_.data() + stageOffsets_[s];
      for (std::uint32_t k = 0; k < q; k += 4, narrow += 48)
        for (int part = 0; part < 6; ++part) {
          wideTwiddles_.insert(wideTwiddles_.end(), narrow + 4 * part, narrow + 4 * part + 4);
          wideTwiddles_.insert(wideTwiddles_.end(), narrow + 24 + 4 * part, narrow + 24 + 4 * part + 4);
        }
    }
  }
}

void ComplexFft::BitReverse(float* data) const {
  for (std::size_t s = 0; s < swaps_.size(); s += 2) {
    std::uint64_t a, b;
    std::memcpy(&a, data + 2 * swaps_[s], 8);
    std::memcpy(&b, data + 2 * swaps_[s + 1], 8);
    std::memcpy(data + 2 * swaps_[s], &b, 8);
    std::memcpy(data + 2 * swaps_[s + 1], &a, 8);
  }
}

// The stages that need no twiddles: radix 2 for an odd power of two, else
// 4-point transforms.
void ComplexFft::FirstStage(float* data) const {
  const std::uint32_t n = points_;
  if (n < 2) return;
  if (Log2(n) % 2 == 1) {
    for (std::uint32_t j = 0; j < n; j += 2) {
      float* x = data + 2 * j;
      const float r0 = x[0], i0 = x[1], r1 = x[2], i1 = x[3];
      x[0] = r0 + r1;
      x[1] = i0 + i1;
      x[2] = r0 - r1;
      x[3] = i0 - i1;
    }
    return;
  }
  for (std::uint32_t j = 0; j < n; j += 4) {
    float* x = data + 2 * j;
    const float ar = x[0], ai = x[1], br = x[2], bi = x[3];
    const float cr = x[4], ci = x[5], dr = x[6], di = x[7];
    const float spr = ar + br, spi = ai + bi, smr = ar - br, smi = ai - bi;
    const float tpr = cr + dr, tpi = ci + di, tmr = cr - dr, tmi = ci - di;
    x[0] = spr + tpr;
    x[1] = spi + tpi;
    x[2] = smr - tmi;  // (A - B) + i (C - D)
    x[3] = smi + tmr;
    x[4] = spr - tpr;
    x[5] = spi - tpi;
    x[6] = smr + tmi;  // (A - B) - i (C - D)
    x[7] = smi - tmr;
  }
}

// Merges four transforms of length L (A, B, C, D in bit-reversed order) into
// one of length 4L:
//   X[k]    = (A + w^2k B) + (w^k C + w^3k D)
//   X[k+2L] = (A + w^2k B) - (w^k C + w^3k D)
//   X[k+L]  = (A - w^2k B) + i (w^k C - w^3k D)
//   X[k+3L] = (A - w^2k B) - i (w^k C - w^3k D)
void ComplexFft::Radix4Stage(float* data, std::uint32_t quarter, const float* twiddles) const {
  const std::uint32_t group = 4 * quarter;
  for (std::uint32_t j = 0; j < points_; j += group) {
    float* a = data + 2 * j;
    float* b = a + 2 * quarter;
    float* c = b + 2 * quarter;
    float* d = c + 2 * quarter;
    const float* w = twiddles;
    for (std::uint32_t k = 0; k < quarter; k += 2, w += 24) {
      const __m128 va = _mm_loadu_ps(a + 2 * k);
      const __m128 vc = Multiply(_mm_loadu_ps(c + 2 * k), _mm_loadu_ps(w), _mm_loadu_ps(w + 4));
      const __m128 vb = Multiply(_mm_loadu_ps(b + 2 * k), _mm_loadu_ps(w + 8), _mm_loadu_ps(w + 12));
      const __m128 vd = Multiply(_mm_loadu_ps(d + 2 * k), _mm_loadu_ps(w + 16), _mm_loadu_ps(w + 20));
      const __m128 sp = _mm_add_ps(va, vb), sm = _mm_sub_ps(va, vb);
      const __m128 tp = _mm_add_ps(vc, vd), tm = TimesI(_mm_sub_ps(vc, vd));
      _mm_storeu_ps(a + 2 * k, _mm_add_ps(sp, tp));
      _mm_storeu_ps(c + 2 * k, _mm_sub_ps(sp, tp));
      _mm_storeu_ps(b + 2 * k, _mm_add_ps(sm, tm));
      _mm_storeu_ps(d + 2 * k, _mm_sub_ps(sm, tm));
    }
  }
}

__attribute__((target("avx"))) void ComplexFft::Radix4StageAvx(float* data, std::uint32_t quarter,
                                                               const float* twiddles) const {
  const std::uint32_t group = 4 * quarter;
  for (std::uint32_t j = 0; j < points_; j += group) {
    float* a = data + 2 * j;
    float* b = a + 2 * quarter;
    float* c = b + 2 * quarter;
    float* d = c + 2 * quarter;
    const float* w = twiddles;
    for (std::uint32_t k = 0; k < quarter; k += 4, w += 48) {
      const __m256 va = _mm256_loadu_ps(a + 2 * k);
      const __m256 vc = MultiplyAvx(_mm256_loadu_ps(c + 2 * k), _mm256_loadu_ps(w), _mm256_loadu_ps(w + 8));
      const __m256 vb =
          MultiplyAvx(_mm256_loadu_ps(b + 2 * k), _mm256_loadu_ps(w + 16), _mm256_loadu_ps(w + 24));
      const __m256 vd =
          MultiplyAvx(_mm256_loadu_ps(d + 2 * k), _mm256_loadu_ps(w + 32), _mm256_loadu_ps(w + 40));
      const __m256 sp = _mm256_add_ps(va, vb), sm = _mm256_sub_ps(va, vb);
      const __m256 tp = _mm256_add_ps(vc, vd), tm = TimesIAvx(_mm256_sub_ps(vc, vd));
      _mm256_storeu_ps(a + 2 * k, _mm256_add_ps(sp, tp));
      _mm256_storeu_ps(c + 2 * k, _mm256_sub_ps(sp, tp));
      _mm256_storeu_ps(b + 2 * k, _mm256_add_ps(sm, tm));
      _mm256_storeu_ps(d + 2 * k, _mm256_sub_ps(sm, tm));
    }
  }
  _mm256_zeroupper();
}

void ComplexFft::Forward(float* data) const {
  BitReverse(data);
  FirstStage(data);
  for (std::size_t s = 0; s < stageQuarters_.size(); ++s) {
    if (useAvx_ && stageQuarters_[s] >= 4)
      Radix4StageAvx(data, stageQuarters_[s], wideTwiddles_.data() + wideOffsets_[s]);
    else
      Radix4Stage(data, stageQuarters_[s], twiddles_.data() + stageOffsets_[s]);
  }
}

}  // namespace qd::ctrl
