// The vector forward DCTs (levels 2 and 3). The vertical pass works on whole
// rows of eight 16-bit lanes with saturating additions and high-half
// multiplications; the horizontal pass forms each row's outputs as 32-bit
// sums of products (pairwise multiply-adds) and rounds them by 2^20. The
// 2-4-8 routine serves both levels; the 8x8 one exists for SSE2 and, with
// the SSE3 load, for level 3. Every row is loaded before any is stored, so a
// block may be transformed in place.

#include <emmintrin.h>
#include <pmmintrin.h>

#include <cstdint>

#include "simd/PrimitiveVariants.h"
#include "simd/TargetLevels.h"

namespace simd::variants {
namespace {

using V = __m128i;

inline V Add(V a, V b) { return _mm_adds_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_subs_epi16(a, b); }
inline V Shl(V a, int n) { return _mm_slli_epi16(a, n); }
inline V MulHi(V a, std::int16_t c) { return _mm_mulhi_epi16(a, _mm_set1_epi16(c)); }
inline V Or1(V a) { return _mm_or_si128(a, _mm_set1_epi16(1)); }

struct LoadSse2 {
  static V Load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
};
struct LoadSse3 {
  KELVRA_SSE3 static V Load(const std::int16_t* p) { return _mm_lddqu_si128(reinterpret_cast<const V*>(p)); }
};

// The multiply-add operands of one constant set (K0, K1, K2, K3, K5, K6, K7):
// outputs 0, 2, 4, 6 from the pairs (s0, s1) and (s2, s3), outputs 1, 3, 5, 7
// from (d0, d1) and (d2, d3).
struct alignas(16) RowSet {
  std::int16_t s01[8], s23[8], d01[8], d23[8];
};

constexpr RowSet MakeRowSet(std::int16_t k0, std::int16_t k1, std::int16_t k2, std::int16_t k3,
                            std::int16_t k5, std::int16_t k6, std::int16_t k7) {
  return RowSet{{k0, k0, k2, k6, k0, static_cast<std::int16_t>(-k0), k6, static_cast<std::int16_t>(-k2)},
                {k0, k0, static_cast<std::int16_t>(-k6), static_cast<std::int16_t>(-k2),
                 static_cast<std::int16_t>(-k0), k0, k2, static_cast<std::int16_t>(-k6)},
                {k1, k3, k3, static_cast<std::int16_t>(-k7), k5, static_cast<std::int16_t>(-k1), k7,
                 static_cast<std::int16_t>(-k5)},
                {k5, k7, static_cast<std::int16_t>(-k1), static_cast<std::int16_t>(-k5), k7, k3, k3,
                 static_cast<std::int16_t>(-k1)}};
}

constexpr RowSet kSet04 = MakeRowSet(16384, 22725, 21407, 19266, 12873, 8867, 4520);
constexpr RowSet kSet17 = MakeRowSet(22725, 31521, 29692, 26722, 17855, 12299, 6270);
constexpr RowSet kSet26 = MakeRowSet(21407, 29692, 27969, 25172, 16819, 11585, 5906);
constexpr RowSet kSet35 = MakeRowSet(19266, 26722, 25172, 22654, 15137, 10426, 5315);
// The set of each row of the 8x8 transform.
constexpr const RowSet* kRowSets[8] = {&kSet04, &kSet17, &kSet26, &kSet35,
                                       &kSet04, &kSet35, &kSet26, &kSet17};

// One row of the horizontal pass: s_k = w_k + w_(7-k), d_k = w_k - w_(7-k)
// (saturated), outputs (sum + 2^19) >> 20 saturated to 16 bits.
inline V Row(V w, const RowSet& set) {
  const V reversed = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0x1B), 0x1B), 0x4E);
  const V sd = _mm_unpacklo_epi64(Add(w, reversed), Sub(w, reversed));
  const V* c = reinterpret_cast<const V*>(&set);
  const V even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(sd, 0x00), c[0]),
                               _mm_madd_epi16(_mm_shuffle_epi32(sd, 0x55), c[1]));
  const V odd = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(sd, 0xAA), c[2]),
                              _mm_madd_epi16(_mm_shuffle_epi32(sd, 0xFF), c[3]));
  const V round = _mm_set1_epi32(524288);
  const V e = _mm_srai_epi32(_mm_add_epi32(even, round), 20);
  const V o = _mm_srai_epi32(_mm_add_epi32(odd, round), 20);
  return _mm_packs_epi32(_mm_unpacklo_epi32(e, o), _mm_unpackhi_epi32(e, o));
}

inline void StoreRow(std::int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }

template <typename Load>
inline void FwdDct8x8Rows(const std::int16_t* src, std::int16_t* dst) {
  V x[8];
  for (int i = 0; i < 8; ++i) x[i] = Load::Load(src + 8 * i);
  const V t1 = Shl(Add(x[1], x[6]), 3), t2 = Shl(Add(x[2], x[5]), 3);
  const V tm12 = Sub(t1, t2), tp12 = Add(t1, t2);
  const V e = Add(x[0], x[7]), f = Add(x[3], x[4]);
  const V tm03 = Shl(Sub(e, f), 3), tp03 = Shl(Add(e, f), 3);
  V y[8];
  y[0] = Add(tp03, tp12);
  y[4] = Sub(tp03, tp12);
  y[2] = Or1(Add(MulHi(tm12, 27146), tm03));
  y[6] = Or1(Sub(MulHi(tm03, 27146), tm12));
  const V u = Shl(Sub(x[1], x[6]), 4), v = Shl(Sub(x[2], x[5]), 4);
  const V p = Or1(MulHi(Add(u, v), 23170)), q = MulHi(Sub(u, v), 23170);
  const V g = Shl(Sub(x[3], x[4]), 3), h = Shl(Sub(x[0], x[7]), 3);
  const V a1 = Add(g, q), a2 = Sub(g, q), b1 = Sub(h, p), b2 = Add(h, p);
  y[1] = Or1(Add(MulHi(a1, 13036), b2));
  y[7] = Sub(MulHi(b2, 13036), a1);
  y[5] = Add(Add(MulHi(b1, -21746), b1), a2);
  y[3] = Sub(b1, Add(MulHi(a2, -21746), a2));
  for (int r = 0; r < 8; ++r) StoreRow(dst + 8 * r, Row(y[r], *kRowSets[r]));
}

}  // namespace

Status FwdDct8x8Sse2(const std::int16_t* src, std::int16_t* dst) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  FwdDct8x8Rows<LoadSse2>(src, dst);
  return kStatusOk;
}

KELVRA_LEVEL3 Status FwdDct8x8Sse3(const std::int16_t* src, std::int16_t* dst) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  FwdDct8x8Rows<LoadSse3>(src, dst);
  return kStatusOk;
}

Status FwdDct248Vector(std::int16_t* block) {
  if (block == nullptr) return kStatusNullPointer;
  V x[8];
  for (int i = 0; i < 8; ++i) x[i] = LoadSse2::Load(block + 8 * i);
  V y[8];
  for (int half = 0; half < 2; ++half) {
    V h[4];
    for (int k = 0; k < 4; ++k) h[k] = half == 0 ? Add(x[2 * k], x[2 * k + 1]) : Sub(x[2 * k], x[2 * k + 1]);
    const V P = Add(h[0], h[3]), M = Sub(h[0], h[3]), P2 = Add(h[1], h[2]), M2 = Sub(h[1], h[2]);
    const V m = Shl(M, 3), m2 = Shl(M2, 3);
    V* q = y + 4 * half;
    q[0] = Shl(Add(P, P2), 3);
    q[1] = Add(MulHi(m2, 27146), m);
    q[2] = Shl(Sub(P, P2), 3);
    q[3] = Sub(MulHi(m, 27146), m2);
  }
  for (int r = 0; r < 8; ++r) StoreRow(block + 8 * r, Row(y[r], r % 2 == 0 ? kSet04 : kSet26));
  return kStatusOk;
}

}  // namespace simd::variants
