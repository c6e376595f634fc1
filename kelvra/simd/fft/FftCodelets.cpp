// Orders 0 to 3 of the FFT, and the scaling of a result.

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/fft/FftDouble.h"
#include "simd/fft/FftPaths.h"

namespace simd::fft {
namespace {

// sqrt(1/2) as the nearest float.
const double kR = static_cast<double>(0.70710677f);

// The 4-point transform of x0..x3; the first stage's sums times s.
inline void Four(const C x[4], C y[4], double s) {
  // The factor enters once here, because each output adds two values already scaled: four ones
  // with s = 0.25 give a = c = 0.5 and y[0] = 1.
  const C a = (x[0] + x[2]) * s, b = (x[0] - x[2]) * s, c = (x[1] + x[3]) * s, d = (x[1] - x[3]) * s;
  y[0] = a + c;
  y[2] = a - c;
  y[1] = {b.re + d.im, b.im - d.re};
  y[3] = {b.re - d.im, b.im + d.re};
}

}  // namespace

void Codelet(int order, const float* src, float* dst, bool scaled, float factor) {
  const double s = scaled ? factor : 1.0;
  const int n = 1 << order;
  // An unscaled single value moves as raw bytes, and memmove allows src == dst.
  if (order == 0 && !scaled) {
    std::memmove(dst, src, 8);
    return;
  }
  // All inputs are copied to x before dst is written, so src may be dst.
  C x[8], y[8];
  for (int i = 0; i < n; ++i) x[i] = {src[2 * i], src[2 * i + 1]};
  switch (order) {
    case 0:
      y[0] = x[0] * s;
      break;
    case 1:
      y[0] = (x[0] + x[1]) * s;
      y[1] = (x[0] - x[1]) * s;
      break;
    case 2:
      Four(x, y, s);
      break;
    // Order 3: the odd half is turned by the eighth roots 1, (1 - i)kR, -i and (-1 - i)kR; outputs
    // 4 to 7 reuse them with the opposite sign.
    default: {
      const C even[4] = {x[0], x[2], x[4], x[6]}, odd[4] = {x[1], x[3], x[5], x[7]};
      C e[4], o[4];
      Four(even, e, s);
      Four(odd, o, s);
      const C t[4] = {o[0],
                      {(o[1].re + o[1].im) * kR, (o[1].im - o[1].re) * kR},
                      {o[2].im, -o[2].re},
                      {(o[3].im - o[3].re) * kR, -(o[3].re + o[3].im) * kR}};
      for (int k = 0; k < 4; ++k) {
        y[k] = e[k] + t[k];
        y[k + 4] = e[k] - t[k];
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    dst[2 * i] = static_cast<float>(y[i].re);
    dst[2 * i + 1] = static_cast<float>(y[i].im);
  }
}

void ScalePlain(float factor, float* data, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) data[i] *= factor;
}

void ScaleSse(float factor, float* data, std::int64_t count) {
  const __m128 f = _mm_set1_ps(factor);
  std::int64_t i = 0;
  // _mm_load_ps and _mm_store_ps need 16-byte alignment, so leading floats go singly. With an
  // address ending in 8 and count 32, this takes 2, the vector loop 24 and the tail 6.
  for (; i < count && reinterpret_cast<std::uintptr_t>(data + i) % 16 != 0; ++i) data[i] *= factor;
  for (; i + 8 <= count; i += 8) {
    _mm_store_ps(data + i, _mm_mul_ps(_mm_load_ps(data + i), f));
    _mm_store_ps(data + i + 4, _mm_mul_ps(_mm_load_ps(data + i + 4), f));
  }
  for (; i < count; ++i) data[i] *= factor;
}

}  // namespace simd::fft
