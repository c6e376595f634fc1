// The plain forward DCTs (level 0): 8x8 as two passes of one fixed-point
// butterfly, and 2-4-8 as a vertical pass over line pairs and a horizontal
// 8-point pass. All arithmetic is 32-bit with wrap-around and arithmetic
// right shifts; every store keeps the low 16 bits.

#include <cstdint>

#include "simd/PrimitiveVariants.h"

namespace simd::variants {
namespace {

// The low 32 bits of an exact value, as a signed number.
inline std::int32_t W(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
// Excess high bits are dropped without saturation: 32768 becomes -32768.
inline std::int16_t Store(std::int32_t v) { return static_cast<std::int16_t>(v); }

// One 8-point butterfly: pass 1 (R = 2^11, S = 12) or pass 2 (R = 2^20, S = 21).
template <bool kPassOne>
void Butterfly(const std::int32_t x[8], std::int16_t* out, int stride) {
  // R is half of 2^S, so the right shift rounds to nearest instead of down.
  constexpr std::int64_t R = kPassOne ? 2048 : 1048576;
  constexpr int S = kPassOne ? 12 : 21;
  const std::int32_t s07 = W(std::int64_t{x[0]} + x[7]), s16 = W(std::int64_t{x[1]} + x[6]);
  const std::int32_t s25 = W(std::int64_t{x[2]} + x[5]), s34 = W(std::int64_t{x[3]} + x[4]);
  const std::int32_t e0 = W(std::int64_t{s07} + s34), e1 = W(std::int64_t{s16} + s25);
  const std::int32_t e2 = W(std::int64_t{s16} - s25), e3 = W(std::int64_t{s07} - s34);
  if (kPassOne) {
    // Pass 1 keeps three extra bits (times 8) and pass 2 removes six. A block of all ones gives 64
    // in column 0 after pass 1, then (512 + 32) >> 6 = 8 as the DC output. Inputs of 512
    // throughout would already wrap here, as 512 * 64 = 32768.
    out[0] = Store(W((std::int64_t{e0} + e1) * 8));
    out[4 * stride] = Store(W((std::int64_t{e0} - e1) * 8));
  } else {
    out[0] = Store(W(std::int64_t{e0} + e1 + 32) >> 6);
    out[4 * stride] = Store(W(std::int64_t{e0} - e1 + 32) >> 6);
  }
  // Sharing z saves a multiplication: output 2 is e3 * 42814 + e2 * 17734 and output 6 is e3 *
  // 17734 - e2 * 42813, both scaled by 2^15.
  const std::int32_t z = W((std::int64_t{e3} + e2) * 17734);
  out[2 * stride] = Store(W(std::int64_t{e3} * 25080 + z + R) >> S);
  out[6 * stride] = Store(W(std::int64_t{e2} * -60547 + z + R) >> S);

  const std::int32_t d07 = W(std::int64_t{x[0]} - x[7]), d16 = W(std::int64_t{x[1]} - x[6]);
  const std::int32_t d25 = W(std::int64_t{x[2]} - x[5]), d34 = W(std::int64_t{x[3]} - x[4]);
  const std::int32_t a = W((std::int64_t{d16} + d25) * 8), b = W((std::int64_t{d16} - d25) * 8);
  // 46341 is sqrt(2) in Q15, so the shift by 12 leaves a factor of 8, matching a and b.
  const std::int32_t c = W(std::int64_t{d34} * 46341 + 2048) >> 12;
  const std::int32_t d = W(std::int64_t{d07} * 46341 + 2048) >> 12;
  const std::int32_t p = W(std::int64_t{d} + a), q = W(std::int64_t{c} + b);
  const std::int32_t r = W(std::int64_t{c} - b), s = W(std::int64_t{d} - a);
  // The same sharing gives p * 4017 + q * 799 and p * 799 - q * 4017. These constants are Q12 and
  // p and q carry 2^3, so the total is 2^15 as in the even half and one shift S serves both.
  const std::int32_t z1 = W((std::int64_t{p} + q) * 799);
  out[1 * stride] = Store(W(std::int64_t{z1} + std::int64_t{p} * 3218 + R) >> S);
  out[7 * stride] = Store(W(std::int64_t{z1} + std::int64_t{q} * -4816 + R) >> S);
  const std::int32_t z2 = W((std::int64_t{s} + r) * 3406);
  out[3 * stride] = Store(W(std::int64_t{z2} + std::int64_t{r} * -5681 + R) >> S);
  out[5 * stride] = Store(W(std::int64_t{z2} + std::int64_t{s} * -1130 + R) >> S);
}

// T(w) = w x tan(pi/8) in Q16, rounded.
inline std::int32_t T(std::int32_t w) { return W(std::int64_t{w} * 27146 + 32768) >> 16; }

// Constant sets of the 2-4-8 horizontal pass: K0, K1, K2, K3, K5, K6, K7.
struct Set248 {
  std::int64_t k0, k1, k2, k3, k5, k6, k7;
};
// The odd set is the even one times sqrt(2) * cos(pi/8), about 1.3066. The vertical pass leaves
// that factor out of its odd rows, where it multiplies by tan(pi/8) alone, and it is made up here.
constexpr Set248 kSetE = {8192, 11363, 10703, 9633, 6436, 4433, 2260};
constexpr Set248 kSetO = {10703, 14846, 13985, 12586, 8410, 5793, 2953};

}  // namespace

// Each row is copied to x before its outputs are written, and pass 2 reads dst alone, so src and
// dst may be the same block.
Status FwdDct8x8Plain(const std::int16_t* src, std::int16_t* dst) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  std::int32_t x[8];
  for (int y = 0; y < 8; ++y) {
    for (int i = 0; i < 8; ++i) x[i] = src[8 * y + i];
    Butterfly<true>(x, dst + 8 * y, 1);
  }
  for (int u = 0; u < 8; ++u) {
    for (int i = 0; i < 8; ++i) x[i] = dst[8 * i + u];
    Butterfly<false>(x, dst + u, 8);
  }
  return kStatusOk;
}

Status FwdDct248Plain(std::int16_t* block) {
  if (block == nullptr) return kStatusNullPointer;
  for (int x = 0; x < 8; ++x) {
    std::int32_t g[8];
    // The whole column is gathered first because the outputs overwrite it.
    for (int r = 0; r < 8; ++r) g[r] = block[8 * r + x];
    for (int half = 0; half < 2; ++half) {
      std::int32_t h[4];
      for (int k = 0; k < 4; ++k)
        h[k] =
            half == 0 ? W(std::int64_t{g[2 * k]} + g[2 * k + 1]) : W(std::int64_t{g[2 * k]} - g[2 * k + 1]);
      const std::int32_t m03 = W(std::int64_t{h[0]} - h[3]), m12 = W(std::int64_t{h[1]} - h[2]);
      // Sums of line pairs go to rows 0 to 3, differences to rows 4 to 7.
      std::int16_t* out = block + 8 * 4 * half + x;
      out[0] = Store(W(std::int64_t{h[0]} + h[1] + h[2] + h[3]));
      out[8] = Store(W(std::int64_t{m03} + T(m12)));
      out[16] = Store(W(std::int64_t{h[0]} + h[3] - h[1] - h[2]));
      out[24] = Store(W(std::int64_t{T(m03)} - m12));
    }
  }
  for (int r = 0; r < 8; ++r) {
    std::int16_t* row = block + 8 * r;
    const Set248& K = r % 2 == 0 ? kSetE : kSetO;
    std::int64_t s[4], d[4];
    for (int k = 0; k < 4; ++k)
      s[k] = std::int64_t{row[k]} + row[7 - k], d[k] = std::int64_t{row[k]} - row[7 - k];
    // Products stay exact in 64 bits until the final narrowing. With all ones in the block, row 0
    // holds eights and its first output is (8192 * 64 + 32768) >> 16 = 8.
    const std::int64_t out[8] = {
        K.k0 * (s[0] + s[1] + s[2] + s[3]),
        K.k1 * d[0] + K.k3 * d[1] + K.k5 * d[2] + K.k7 * d[3],
        K.k2 * s[0] + K.k6 * s[1] - K.k6 * s[2] - K.k2 * s[3],
        K.k3 * d[0] - K.k7 * d[1] - K.k1 * d[2] - K.k5 * d[3],
        K.k0 * (s[0] - s[1] - s[2] + s[3]),
        K.k5 * d[0] - K.k1 * d[1] + K.k7 * d[2] + K.k3 * d[3],
        K.k6 * s[0] - K.k2 * s[1] + K.k2 * s[2] - K.k6 * s[3],
        K.k7 * d[0] - K.k5 * d[1] + K.k3 * d[2] - K.k1 * d[3],
    };
    for (int k = 0; k < 8; ++k) row[k] = Store(W(out[k] + 32768) >> 16);
  }
  return kStatusOk;
}

}  // namespace simd::variants
