/*
 * Converts rows of studio-range YUV to and from BGRA with integer factors, so that a pixel costs a
 * few multiplications, an addition of one half and a shift. Packed 4:2:2 rows go through an SSE2
 * routine in blocks of eight pixels, and a scalar loop finishes what is left; rows of separate
 * samples are scalar throughout. The scalar paths share one constant factor set for each matrix,
 * built on first use, while the SSE2 path derives its own narrower factors on every call.
 */
#include "Stillmill/ColourRows.h"

#include <emmintrin.h>

#include <cmath>

namespace stillmill {

namespace {

constexpr int kShift = 16;
// One half in 16-bit fixed point: added before the shift, it turns rounding down into rounding to
// nearest.
constexpr int kHalf = 1 << (kShift - 1);

// 255 / 219 becomes 76309, for example, which is 1.16438 x 65536 rounded.
int Fixed(double v) { return static_cast<int>(std::lround(v * (1 << kShift))); }

// Factors from YUV (offsets removed) to RGB, and from RGB to YUV.
struct Factors {
  int y, rv, gu, gv, bu;       // to RGB
  int yr, yg, yb;              // to Y
  int ur, ug, ub, vr, vg, vb;  // to U and V
};

// kg follows from the three luma weights adding up to 1. The green factors come from solving Y =
// kr R + kg G + kb B for G; they are kept positive, and ToBgra subtracts them.
Factors Make(double kr, double kb) {
  const double kg = 1.0 - kr - kb;
  const double c = 255.0 / 224.0;
  Factors f{};
  f.y = Fixed(255.0 / 219.0);
  f.rv = Fixed(c * 2 * (1 - kr));
  f.bu = Fixed(c * 2 * (1 - kb));
  f.gu = Fixed(c * 2 * (1 - kb) * kb / kg);
  f.gv = Fixed(c * 2 * (1 - kr) * kr / kg);
  const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
  f.yr = Fixed(ys * kr), f.yg = Fixed(ys * kg), f.yb = Fixed(ys * kb);
  // U = (B - Y) / (2 (1 - kb)), V = (R - Y) / (2 (1 - kr)), Y = kr R + kg G + kb B.
  const double u = cs / (2 * (1 - kb)), v = cs / (2 * (1 - kr));
  // The three factors of U, like those of V, add up to zero but for rounding, so a grey pixel
  // lands on the neutral 128.
  f.ur = Fixed(-kr * u), f.ug = Fixed(-kg * u), f.ub = Fixed((1 - kb) * u);
  f.vr = Fixed((1 - kr) * v), f.vg = Fixed(-kg * v), f.vb = Fixed(-kb * v);
  return f;
}

const Factors& Get(Matrix m) {
  // Function-local statics are initialised once, even when several threads arrive together, and
  // are read-only afterwards.
  static const Factors k601 = Make(0.299, 0.114), k709 = Make(0.2126, 0.0722);
  return m == Matrix::kRec709 ? k709 : k601;
}

// Takes a sum in 16-bit fixed point, not a level. Inputs outside the studio range do overshoot: Y
// 255 with neutral chroma gives 239 x 76309, about 278 after the shift, and is held to 255.
inline std::uint8_t Clamp(int v) {
  v = (v + kHalf) >> kShift;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes three bytes and leaves out[3] to the caller. The luma term is shared by the three
// channels, and the sums stay far below the limit of an int.
inline void ToBgra(const Factors& f, int y, int u, int v, std::uint8_t* out) {
  const int ys = f.y * (y - 16);
  u -= 128;
  v -= 128;
  out[0] = Clamp(ys + f.bu * u);
  out[1] = Clamp(ys - f.gu * u - f.gv * v);
  out[2] = Clamp(ys + f.rv * v);
}

}  // namespace

// Eight pixels of packed 4:2:2 at a time with SSE2 (every x86-64 has it):
// 16-bit samples, pairs of products summed into 32 bits, factors in 13-bit
// fixed point (within 0.01 of a level of the exact ones over the range).
std::int32_t Packed422ToBgraBlocks(const std::uint8_t* from, bool uFirst, std::uint8_t* to,
                                   std::int32_t width, Matrix m, std::uint8_t alpha) {
  // 13 bits is the most that fits the signed 16-bit lanes of the multiply: the largest factor,
  // blue from U in Rec. 709, is about 2.1124, which gives 17305 here but would pass 32767 with 14
  // bits.
  constexpr int kBits = 13;
  const double kr = m == Matrix::kRec709 ? 0.2126 : 0.299, kb = m == Matrix::kRec709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb, c = 255.0 / 224.0;
  auto q = [](double v) { return static_cast<short>(std::lround(v * (1 << kBits))); };
  const short fy = q(255.0 / 219.0), frv = q(c * 2 * (1 - kr)), fbu = q(c * 2 * (1 - kb));
  const short fgu = q(c * 2 * (1 - kb) * kb / kg), fgv = q(c * 2 * (1 - kr) * kr / kg);
  // _mm_set_epi16 lists the highest lane first, so fy sits in the even lanes, where the unpacking
  // below puts Y, and the chroma factor in the odd ones.
  const __m128i yb = _mm_set_epi16(fbu, fy, fbu, fy, fbu, fy, fbu, fy);
  const __m128i yr = _mm_set_epi16(frv, fy, frv, fy, frv, fy, frv, fy);
  const __m128i yg = _mm_set_epi16(static_cast<short>(-fgu), fy, static_cast<short>(-fgu), fy,
                                   static_cast<short>(-fgu), fy, static_cast<short>(-fgu), fy);
  // Green needs three products but a multiply-add sums just two, so V gets a second one, paired
  // with zeros.
  const __m128i vg = _mm_set_epi16(static_cast<short>(-fgv), 0, static_cast<short>(-fgv), 0,
                                   static_cast<short>(-fgv), 0, static_cast<short>(-fgv), 0);
  const __m128i round = _mm_set1_epi32(1 << (kBits - 1));
  const __m128i low = _mm_set1_epi16(0x00FF), y16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
  const __m128i a8 = _mm_set1_epi8(static_cast<char>(alpha));
  // Whole blocks only: one reads 16 bytes and writes 32, so nothing beyond `width` pixels is
  // touched.
  const std::int32_t blocks = width / 8;
  for (std::int32_t i = 0; i < blocks; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
    // Lanes are little-endian: the first byte of a pair is the low half. With U first, luma is
    // therefore the high byte and chroma the low one.
    __m128i y = uFirst ? _mm_srli_epi16(x, 8) : _mm_and_si128(x, low);
    __m128i cc = uFirst ? _mm_and_si128(x, low) : _mm_srli_epi16(x, 8);
    y = _mm_sub_epi16(y, y16);
    cc = _mm_sub_epi16(cc, c128);
    // U0 U0 U1 U1 ... and V0 V0 V1 V1 ... for the eight pixels.
    const __m128i u =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(cc, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i v =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(cc, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i yuLo = _mm_unpacklo_epi16(y, u), yuHi = _mm_unpackhi_epi16(y, u);
    const __m128i yvLo = _mm_unpacklo_epi16(y, v), yvHi = _mm_unpackhi_epi16(y, v);
    const __m128i zv = _mm_setzero_si128();
    const __m128i vLo = _mm_unpacklo_epi16(zv, v), vHi = _mm_unpackhi_epi16(zv, v);
    // The two saturating packs do the clamping: 32 bits to signed 16, then to 0 .. 255. The eight
    // results are in the low half of the register.
    auto finish = [&](__m128i lo, __m128i hi) {
      lo = _mm_srai_epi32(_mm_add_epi32(lo, round), kBits);
      hi = _mm_srai_epi32(_mm_add_epi32(hi, round), kBits);
      const __m128i w = _mm_packs_epi32(lo, hi);
      return _mm_packus_epi16(w, w);
    };
    const __m128i b = finish(_mm_madd_epi16(yuLo, yb), _mm_madd_epi16(yuHi, yb));
    const __m128i r = finish(_mm_madd_epi16(yvLo, yr), _mm_madd_epi16(yvHi, yr));
    const __m128i g = finish(_mm_add_epi32(_mm_madd_epi16(yuLo, yg), _mm_madd_epi16(vLo, vg)),
                             _mm_add_epi32(_mm_madd_epi16(yuHi, yg), _mm_madd_epi16(vHi, vg)));
    // Interleaving B with G and R with alpha, then those pairs with each other, gives B, G, R, A
    // in memory.
    const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, a8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32 * i), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32 * i + 16), _mm_unpackhi_epi16(bg, ra));
  }
  // The number of pixels written, a multiple of eight, from which the caller carries on.
  return blocks * 8;
}

// The two rows must not overlap, as __restrict promises the compiler.
void Packed422ToBgra(const std::uint8_t* __restrict from, bool uFirst, std::uint8_t* __restrict to,
                     std::int32_t width, Matrix m, std::uint8_t alpha) {
  // A width of 13, for example, takes one block of 8, two pairs and a last single pixel. Eight
  // being even, the remainder starts at the beginning of a chroma pair.
  const std::int32_t done = Packed422ToBgraBlocks(from, uFirst, to, width, m, alpha);
  from += 2 * done;
  to += 4 * done;
  width -= done;
  const Factors& f = Get(m);
  // Byte positions within a four-byte group, chosen once so that one loop serves both orders.
  const int y0 = uFirst ? 1 : 0, u0 = uFirst ? 0 : 1, y1 = uFirst ? 3 : 2, v0 = uFirst ? 2 : 3;
  const std::int32_t pairs = width / 2;
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::uint8_t* p = from + 4 * i;
    std::uint8_t* q = to + 8 * i;
    ToBgra(f, p[y0], p[u0], p[v0], q);
    ToBgra(f, p[y1], p[u0], p[v0], q + 4);
    q[3] = alpha;
    q[7] = alpha;
  }
  // The last pixel of an odd width still takes both chroma samples, so the source row must hold V
  // of that group although its second pixel isn't drawn.
  if (width % 2 != 0) {
    const std::uint8_t* p = from + 4 * pairs;
    ToBgra(f, p[y0], p[u0], p[v0], to + 8 * pairs);
    to[8 * pairs + 3] = alpha;
  }
}

void YuvaToBgra(const YuvaRow& from, std::uint8_t* to, std::int32_t width, Matrix m, bool opaque) {
  const Factors& f = Get(m);
  for (std::int32_t x = 0; x < width; ++x) {
    ToBgra(f, from.y[x], from.u[x], from.v[x], to + 4 * x);
    // A missing alpha array counts as opaque; `from.a` is read only after both tests.
    to[4 * x + 3] = opaque || from.a == nullptr ? 255 : from.a[x];
  }
}

void BgraToYuva(const std::uint8_t* from, const YuvaRow& to, std::int32_t width, Matrix m) {
  const Factors& f = Get(m);
  for (std::int32_t x = 0; x < width; ++x) {
    const int b = from[4 * x], g = from[4 * x + 1], r = from[4 * x + 2];
    // The offset is added in fixed point, before rounding. White in Rec. 601 gives 56284 x 255 /
    // 65536 = 219, and with 16 the studio white 235.
    to.y[x] = Clamp((16 << kShift) + f.yr * r + f.yg * g + f.yb * b);
    to.u[x] = Clamp((128 << kShift) + f.ur * r + f.ug * g + f.ub * b);
    to.v[x] = Clamp((128 << kShift) + f.vr * r + f.vg * g + f.vb * b);
    // Alpha is copied without scaling, or dropped when the target has no array for it.
    if (to.a != nullptr) to.a[x] = from[4 * x + 3];
  }
}

}  // namespace stillmill
