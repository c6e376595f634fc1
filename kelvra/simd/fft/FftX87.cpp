// The level-0 FFT: decimation in time over data put into bit-reversed order
// as a whole. Transforms of up to 1024 values finish in place with radix-4
// passes; larger ones split into rows and columns, or, for 2048 and 4096
// values, finish with radix-2 stages over 1024-value blocks. Intermediates
// are doubles; every value stored is rounded to single precision.

#include <cstdint>
#include <cstring>

#include "simd/TargetLevels.h"
#include "simd/fft/FftDouble.h"
#include "simd/fft/FftPaths.h"
#include "simd/fft/FftTables.h"

namespace simd::fft {
namespace {

inline C Load(const float* p) { return {p[0], p[1]}; }
inline void Store(float* p, C v) {
  p[0] = static_cast<float>(v.re);
  p[1] = static_cast<float>(v.im);
}

// Complex values move as raw 64-bit words.
inline void Move(float* dst, std::int64_t to, const float* src, std::int64_t from) {
  std::memcpy(dst + 2 * to, src + 2 * from, 8);
}
inline void Swap(float* data, std::int64_t a, std::int64_t b) {
  std::uint64_t x, y;
  std::memcpy(&x, data + 2 * a, 8);
  std::memcpy(&y, data + 2 * b, 8);
  std::memcpy(data + 2 * a, &y, 8);
  std::memcpy(data + 2 * b, &x, 8);
}

// The radix-4 butterfly on the four quarters at p0..p3 with the twiddles of
// W^k, W^2k, W^3k; without twiddles for offset 0.
inline void Butterfly4(float* p0, float* p1, float* p2, float* p3, const float* w) {
  const C b0 = Load(p0);
  C b1 = Load(p1), b2 = Load(p2), b3 = Load(p3);
  if (w != nullptr) {
    b2 = Mul(b2, {w[0], w[1]});
    b1 = Mul(b1, {w[2], w[3]});
    b3 = Mul(b3, {w[4], w[5]});
  }
  const C u0 = b0 + b1, u1 = b0 - b1, t0 = b2 + b3, t1 = b2 - b3;
  Store(p0, u0 + t0);
  Store(p1, u1 + MinusI(t1));
  Store(p2, u0 - t0);
  Store(p3, u1 + PlusI(t1));
}

// FftBlockedX87's joining of bit-reversed blocks of m0 values: radix-2
// stages, the twiddles of W_2m^j from the table of W_N^u (u < N/4), chunk by
// chunk of p/2 offsets across all block pairs.
void Radix2Stages(float* data, std::int64_t n, std::int64_t m0, const float* quarter, std::int64_t p) {
  for (std::int64_t m = m0; m <= n / 2; m *= 2) {
    const std::int64_t stride = n / (2 * m);
    for (std::int64_t j0 = 0; j0 < m / 2; j0 += p / 2) {
      for (std::int64_t base = 0; base < n; base += 2 * m) {
        float* top = data + 2 * base;
        float* bottom = data + 2 * (base + m);
        for (std::int64_t j = j0; j < j0 + p / 2; ++j) {
          const C w = Load(quarter + 2 * j * stride);
          const C a = Load(top + 2 * j), b = Load(bottom + 2 * j);
          const C t = Mul(b, w);
          Store(top + 2 * j, a + t);
          Store(bottom + 2 * j, a - t);
          // The second half: W_2m^(j + m/2) = -i W_2m^j.
          const std::int64_t h = j + m / 2;
          const C a2 = Load(top + 2 * h), b2 = Load(bottom + 2 * h);
          const C t2 = {b2.re * w.im + b2.im * w.re, b2.im * w.im - b2.re * w.re};
          Store(top + 2 * h, a2 + t2);
          Store(bottom + 2 * h, a2 - t2);
        }
      }
    }
  }
}

void ScaleIf(const FftSpec& spec, float* data, std::int64_t values) {
  if (spec.forwardScale) ScalePlain(spec.factor, data, 2 * values);
}

// 2048 or 4096 values: 1024-value blocks, last first, then radix-2 stages.
void Blocked(const FftSpec& spec, float* data, std::int64_t n) {
  for (std::int64_t b = n / 1024 - 1; b >= 0; --b) {
    PassesX87(data + 2 * 1024 * b, 1024, spec.twiddles);
    ScaleIf(spec, data + 2 * 1024 * b, 1024);
  }
  Radix2Stages(data, n, 1024, spec.quarterTwiddles, 256);
}

// Rows of 2^(order - A) values, then columns of 2^A values four at a time
// through the work area, each value first multiplied by its row-column
// twiddle. The result is in natural order.
void Split(const FftSpec& spec, float* data, int order, int depth, float* work) {
  const int a = SplitOrderX87(order), m = order - a;
  const std::int64_t rowLength = std::int64_t{1} << m, rows = std::int64_t{1} << a;
  for (std::int64_t r = 0; r < rows; ++r) {
    float* row = data + 2 * r * rowLength;
    if (m <= 10) {
      PassesX87(row, rowLength, spec.twiddles);
      ScaleIf(spec, row, rowLength);
    } else if (SplitOrderX87(m) == 0) {
      Blocked(spec, row, rowLength);
    } else {
      Split(spec, row, m, depth + 1, work);
    }
  }
  const float* w = spec.outerTwiddles[depth];
  for (std::int64_t g = 0; g < rowLength / 4; ++g) {
    for (std::int64_t i = 0; i < rows; ++i) {
      for (int t = 0; t < 4; ++t, w += 2) {
        Store(work + 2 * (t * rows + i), Mul(Load(data + 2 * (i * rowLength + 4 * g + t)), {w[0], w[1]}));
      }
    }
    for (int t = 0; t < 4; ++t) PassesX87(work + 2 * t * rows, rows, spec.columnTwiddles[depth]);
    for (std::int64_t i = 0; i < rows; ++i)
      for (int t = 0; t < 4; ++t) Move(data, i * rowLength + 4 * g + t, work, t * rows + i);
  }
}

}  // namespace

void BitRevCopyX87(const float* src, float* dst, std::int64_t n, const std::int32_t* table) {
  if (n < 8) {
    Move(dst, 0, src, 0);
    Move(dst, n - 1, src, n - 1);
    if (n == 4) Move(dst, 2, src, 1), Move(dst, 1, src, 2);
    return;
  }
  const std::int64_t h = n / 2;
  std::int64_t i = 0;
  for (; table[i] >= 2; i += 2) {
    const std::int64_t v = table[i] / 2, w = table[i + 1] / 2;
    Move(dst, w, src, v), Move(dst, w + 1, src, v + h), Move(dst, v, src, w), Move(dst, v + 1, src, w + h);
    Move(dst, w + h, src, v + 1), Move(dst, w + h + 1, src, v + h + 1), Move(dst, v + h, src, w + 1);
    Move(dst, v + h + 1, src, w + h + 1);
  }
  // The 0 that ended the pairs stands for value 0, then the self-reversed.
  for (std::int64_t v = 0;; v = table[++i] / 2) {
    Move(dst, v, src, v), Move(dst, v + 1, src, v + h), Move(dst, v + h, src, v + 1);
    Move(dst, v + h + 1, src, v + h + 1);
    if (table[i + 1] < 2) break;
  }
}

void BitRevInPlaceX87(float* data, std::int64_t n, const std::int32_t* table) {
  if (n < 4) return;
  if (n == 4) {
    Swap(data, 1, 2);
    return;
  }
  const std::int64_t h = n / 2;
  std::int64_t i = 0;
  for (; table[i] >= 2; i += 2) {
    const std::int64_t v = table[i] / 2, w = table[i + 1] / 2;
    Swap(data, v, w), Swap(data, v + 1, w + h), Swap(data, v + h, w + 1), Swap(data, v + h + 1, w + h + 1);
  }
  for (std::int64_t v = 0;; v = table[++i] / 2) {
    Swap(data, v + 1, v + h);
    if (table[i + 1] < 2) break;
  }
}

KELVRA_PLAIN void PassesX87(float* data, std::int64_t n, const float* twiddles) {
  // Pass A: 4-point transforms of runs of four (bit-reversed inputs).
  for (std::int64_t i = 0; i < n; i += 4) {
    float* p = data + 2 * i;
    Butterfly4(p, p + 2, p + 4, p + 6, nullptr);
  }
  std::int64_t span = 4;
  if ((n & 0x55555555) == 0) {
    // Pass B, odd orders: radix 2 with the eighth roots of unity.
    const double c = twiddles[6 * (n / 8)], c2 = twiddles[6 * (n / 8) + 1];
    for (std::int64_t i = 0; i < n; i += 8) {
      float* a = data + 2 * i;
      float* b = a + 8;
      const C b1 = Load(b + 2), b2 = Load(b + 4), b3 = Load(b + 6);
      const C t[4] = {Load(b),
                      {(b1.re + b1.im) * c, (b1.im - b1.re) * c},
                      {b2.im, -b2.re},
                      {(b3.re - b3.im) * c2, (b3.re + b3.im) * c2}};
      for (int k = 0; k < 4; ++k) {
        const C x = Load(a + 2 * k);
        Store(a + 2 * k, x + t[k]);
        Store(b + 2 * k, x - t[k]);
      }
    }
    span = 8;
  }
  for (; span < n; span *= 4) {
    const std::int64_t length = 4 * span, step = n / length;
    for (std::int64_t g = 0; g < n; g += length) {
      float* q = data + 2 * g;
      Butterfly4(q, q + 2 * span, q + 4 * span, q + 6 * span, nullptr);
      for (std::int64_t k = 1; k < span; ++k) {
        Butterfly4(q + 2 * k, q + 2 * (k + span), q + 2 * (k + 2 * span), q + 2 * (k + 3 * span),
                   twiddles + 6 * k * step);
      }
    }
  }
}

void LargeX87(const FftSpec& spec, const float* src, float* dst, int order, float* work) {
  const std::int64_t n = std::int64_t{1} << order;
  if (src == dst) {
    BitRevInPlaceX87(dst, n, spec.bitReversal);
  } else {
    BitRevCopyX87(src, dst, n, spec.bitReversal);
  }
  if (SplitOrderX87(order) != 0) {
    Split(spec, dst, order, 0, work);
  } else {
    Blocked(spec, dst, n);
  }
}

}  // namespace simd::fft
