#include "analysis/video/VideoAccumulate.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qd::ctrl {

namespace {

template <std::uint32_t K>
void GroupARow(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width) {
  const std::uint32_t pairs = width / 2;
  if (pairs == 0) return;
  const std::uint32_t step = 65280 / pairs;
  std::uint32_t position = 0;
  for (std::uint32_t k = 0; k < pairs; ++k, row += 4, position += step) {
    const std::uint32_t y0 = row[0], u = row[1], y1 = row[2], v = row[3];
    if constexpr ((K & 1) != 0) {
      ++lumaHistogram[y0];
      ++lumaHistogram[y1];
    }
    if constexpr ((K & 2) != 0) ++vectorscope[v << 8 | u];
    const std::uint32_t column = position >> 8;
    if constexpr ((K & 4) != 0) {
      ++yWave[y0 << 8 | column];
      ++yWave[y1 << 8 | column];
    }
    if constexpr ((K & 8) != 0) ++uWave[u << 8 | column];
    if constexpr ((K & 16) != 0) ++vWave[v << 8 | column];
  }
}

template <std::uint32_t K>
void GroupBRow(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave, std::uint32_t* rHistogram,
               std::uint32_t* gHistogram, std::uint32_t* bHistogram, const std::uint8_t* row,
               std::uint32_t width) {
  if (width == 0) return;
  const std::uint32_t step = 65280 / width;
  std::uint32_t position = 65280 % width;
  for (std::uint32_t i = 0; i < width; ++i, row += 4) {
    position += step;
    const std::uint32_t b = row[0], g = row[1], r = row[2];
    const std::uint32_t column = position >> 8;
    if constexpr ((K & 1) != 0) ++rWave[r << 8 | column];
    if constexpr ((K & 2) != 0) ++gWave[g << 8 | column];
    if constexpr ((K & 4) != 0) ++bWave[b << 8 | column];
    if constexpr ((K & 8) != 0) ++rHistogram[r];
    if constexpr ((K & 16) != 0) ++gHistogram[g];
    if constexpr ((K & 32) != 0) ++bHistogram[b];
  }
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
