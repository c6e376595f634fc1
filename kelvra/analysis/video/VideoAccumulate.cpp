#include "analysis/video/VideoAccumulate.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qd::ctrl {

namespace {

// Counting the same cell twice in a row waits for the first count to be
// stored; in flat parts of a picture neighbouring pixels do just that. The
// rows are therefore walked as four interleaved quarters, which land in
// columns far apart, so four independent chains of counts run side by side.
// Counts commute, so the order does not change the result.
constexpr std::uint32_t kStreams = 4;

template <std::uint32_t K>
inline void GroupAPair(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                       std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t k,
                       std::uint32_t step) {
  const std::uint8_t* p = row + 4 * static_cast<std::size_t>(k);
  const std::uint32_t y0 = p[0], u = p[1], y1 = p[2], v = p[3];
  if constexpr ((K & 1) != 0) {
    ++lumaHistogram[y0];
    ++lumaHistogram[y1];
  }
  if constexpr ((K & 2) != 0) ++vectorscope[v << 8 | u];
  const std::uint32_t column = (k * step) >> 8;
  if constexpr ((K & 4) != 0) {
    ++yWave[y0 << 8 | column];
    ++yWave[y1 << 8 | column];
  }
  if constexpr ((K & 8) != 0) ++uWave[u << 8 | column];
  if constexpr ((K & 16) != 0) ++vWave[v << 8 | column];
}

template <std::uint32_t K>
void GroupARow(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width) {
  const std::uint32_t pairs = width / 2;
  if (pairs == 0) return;
  // The k-th pair falls in column (k x step) >> 8.
  const std::uint32_t step = 65280 / pairs;
  const std::uint32_t quarter = pairs / kStreams;
  for (std::uint32_t k = 0; k < quarter; ++k)
    for (std::uint32_t s = 0; s < kStreams; ++s)
      GroupAPair<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, row, k + s * quarter, step);
  for (std::uint32_t k = quarter * kStreams; k < pairs; ++k)
    GroupAPair<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, row, k, step);
}

template <std::uint32_t K>
inline void GroupBPixel(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave, std::uint32_t* rHistogram,
                        std::uint32_t* gHistogram, std::uint32_t* bHistogram, const std::uint8_t* row,
                        std::uint32_t i, std::uint32_t start, std::uint32_t step) {
  const std::uint8_t* p = row + 4 * static_cast<std::size_t>(i);
  const std::uint32_t b = p[0], g = p[1], r = p[2];
  const std::uint32_t column = (start + (i + 1) * step) >> 8;
  if constexpr ((K & 1) != 0) ++rWave[r << 8 | column];
  if constexpr ((K & 2) != 0) ++gWave[g << 8 | column];
  if constexpr ((K & 4) != 0) ++bWave[b << 8 | column];
  if constexpr ((K & 8) != 0) ++rHistogram[r];
  if constexpr ((K & 16) != 0) ++gHistogram[g];
  if constexpr ((K & 32) != 0) ++bHistogram[b];
}

template <std::uint32_t K>
void GroupBRow(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave, std::uint32_t* rHistogram,
               std::uint32_t* gHistogram, std::uint32_t* bHistogram, const std::uint8_t* row,
               std::uint32_t width) {
  if (width == 0) return;
  // The position starts at 65,280 mod width and advances by step before each
  // pixel; pixel i falls in column position >> 8.
  const std::uint32_t step = 65280 / width;
  const std::uint32_t start = 65280 % width;
  const std::uint32_t quarter = width / kStreams;
  for (std::uint32_t i = 0; i < quarter; ++i)
    for (std::uint32_t s = 0; s < kStreams; ++s)
      GroupBPixel<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, row, i + s * quarter, start, step);
  for (std::uint32_t i = quarter * kStreams; i < width; ++i)
    GroupBPixel<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, row, i, start, step);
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
