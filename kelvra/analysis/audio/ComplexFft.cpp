#include "analysis/audio/ComplexFft.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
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
  const std::uint32_t group = (bits % 2 == 1) ? 2 : std::min<std::uint32_t>(4, points);
  for (std::uint32_t g = 0; g < points; g += group) firstIndex_.push_back(ReverseBits(g, bits));
  work_.resize(2 * static_cast<std::size_t>(points));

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

// The stage that needs no twiddles, fused with the bit-reversed reading of
// the input: radix 2 for an odd power of two, else 4-point transforms. The
// elements of a group lie at r, r + N/2 (and r + N/4, r + 3N/4), where r is
// the bit-reversed index of the group's first element.
void ComplexFft::FirstStage(const float* data, float* out) const {
  const std::uint32_t n = points_;
  if (n == 1) {
    out[0] = data[0];
    out[1] = data[1];
    return;
  }
  if (Log2(n) % 2 == 1) {
    const std::uint32_t half = n / 2;
    const __m128 negateHigh =
        _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), static_cast<int>(0x80000000u), 0, 0));
    for (std::uint32_t g = 0; g < firstIndex_.size(); ++g) {
      const float* x = data + 2 * firstIndex_[g];
      __m128 ab = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x)));
      ab = _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(ab), reinterpret_cast<const double*>(x + 2 * half)));
      const __m128 aa = _mm_movelh_ps(ab, ab);
      const __m128 bb = _mm_xor_ps(_mm_movehl_ps(ab, ab), negateHigh);
      _mm_storeu_ps(out + 4 * g, _mm_add_ps(aa, bb));  // (A + B, A - B)
    }
    return;
  }
  const std::uint32_t quarter = n / 4;
  const __m128 negateLane2 = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0));
  for (std::uint32_t g = 0; g < firstIndex_.size(); ++g) {
    const float* x = data + 2 * firstIndex_[g];
    // (A, C) and (B, D), where A..D are the group's elements in bit-reversed order.
    __m128 ac = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x)));
    ac = _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(ac), reinterpret_cast<const double*>(x + 2 * quarter)));
    __m128 bd = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + 4 * quarter)));
    bd = _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(bd), reinterpret_cast<const double*>(x + 6 * quarter)));
    const __m128 s = _mm_add_ps(ac, bd);   // (A + B, C + D)
    const __m128 d = _mm_sub_ps(ac, bd);   // (A - B, C - D)
    const __m128 u = _mm_movelh_ps(s, d);  // (A + B, A - B)
    const __m128 w = _mm_movehl_ps(d, s);  // (C + D, C - D)
    // (C + D, i (C - D))
    const __m128 v = _mm_xor_ps(_mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 3, 1, 0)), negateLane2);
    _mm_storeu_ps(out + 8 * g, _mm_add_ps(u, v));      // X0, X1
    _mm_storeu_ps(out + 8 * g + 4, _mm_sub_ps(u, v));  // X2, X3
  }
}

// Merges four transforms of length L (A, B, C, D in bit-reversed order) into
// one of length 4L:
//   X[k]    = (A + w^2k B) + (w^k C + w^3k D)
//   X[k+2L] = (A + w^2k B) - (w^k C + w^3k D)
//   X[k+L]  = (A - w^2k B) + i (w^k C - w^3k D)
//   X[k+3L] = (A - w^2k B) - i (w^k C - w^3k D)
void ComplexFft::Radix4Stage(const float* in, float* out, std::uint32_t quarter,
                             const float* twiddles) const {
  const std::uint32_t group = 4 * quarter;
  for (std::uint32_t j = 0; j < points_; j += group) {
    const float* a = in + 2 * j;
    const float* b = a + 2 * quarter;
    const float* c = b + 2 * quarter;
    const float* d = c + 2 * quarter;
    float* oa = out + 2 * j;
    float* ob = oa + 2 * quarter;
    float* oc = ob + 2 * quarter;
    float* od = oc + 2 * quarter;
    const float* w = twiddles;
    for (std::uint32_t k = 0; k < quarter; k += 2, w += 24) {
      const __m128 va = _mm_loadu_ps(a + 2 * k);
      const __m128 vc = Multiply(_mm_loadu_ps(c + 2 * k), _mm_loadu_ps(w), _mm_loadu_ps(w + 4));
      const __m128 vb = Multiply(_mm_loadu_ps(b + 2 * k), _mm_loadu_ps(w + 8), _mm_loadu_ps(w + 12));
      const __m128 vd = Multiply(_mm_loadu_ps(d + 2 * k), _mm_loadu_ps(w + 16), _mm_loadu_ps(w + 20));
      const __m128 sp = _mm_add_ps(va, vb), sm = _mm_sub_ps(va, vb);
      const __m128 tp = _mm_add_ps(vc, vd), tm = TimesI(_mm_sub_ps(vc, vd));
      _mm_storeu_ps(oa + 2 * k, _mm_add_ps(sp, tp));
      _mm_storeu_ps(oc + 2 * k, _mm_sub_ps(sp, tp));
      _mm_storeu_ps(ob + 2 * k, _mm_add_ps(sm, tm));
      _mm_storeu_ps(od + 2 * k, _mm_sub_ps(sm, tm));
    }
  }
}

__attribute__((target("avx"))) void ComplexFft::Radix4StageAvx(const float* in, float* out,
                                                               std::uint32_t quarter,
                                                               const float* twiddles) const {
  const std::uint32_t group = 4 * quarter;
  for (std::uint32_t j = 0; j < points_; j += group) {
    const float* a = in + 2 * j;
    const float* b = a + 2 * quarter;
    const float* c = b + 2 * quarter;
    const float* d = c + 2 * quarter;
    float* oa = out + 2 * j;
    float* ob = oa + 2 * quarter;
    float* oc = ob + 2 * quarter;
    float* od = oc + 2 * quarter;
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
      _mm256_storeu_ps(oa + 2 * k, _mm256_add_ps(sp, tp));
      _mm256_storeu_ps(oc + 2 * k, _mm256_sub_ps(sp, tp));
      _mm256_storeu_ps(ob + 2 * k, _mm256_add_ps(sm, tm));
      _mm256_storeu_ps(od + 2 * k, _mm256_sub_ps(sm, tm));
    }
  }
  _mm256_zeroupper();
}

void ComplexFft::Forward(float* data) {
  // The first stage reads the input out of place; each later stage works in
  // the work area, the last one writing the result over the input.
  float* work = work_.data();
  FirstStage(data, work);
  const std::size_t stages = stageQuarters_.size();
  if (stages == 0) {
    std::memcpy(data, work, work_.size() * sizeof(float));
    return;
  }
  for (std::size_t s = 0; s < stages; ++s) {
    float* out = (s + 1 == stages) ? data : work;
    if (useAvx_ && stageQuarters_[s] >= 4)
      Radix4StageAvx(work, out, stageQuarters_[s], wideTwiddles_.data() + wideOffsets_[s]);
    else
      Radix4Stage(work, out, stageQuarters_[s], twiddles_.data() + stageOffsets_[s]);
  }
}

}  // namespace qd::ctrl
