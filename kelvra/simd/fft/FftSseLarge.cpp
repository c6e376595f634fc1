// The SSE transforms of the largest orders (levels 2 and 3): bit reversal of
// the whole array (sixteen values at a time, or through the work buffer one
// 64 x 64 tile at a time), the inner transforms of contiguous blocks, and
// the outer stages on groups of columns gathered into the work buffer.

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/copy/FastCopy.h"
#include "simd/fft/FftPaths.h"
#include "simd/fft/FftSseKernels.h"
#include "simd/fft/FftTables.h"

namespace simd::fft {
namespace {

using sse::Out;

constexpr int kBr2[4] = {0, 2, 1, 3};

inline std::uint64_t Get(const float* data, std::int64_t v) {
  std::uint64_t x;
  std::memcpy(&x, data + 2 * v, 8);
  return x;
}
inline void Put(float* data, std::int64_t v, std::uint64_t x) { std::memcpy(data + 2 * v, &x, 8); }

// --- Tiles -------------------------------------------------------------------

// Copies C values of each of R rows (M values apart) into consecutive rows.
void GatherColumns(const float* src, float* dst, std::int64_t m, std::int64_t rows, std::int64_t c) {
  for (std::int64_t r = 0; r < rows; ++r) {
    const float* from = src + 2 * r * m;
    float* to = dst + 2 * r * c;
    for (std::int64_t i = 0; i < 2 * c; i += 8) {
      const __m128 a = _mm_loadu_ps(from + i), b = _mm_loadu_ps(from + i + 4);
      _mm_store_ps(to + i, a), _mm_store_ps(to + i + 4, b);
    }
  }
}

// The reverse; with `interleave`, each split-layout run goes back as pairs.
void ScatterColumns(float* dst, const float* src, std::int64_t m, std::int64_t rows, std::int64_t c,
                    bool interleave) {
  for (std::int64_t r = 0; r < rows; ++r) {
    float* to = dst + 2 * r * m;
    const float* from = src + 2 * r * c;
    for (std::int64_t i = 0; i < 2 * c; i += 8) {
      const sse::Run run = sse::Load(from + i);
      if (interleave) {
        sse::StoreInterleaved(to + i, run);
      } else {
        sse::StoreU(to + i, run);
      }
    }
  }
}

// The 12-bit reversal of a gathered tile, from the swap list: index (h, m, l)
// (top bit, 10 middle bits, low bit) goes to (l, rev(m), h).
void TilePermute(float* tile, const std::int32_t* list) {
  float* h0 = tile;
  float* h1 = tile + 2 * 2048;
  std::int64_t i = 0;
  for (; list[i] > 0; i += 2) {
    const std::int64_t p = list[i] / 4, q = list[i + 1] / 4;
    const std::uint64_t a0 = Get(h0, 2 * p), a1 = Get(h0, 2 * p + 1), c0 = Get(h1, 2 * p),
                        c1 = Get(h1, 2 * p + 1);
    const std::uint64_t b0 = Get(h0, 2 * q), b1 = Get(h0, 2 * q + 1), d0 = Get(h1, 2 * q),
                        d1 = Get(h1, 2 * q + 1);
    Put(h0, 2 * p, b0), Put(h0, 2 * p + 1, d0), Put(h1, 2 * p, b1), Put(h1, 2 * p + 1, d1);
    Put(h0, 2 * q, a0), Put(h0, 2 * q + 1, c0), Put(h1, 2 * q, a1), Put(h1, 2 * q + 1, c1);
  }
  // The 0 that ended the pairs stands for position 0, then the self-reversed.
  for (std::int64_t p = 0;; p = list[++i] / 4) {
    const std::uint64_t x = Get(h0, 2 * p + 1);
    Put(h0, 2 * p + 1, Get(h1, 2 * p));
    Put(h1, 2 * p, x);
    if (list[i + 1] == 0) break;
  }
}

// Bit reversal in place through the work buffer, 64 x 64 tiles at a time:
// value (r, 64t + u) of the 64-row view goes to (rev6(u), partner + rev6(r)).
void TileBitRev(float* data, std::int64_t n, const std::int32_t* table, float* work) {
  const std::int64_t m = n / 64, tiles = n / 4096;
  const std::int32_t* list = table + tiles;
  float* second = work + 2 * 4096;
  for (std::int64_t t = 0; t < tiles; ++t) {
    const std::int64_t partner = table[t];
    if (64 * t > partner) continue;
    GatherColumns(data + 2 * 64 * t, work, m, 64, 64);
    TilePermute(work, list);
    if (64 * t == partner) {
      ScatterColumns(data + 2 * 64 * t, work, m, 64, 64, false);
      continue;
    }
    GatherColumns(data + 2 * partner, second, m, 64, 64);
    TilePermute(second, list);
    ScatterColumns(data + 2 * partner, work, m, 64, 64, false);
    ScatterColumns(data + 2 * 64 * t, second, m, 64, 64, false);
  }
}

// Level 2, out of place: each destination tile from its partner's source.
void TileBitRevCopy(const float* src, float* dst, std::int64_t n, const std::int32_t* table, float* work) {
  const std::int64_t m = n / 64, tiles = n / 4096;
  for (std::int64_t t = 0; t < tiles; ++t) {
    GatherColumns(src + 2 * table[t], work, m, 64, 64);
    TilePermute(work, table + tiles);
    ScatterColumns(dst + 2 * 64 * t, work, m, 64, 64, false);
  }
}

// --- The recursive path ------------------------------------------------------

void ScaleIf(const FftSpec& spec, float* data, std::int64_t values) {
  if (spec.forwardScale) ScaleSse(spec.factor, data, 2 * values);
}

// The outer stages of order n at `depth` over data whose blocks of 2^(n - A)
// values hold their transforms in the split layout: column group by column
// group through the work buffer, the results written back interleaved or
// split.
void OuterStages(const FftSpec& spec, int level, float* data, int n, int depth, float* work,
                 bool interleave) {
  const int a = SplitOrder(level, n), m = n - a;
  const std::int64_t blockLength = std::int64_t{1} << m, rows = std::int64_t{1} << a;
  const std::int64_t columns = std::int64_t{1} << (GroupOrder(level, n) - a);
  const float* w = spec.outerTwiddles[depth];
  for (std::int64_t c0 = 0; c0 < blockLength; c0 += columns) {
    GatherColumns(data + 2 * c0, work, blockLength, rows, columns);
    std::int64_t span = columns;
    for (int t = 0; t < a / 2; ++t, w += 6 * span, span *= 4)
      sse::Stage4<Out::kInPlace>(work, work, span, rows / (4 * (span / columns)), w);
    if (a % 2 != 0) {
      sse::Stage2<Out::kInPlace>(work, work, span, 1, w);
      w += 2 * span;
    }
    ScatterColumns(data + 2 * c0, work, blockLength, rows, columns, interleave);
  }
}

template <int Level>
void Inner(const FftSpec& spec, float* block, int m, int depth, float* work) {
  const std::int64_t length = std::int64_t{1} << m;
  if (m <= DirectLimit(Level)) {
    LargePasses<Level>(block, length, spec.twiddles, work, false);
    ScaleIf(spec, block, length);
    return;
  }
  const int a = SplitOrder(Level, m), inner = m - a;
  for (std::int64_t r = 0; r < (std::int64_t{1} << a); ++r)
    Inner<Level>(spec, block + 2 * (r << inner), inner, depth + 1, work);
  OuterStages(spec, Level, block, m, depth, work, false);
}

}  // namespace

void BitRevCopy(const float* src, float* dst, std::int64_t n, const std::int32_t* table) {
  const std::int64_t quarter = n / 4;
  for (std::int64_t j = n / 16 - 1; j >= 0; --j) {
    const std::int64_t p = table[j] / 2;
    for (int q = 0; q < 4; ++q)
      for (int r = 0; r < 4; ++r)
        Put(dst, q * quarter + p + r, Get(src, kBr2[r] * quarter + 4 * j + kBr2[q]));
  }
}

void BitRevInPlace(float* data, std::int64_t n, const std::int32_t* table) {
  const std::int64_t quarter = n / 4;
  std::uint64_t mine[4][4], theirs[4][4];
  for (std::int64_t j = n / 16 - 1; j >= 0; --j) {
    const std::int64_t p = table[j] / 2;
    if (p < 4 * j) continue;
    for (int q = 0; q < 4; ++q)
      for (int t = 0; t < 4; ++t) mine[q][t] = Get(data, q * quarter + 4 * j + t);
    if (p > 4 * j) {
      for (int q = 0; q < 4; ++q)
        for (int t = 0; t < 4; ++t) theirs[q][t] = Get(data, q * quarter + p + t);
      for (int q = 0; q < 4; ++q)
        for (int r = 0; r < 4; ++r) Put(data, q * quarter + 4 * j + r, theirs[kBr2[r]][kBr2[q]]);
    }
    for (int q = 0; q < 4; ++q)
      for (int r = 0; r < 4; ++r) Put(data, q * quarter + p + r, mine[kBr2[r]][kBr2[q]]);
  }
}

template <int Level>
void Large(const FftSpec& spec, const float* src, float* dst, int order, float* work) {
  const std::int64_t n = std::int64_t{1} << order;
  const bool tiled = order > DirectLimit(Level) + 1;
  if (src != dst && Level == 2 && tiled && order <= 18) {
    TileBitRevCopy(src, dst, n, spec.bitReversal, work);
  } else {
    if (src != dst) (Level == 3 ? CopyBytesSse3 : CopyBytesSse2)(src, dst, static_cast<std::int32_t>(8 * n));
    if (tiled) {
      TileBitRev(dst, n, spec.bitReversal, work);
    } else {
      BitRevInPlace(dst, n, spec.bitReversal);
    }
  }
  const int a = SplitOrder(Level, order), m = order - a;
  for (std::int64_t r = 0; r < (std::int64_t{1} << a); ++r)
    Inner<Level>(spec, dst + 2 * (r << m), m, 1, work);
  OuterStages(spec, Level, dst, order, 0, work, true);
}

template void Large<2>(const FftSpec&, const float*, float*, int, float*);
template void Large<3>(const FftSpec&, const float*, float*, int, float*);

}  // namespace simd::fft
