// The plain 8x8 inverse DCT (level 0): 32-bit wrapping integer arithmetic,
// vertical pass first with the intermediate reduced to 16 bits, then the
// horizontal pass. The 4x4 form reads only the low coefficients and uses
// single products with their own rounded constants.

#include <cstring>

#include "simd/PrimitiveVariants.h"

namespace simd::variants {
namespace {

// Wrapping 32-bit arithmetic: sums and products are taken modulo 2^32 and
// read back as signed, shifts are arithmetic.
using U = std::uint32_t;
inline U W(std::int32_t v) { return static_cast<U>(v); }
inline std::int32_t S(U v) { return static_cast<std::int32_t>(v); }

// The one-dimensional transform of eight inputs (Full) or of the first four
// (Low).
template <bool Low>
inline void Transform(const std::int32_t* x, std::int32_t* z) {
  U a, b, c, d, e0base, e1base, p, q;
  if constexpr (Low) {
    a = W(27246) * W(x[3]);
    b = W(-18205) * W(x[3]);
    c = W(32138) * W(x[1]);
    d = W(6393) * W(x[1]);
    e0base = W(32768) * W(x[0]);
    e1base = e0base;
    p = W(42813) * W(x[2]);
    q = W(17734) * W(x[2]);
  } else {
    const U t = (W(x[3]) + W(x[5])) * W(27246);
    a = t - W(9041) * W(x[5]);
    b = t - W(45451) * W(x[3]);
    const U w = (W(x[1]) + W(x[7])) * W(6393);
    c = w + W(25746) * W(x[1]);
    d = w - W(38531) * W(x[7]);
    e0base = (W(x[0]) + W(x[4])) * W(32768);
    e1base = (W(x[0]) - W(x[4])) * W(32768);
    const U s = (W(x[2]) + W(x[6])) * W(17734);
    p = s + W(25080) * W(x[2]);
    q = s - W(60547) * W(x[6]);
  }
  const U o0 = W(S(a + c + 2048) >> 12) * W(5793);
  const U o3 = W(S(b + d + 2048) >> 12) * W(5793);
  const U o1 = (c - a) + (d - b);
  const U o2 = (c - a) - (d - b);
  const U e0 = e0base + p;
  const U e3 = e0base - p;
  const U e1 = e1base + q;
  const U e2 = e1base - q;
  z[0] = S(e0 + o0);
  z[7] = S(e0 - o0);
  z[1] = S(e1 + o1);
  z[6] = S(e1 - o1);
  z[2] = S(e2 + o2);
  z[5] = S(e2 - o2);
  z[3] = S(e3 + o3);
  z[4] = S(e3 - o3);
}

// Both passes, unrolled; `out` receives the 64 results in row order, as 32-bit values.
template <bool Low>
void Plain(const std::int16_t* block, std::int32_t* out) {
  constexpr int kInputs = Low ? 4 : 8;
  std::int16_t m[8][8];
#pragma GCC unroll 8
  for (int j = 0; j < kInputs; ++j) {
    std::int32_t x[8] = {}, z[8];
    for (int k = 0; k < kInputs; ++k) {
      std::int16_t v;
      std::memcpy(&v, block + 8 * k + j, sizeof v);
      x[k] = v;
    }
    Transform<Low>(x, z);
    for (int k = 0; k < 8; ++k) m[k][j] = static_cast<std::int16_t>(S(W(z[k]) + 2048) >> 12);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    std::int32_t x[8] = {}, z[8];
    for (int n = 0; n < kInputs; ++n) x[n] = m[i][n];
    Transform<Low>(x, z);
    for (int n = 0; n < 8; ++n) out[8 * i + n] = S(W(z[n]) + 1048576) >> 21;
  }
}

}  // namespace

Status InvDct8x8APlain(std::int16_t* block) {
  if (block == nullptr) return kStatusNullPointer;
  std::int32_t r[64];
  Plain<true>(block, r);
  for (int i = 0; i < 64; ++i) {
    const auto v = static_cast<std::int16_t>(r[i]);
    std::memcpy(block + i, &v, sizeof v);
  }
  return kStatusOk;
}

Status InvDct8x8BPlain(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  std::int32_t r[64];
  Plain<false>(block, r);
  auto* row = reinterpret_cast<std::uint8_t*>(dst);
  for (int i = 0; i < 8; ++i, row += dstStep) {
    for (int n = 0; n < 8; ++n) {
      const auto v = static_cast<std::int16_t>(r[8 * i + n]);
      std::memcpy(row + 2 * n, &v, sizeof v);
    }
  }
  return kStatusOk;
}

Status InvDct8x8AddPlain(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                         std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  const std::int32_t low = clipLow & 0xff;
  const std::int32_t high = clipHigh & 0xff;
  std::int32_t r[64];
  Plain<false>(block, r);
  for (int i = 0; i < 8; ++i, dst += dstStep) {
    for (int n = 0; n < 8; ++n) {
      std::int32_t v = S(W(r[8 * i + n]) + W(levelShift));
      if (v < low) {
        v = low;
      } else if (v > high) {
        v = high;
      }
      dst[n] = static_cast<std::uint8_t>(v);
    }
  }
  return kStatusOk;
}

Status InvDct8x8AddToPlain(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep) {
  if (block == nullptr || dst == nullptr) return kStatusNullPointer;
  if (dstStep < 1) return kStatusBadStep;
  std::int32_t r[64];
  Plain<false>(block, r);
  // Each value as InvDct8x8BPlain stores it, 16 bits wide, then added.
  for (int i = 0; i < 8; ++i, dst += dstStep) {
    for (int n = 0; n < 8; ++n) {
      const std::int32_t v = dst[n] + static_cast<std::int16_t>(r[8 * i + n]);
      dst[n] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return kStatusOk;
}

}  // namespace simd::variants
