#include "simd/fft/FftTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace simd::fft {
namespace {

// 2 pi as the nearest double.
constexpr double kTwoPi = 6.283185307179586;

struct Split {
  std::int8_t a, b;
};
// Rows 16 to 30 of the split tables of levels 3 and 2.
constexpr Split kSplit3[15] = {{0, 0},  {3, 9},  {4, 10}, {4, 10}, {4, 10}, {5, 13}, {8, 15}, {8, 15},
                               {8, 15}, {8, 15}, {8, 15}, {8, 15}, {8, 15}, {8, 15}, {8, 15}};
constexpr Split kSplit2[15] = {{4, 9},  {4, 10}, {4, 10}, {5, 13}, {6, 13}, {6, 13}, {8, 14}, {8, 14},
                               {8, 14}, {8, 14}, {8, 14}, {8, 14}, {8, 14}, {8, 14}, {8, 14}};
// Rows 11 to 30 of the level-0 split table.
constexpr std::int8_t kSplitX87[20] = {0, 0, 5, 6, 7, 8, 8, 8, 10, 10, 10, 10, 8, 8, 10, 10, 10, 10, 10, 10};

// Places the tables one behind the other, each on a 32-byte boundary; with
// no block it only counts.
class Arena {
 public:
  Arena(std::uint8_t* base, std::int64_t start) : base_(base), at_(start) {}
  template <typename T>
  T* Take(std::int64_t bytes) {
    at_ = (at_ + 31) / 32 * 32;
    T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + at_) : nullptr;
    at_ += bytes;
    return p;
  }
  std::int64_t used() const { return (at_ + 31) / 32 * 32; }

 private:
  std::uint8_t* base_;
  std::int64_t at_;
};

// Index form: entry i = 2 x the (order - 2)-bit reversal of i, then a 0.
void BuildIndexBitRev(int order, std::int32_t* dst) {
  const std::int32_t quarter = std::int32_t{1} << (order - 2);
  dst[0] = 0;
  std::int32_t j = 0;
  for (std::int32_t i = 1; i < quarter; ++i) {
    std::int32_t k = quarter / 2;
    while (k <= j) j -= k, k /= 2;
    j += k;
    dst[i] = 2 * j;
  }
  dst[quarter] = 0;
}

// Swap-pair form: (4i, 4j) for every i < j = rev(i), a 0, the self-reversed
// 4i from entry M - 1 downward, and a final 0 at entry M.
void BuildSwapPairs(int order, std::int32_t* dst) {
  const std::int32_t quarter = std::int32_t{1} << (order - 2);
  std::int32_t front = 0, back = quarter - 1, j = 0;
  for (std::int32_t i = 1; i < quarter; ++i) {
    std::int32_t k = quarter / 2;
    while (k <= j) j -= k, k /= 2;
    j += k;
    if (i < j) {
      dst[front++] = 4 * i;
      dst[front++] = 4 * j;
    } else if (i == j) {
      dst[back--] = 4 * i;
    }
  }
  dst[front] = 0;
  dst[quarter] = 0;
}

struct Builder {
  const float* S;
  int t;
  Arena arena;
  FftSpec* spec;
  std::int64_t work = 0;

  bool building() const { return spec != nullptr; }

  // Four cosine parts, then four minus-sine parts, of a = mult x (base + c).
  void Chunk(float*& p, std::int64_t base, std::int64_t mult, std::int64_t length, bool zeroMinus) const {
    for (int c = 0; c < 4; ++c) {
      const Twiddle w = TwiddleOf(mult * (base + c), length, S, t, zeroMinus);
      p[c] = w.re;
      p[4 + c] = w.im;
    }
    p += 8;
  }

  // A radix-4 section of length L: L / 16 chunks of W^k, W^2k, W^3k.
  void Radix4Section(float*& p, std::int64_t length, bool zeroMinus) const {
    for (std::int64_t k = 0; k < length / 4; k += 4)
      for (int mult = 1; mult <= 3; ++mult) Chunk(p, k, mult, length, zeroMinus);
  }

  // The blocked twiddles of the direct transforms of `order` (2N floats
  // reserved): level 3 radix-4 sections from L = 16 and a radix-2 section
  // for odd orders, level 2 radix-4 sections from L = 16 or 32.
  float* Blocked(int level, int order) {
    const std::int64_t n = std::int64_t{1} << order;
    float* table = arena.Take<float>(8 * n);
    if (!building()) return table;
    float* p = table;
    if (level == 3) {
      const std::int64_t last = order % 2 == 0 ? n : n / 2;
      for (std::int64_t length = 16; length <= last; length *= 4) Radix4Section(p, length, false);
      if (order % 2 != 0)
        for (std::int64_t k = 0; k < n / 2; k += 4) Chunk(p, k, 1, n, false);
    } else {
      for (std::int64_t length = std::int64_t{1} << (4 + order % 2); length <= n; length *= 4)
        Radix4Section(p, length, true);
    }
    return table;
  }

  // Level 0: W^k, W^2k, W^3k (L = N) interleaved, for k = 0..N/4.
  float* Interleaved(int order) {
    const std::int64_t n = std::int64_t{1} << order;
    float* table = arena.Take<float>(24 * (n / 4 + 1));
    if (!building()) return table;
    for (std::int64_t k = 0; k <= n / 4; ++k) {
      for (int mult = 1; mult <= 3; ++mult) {
        const Twiddle w = TwiddleOf(mult * k, n, S, t);
        table[6 * k + 2 * (mult - 1)] = w.re;
        table[6 * k + 2 * (mult - 1) + 1] = w.im;
      }
    }
    return table;
  }

  // Level 0: W^k of L = 2^m for k < 2^m / 4, pairs.
  float* Quarter(int m) {
    const std::int64_t n = std::int64_t{1} << m;
    float* table = arena.Take<float>(8 * (n / 4));
    if (!building()) return table;
    for (std::int64_t k = 0; k < n / 4; ++k) {
      const Twiddle w = TwiddleOf(k, n, S, t);
      table[2 * k] = w.re;
      table[2 * k + 1] = w.im;
    }
    return table;
  }

  // Levels 3 and 2: the outer twiddles of order n at `depth`, after the
  // tables of its inner order; the place behind them.
  void Outer(int level, int n, int depth) {
    const int a = SplitOrder(level, n), m = n - a;
    if (m <= DirectLimit(level)) {
      float* inner = Blocked(level, m);
      if (building()) spec->twiddles = inner;
      work = std::max(work, std::int64_t{8} << m);
    } else {
      Outer(level, m, depth + 1);
    }
    float* table = arena.Take<float>(std::int64_t{8} << n);
    if (building()) spec->outerTwiddles[depth] = table;
    work = std::max(work, std::int64_t{8} << GroupOrder(level, n));
    if (!building()) return;
    const std::int64_t blockLength = std::int64_t{1} << m;
    const std::int64_t columns = std::int64_t{1} << (GroupOrder(level, n) - a);
    float* p = table;
    for (std::int64_t col0 = 0; col0 < blockLength; col0 += columns) {
      std::int64_t groups = 1;
      for (int stage = 0; stage < a / 2; ++stage, groups *= 4) {
        const std::int64_t length = std::int64_t{1} << (m + 2 + 2 * stage);
        for (std::int64_t j = 0; j < groups; ++j)
          for (std::int64_t sub = 0; sub < columns; sub += 4)
            for (int mult = 1; mult <= 3; ++mult)
              Chunk(p, j * blockLength + col0 + sub, mult, length, level == 2);
      }
      if (a % 2 != 0) {
        for (std::int64_t j = 0; j < groups; ++j)
          for (std::int64_t sub = 0; sub < columns; sub += 4)
            Chunk(p, j * blockLength + col0 + sub, 1, std::int64_t{1} << n, level == 2);
      }
    }
  }

  // Level 0: the tables of the rows, then the column and row-column twiddles
  // of order n at `depth`.
  void OuterX87(int n, int depth) {
    const int a = SplitOrderX87(n), m = n - a;
    if (m > 10 && SplitOrderX87(m) == 0) {
      Innermost11Or12(m);
    } else if (m > 10) {
      OuterX87(m, depth + 1);
    } else {
      float* inner = Interleaved(m);
      if (building()) spec->twiddles = inner;
    }
    float* columns = Interleaved(a);
    float* table = arena.Take<float>(std::int64_t{8} << n);
    work = std::max(work, std::int64_t{32} << a);
    if (!building()) return;
    spec->columnTwiddles[depth] = columns;
    spec->outerTwiddles[depth] = table;
    const std::int64_t blockLength = std::int64_t{1} << m, rows = std::int64_t{1} << a;
    std::vector<std::int64_t> reversed(static_cast<std::size_t>(rows));
    for (std::int64_t row = 0; row < rows; ++row)
      reversed[static_cast<std::size_t>(row)] = ReverseBits(static_cast<std::uint32_t>(row), a);
    // Pair (k0, row, c) sits at ((k0 / 4) x rows + row) x 4 + c. Sixteen rows
    // at a time walk the sine table in sixteen steady strides, which the
    // processor can fetch ahead; one row after another would jump about it.
    const std::int64_t band = std::min<std::int64_t>(rows, 16);
    for (std::int64_t first = 0; first < rows; first += band)
      for (std::int64_t k0 = 0; k0 < blockLength; k0 += 4) {
        float* p = table + 2 * 4 * ((k0 / 4) * rows + first);
        for (std::int64_t row = first; row < first + band; ++row)
          for (int c = 0; c < 4; ++c) {
            const Twiddle w =
                TwiddleOf(reversed[static_cast<std::size_t>(row)] * (k0 + c), std::int64_t{1} << n, S, t);
            *p++ = w.re;
            *p++ = w.im;
          }
      }
  }

  // Level 0, rows of 2048 or 4096 values: the 1024-value row kernel and the
  // radix-2 twiddles of the whole row.
  void Innermost11Or12(int m) {
    float* kernel = Interleaved(10);
    float* quarter = Quarter(m);
    if (building()) spec->twiddles = kernel, spec->quarterTwiddles = quarter;
  }
};

}  // namespace

const float* QuarterSine1024() {
  static const std::array<float, 257> table = [] {
    std::array<float, 257> s{};
    for (int i = 0; i <= 256; ++i)
      s[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(kTwoPi * i / 1024));
    return s;
  }();
  return table.data();
}

void BuildQuarterSine(int t, float* dst) {
  const std::int64_t n = std::int64_t{1} << t;
  const double step = kTwoPi / static_cast<double>(n);
  for (std::int64_t i = 0; i <= n / 4; ++i) {
    dst[i] = static_cast<float>(i <= n / 8 ? std::sin(static_cast<double>(i) * step)
                                           : std::cos(static_cast<double>(n / 4 - i) * step));
  }
}

Twiddle TwiddleOf(std::int64_t a, std::int64_t length, const float* S, int t, bool zeroMinus) {
  // Powers of two: the stride through S is 2^t / L.
  const std::int64_t s = std::int64_t{1} << (t - __builtin_ctzll(static_cast<unsigned long long>(length)));
  const std::int64_t q = length / 4;
  auto neg = [zeroMinus](float v) { return zeroMinus ? 0.0f - v : -v; };
  if (a <= q) return {S[(q - a) * s], neg(S[a * s])};
  if (a <= 2 * q) return {neg(S[(a - q) * s]), neg(S[(2 * q - a) * s])};
  if (a <= 3 * q) return {neg(S[(3 * q - a) * s]), S[(a - 2 * q) * s]};
  return {S[(a - 3 * q) * s], S[(4 * q - a) * s]};
}

int SplitOrder(int level, int n) { return (level == 3 ? kSplit3 : kSplit2)[n - 16].a; }
int GroupOrder(int level, int n) { return (level == 3 ? kSplit3 : kSplit2)[n - 16].b; }
int SplitOrderX87(int n) { return kSplitX87[n - 11]; }

std::uint32_t ReverseBits(std::uint32_t i, int bits) {
  std::uint32_t r = 0;
  for (int b = 0; b < bits; ++b, i >>= 1) r = (r << 1) | (i & 1);
  return r;
}

template <int Level>
FftSizes BuildSpecTables(FftSpec* spec, int order, float* temp) {
  FftSizes sizes;
  if (order < 4) {
    sizes.record = kFftHeaderBytes;
    return sizes;
  }
  const std::int64_t n = std::int64_t{1} << order;
  if (order >= 11) sizes.temp = (4 * (n / 4 + 1) + 31) / 32 * 32 + 32;
  const float* S = QuarterSine1024();
  int t = 10;
  if (order >= 11) {
    t = order;
    if (spec != nullptr) {
      BuildQuarterSine(order, temp);
      S = temp;
    }
  }
  Builder b{S, t, Arena(reinterpret_cast<std::uint8_t*>(spec), kFftHeaderBytes), spec};
  std::int32_t* bitReversal = b.arena.Take<std::int32_t>(4 * (n / 4 + 1));
  if (spec != nullptr) spec->bitReversal = bitReversal;

  if (order <= DirectLimit(Level)) {
    if (spec != nullptr) (Level == 0 ? BuildSwapPairs : BuildIndexBitRev)(order, bitReversal);
    float* twiddles = Level == 0 ? b.Interleaved(order) : b.Blocked(Level, order);
    if (spec != nullptr) spec->twiddles = twiddles;
    b.work = Level == 0 ? 0 : 8 * n;
  } else if (Level == 0) {
    if (spec != nullptr) BuildSwapPairs(order, bitReversal);
    if (SplitOrderX87(order) == 0) {
      b.Innermost11Or12(order);
    } else {
      b.OuterX87(order, 0);
    }
  } else {
    if (spec != nullptr) {
      if (order == DirectLimit(Level) + 1) {
        BuildIndexBitRev(order, bitReversal);
      } else {
        // Tiles: the partner tile's first column, then the swap list of one
        // 4096-value tile.
        const int tileBits = order - 12;
        for (std::int32_t i = 0; i < (std::int32_t{1} << tileBits); ++i)
          bitReversal[i] =
              static_cast<std::int32_t>(ReverseBits(static_cast<std::uint32_t>(i), tileBits) * 64);
        BuildSwapPairs(12, bitReversal + (std::int32_t{1} << tileBits));
      }
    }
    b.Outer(Level, order, 0);
    if (order > DirectLimit(Level) + 1) b.work = std::max<std::int64_t>(b.work, 65536);
  }
  sizes.record = b.arena.used();
  sizes.work = b.work;
  return sizes;
}

template FftSizes BuildSpecTables<0>(FftSpec*, int, float*);
template FftSizes BuildSpecTables<2>(FftSpec*, int, float*);
template FftSizes BuildSpecTables<3>(FftSpec*, int, float*);

}  // namespace simd::fft
