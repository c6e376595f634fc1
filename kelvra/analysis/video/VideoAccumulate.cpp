#include "analysis/video/VideoAccumulate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qd::ctrl {

namespace {

// Flat parts of a picture give runs of neighbouring pixels that fall in the
// same cells. Counting one cell again straight after itself waits for the
// first count to be stored, so a run is counted once, by its length; a new
// run starts wherever the pixel or its column changes. The 16-bit waveform
// cells wrap as they would counting one by one.

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Add16(std::uint16_t& cell, std::uint32_t n) { cell = static_cast<std::uint16_t>(cell + n); }

// pair: Y0 | U << 8 | Y1 << 16 | V << 24, as the row's bytes lie.
template <std::uint32_t K>
inline void CountPairs(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                       std::uint16_t* uWave, std::uint16_t* vWave, std::uint32_t pair, std::uint32_t column,
                       std::uint32_t n) {
  const std::uint32_t y0 = pair & 0xFF, u = pair >> 8 & 0xFF, y1 = pair >> 16 & 0xFF, v = pair >> 24;
  if constexpr ((K & 1) != 0) {
    lumaHistogram[y0] += n;
    lumaHistogram[y1] += n;
  }
  if constexpr ((K & 2) != 0) vectorscope[v << 8 | u] += n;
  if constexpr ((K & 4) != 0) {
    Add16(yWave[y0 << 8 | column], n);
    Add16(yWave[y1 << 8 | column], n);
  }
  if constexpr ((K & 8) != 0) Add16(uWave[u << 8 | column], n);
  if constexpr ((K & 16) != 0) Add16(vWave[v << 8 | column], n);
}

template <std::uint32_t K>
void GroupARow(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width) {
  const std::uint32_t pairs = width / 2;
  if (pairs == 0) return;
  // The k-th pair falls in column (k x step) >> 8.
  const std::uint32_t step = 65280 / pairs;
  std::uint32_t pair = Load32(row), column = 0, run = 1, position = step;
  for (std::uint32_t k = 1; k < pairs; ++k, position += step) {
    const std::uint32_t next = Load32(row + 4 * static_cast<std::size_t>(k));
    const std::uint32_t nextColumn = position >> 8;
    if (next == pair && nextColumn == column) {
      ++run;
      continue;
    }
    CountPairs<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, pair, column, run);
    pair = next;
    column = nextColumn;
    run = 1;
  }
  CountPairs<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, pair, column, run);
}

// pixel: B | G << 8 | R << 16, the pad byte left out.
template <std::uint32_t K>
inline void CountPixels(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                        std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                        std::uint32_t pixel, std::uint32_t column, std::uint32_t n) {
  const std::uint32_t b = pixel & 0xFF, g = pixel >> 8 & 0xFF, r = pixel >> 16 & 0xFF;
  if constexpr ((K & 1) != 0) Add16(rWave[r << 8 | column], n);
  if constexpr ((K & 2) != 0) Add16(gWave[g << 8 | column], n);
  if constexpr ((K & 4) != 0) Add16(bWave[b << 8 | column], n);
  if constexpr ((K & 8) != 0) rHistogram[r] += n;
  if constexpr ((K & 16) != 0) gHistogram[g] += n;
  if constexpr ((K & 32) != 0) bHistogram[b] += n;
}

template <std::uint32_t K>
void GroupBRow(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave, std::uint32_t* rHistogram,
               std::uint32_t* gHistogram, std::uint32_t* bHistogram, const std::uint8_t* row,
               std::uint32_t width) {
  if (width == 0) return;
  // The position starts at 65,280 mod width and advances by step before each
  // pixel; the pixel falls in column position >> 8.
  const std::uint32_t step = 65280 / width;
  std::uint32_t position = 65280 % width + step;
  std::uint32_t pixel = Load32(row) & 0xFFFFFF, column = position >> 8, run = 1;
  for (std::uint32_t i = 1; i < width; ++i) {
    position += step;
    const std::uint32_t next = Load32(row + 4 * static_cast<std::size_t>(i)) & 0xFFFFFF;
    const std::uint32_t nextColumn = position >> 8;
    if (next == pixel && nextColumn == column) {
      ++run;
      continue;
    }
    CountPixels<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, pixel, column, run);
    pixel = next;
    column = nextColumn;
    run = 1;
  }
  CountPixels<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, pixel, column, run);
}

void EmptyA(std::uint32_t*, std::uint32_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*, const std::uint8_t*,
            std::uint32_t) {}
void EmptyB(std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
            const std::uint8_t*, std::uint32_t) {}

template <std::size_t... I>
constexpr std::array<GroupARoutine, 32> MakeGroupA(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyA : &GroupARow<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupBRoutine, 64> MakeGroupB(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyB : &GroupBRow<I>)...}};
}

constexpr auto kGroupA = MakeGroupA(std::make_index_sequence<32>());
constexpr auto kGroupB = MakeGroupB(std::make_index_sequence<64>());

}  // namespace

GroupARoutine GroupA(std::uint32_t index) { return kGroupA[index & 31]; }
GroupBRoutine GroupB(std::uint32_t index) { return kGroupB[index & 63]; }

void ScaleHistogram(std::uint8_t* out, const std::uint32_t* counts, std::uint32_t n) {
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < n; ++i) largest = std::max(largest, counts[i]);
  if (largest == 0) return;
  std::uint32_t shift = 0;
  while ((largest >> shift) >= 32768) ++shift;
  const std::uint32_t factor = 0xFF0000u / (largest >> shift);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = ((counts[i] >> shift) * factor + 0xFFFF) >> 16;
    out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, v));
  }
}

void ScaleWaveform(std::uint8_t* out, const std::uint16_t* counts, bool vectorForm) {
  // Column maxima, compared as the unsigned counts they are.
  alignas(16) std::uint16_t largest[256] = {};
  for (int level = 0; level < 256; ++level) {
    const std::uint16_t* row = counts + level * 256;
    for (int c = 0; c < 256; ++c) largest[c] = std::max(largest[c], row[c]);
  }
  if (vectorForm) {
    alignas(16) std::uint16_t factor[256];
    for (int c = 0; c < 256; ++c) factor[c] = static_cast<std::uint16_t>(largest[c] ? 65280u / largest[c] : 1u);
    for (int level = 0; level < 256; ++level) {
      const std::uint16_t* row = counts + level * 256;
      std::uint8_t* dst = out + level * 256;
      for (int c = 0; c < 256; ++c) {
        const std::uint16_t product = static_cast<std::uint16_t>(row[c] * factor[c]);
        dst[c] = static_cast<std::uint8_t>(product >> 8);
      }
    }
    return;
  }
  alignas(16) std::uint32_t factor[256];
  for (int c = 0; c < 256; ++c) factor[c] = largest[c] ? 0xFF0000u / largest[c] : 0u;
  for (int level = 0; level < 256; ++level) {
    const std::uint16_t* row = counts + level * 256;
    std::uint8_t* dst = out + level * 256;
    for (int c = 0; c < 256; ++c) {
      dst[c] = largest[c] ? static_cast<std::uint8_t>((row[c] * factor[c] + 0xFFFF) >> 16) : 0;
    }
  }
}

}  // namespace qd::ctrl
