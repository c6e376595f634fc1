/*
 * Paints by working out integer column edges and writing bytes straight into the rows. The
 * bitmap's format is not looked at, so the caller must supply packed 4:2:2 for bars and grey ramps
 * and three bytes a pixel for colour ramps. The bar painters take their row limits from BandRow,
 * so the bands meet without gap or overlap and may be painted in any order. The ramps take their
 * values from Level and do not compare `end` with the height, so callers must keep it within the
 * picture.
 */
#include "picture/PatternPainters.h"

#include <cstring>
#include <vector>

namespace qd::bitmap {

namespace {

std::uint8_t* Row(bitmap_t& b, std::uint32_t y) {
  return b.planes[0] + static_cast<std::size_t>(y) * static_cast<std::size_t>(b.rowBytes[0]);
}

// Positions count four-byte words, that is pairs of pixels, not bytes or single pixels.
void FillWords(std::uint8_t* row, std::uint32_t from, std::uint32_t to, std::uint32_t word) {
  for (std::uint32_t w = from; w < to; ++w) std::memcpy(row + 4 * static_cast<std::size_t>(w), &word, 4);
}

// Band heights are a double-precision share of the height, truncated.
std::uint32_t BandRow(std::uint32_t height, double share) {
  // At height 480, 0.67 gives 321.6 and so row 321, while 0.75 gives row 360.
  return static_cast<std::uint32_t>(height * share);
}

// Level i of a ramp of `steps` levels from `low` to `high`; a ramp of one
// level (or one pixel) stays at its first level.
int Level(int low, int high, std::int64_t i, std::int64_t last) {
  if (last <= 0) return low;
  // Multiplying before dividing makes both ends exact: from 16 to 235 over 640 pixels, pixel 320
  // gets 16 + 320 x 219 / 639 = 125 and pixel 639 gets 235.
  return low + static_cast<int>(i * (high - low) / last);
}

}  // namespace

void PaintBarsTop(bitmap_t& b, const std::uint32_t top[7]) {
  if (!b.HasPixels()) return;
  // Bars are cut in whole pairs, so an odd width leaves its last column unpainted. Each bar ends
  // where the next begins: 320 words give the edges 0, 45, 91 and so on up to 320.
  const std::uint32_t words = b.width / 2;
  const std::uint32_t end = BandRow(b.height, 0.67);
  for (std::uint32_t y = 0; y < end; ++y)
    for (std::uint32_t i = 0; i < 7; ++i) FillWords(Row(b, y), words * i / 7, words * (i + 1) / 7, top[i]);
}

// The even positions show top[6], top[4], top[2] and top[0]; the odd entries of `top` are not used
// in this band.
void PaintBarsMiddle(bitmap_t& b, const std::uint32_t top[7]) {
  if (!b.HasPixels()) return;
  const std::uint32_t words = b.width / 2;
  const std::uint32_t black = YuvWord(16, 128, 128);
  for (std::uint32_t y = BandRow(b.height, 0.67); y < BandRow(b.height, 0.75); ++y)
    for (std::uint32_t i = 0; i < 7; ++i)
      FillWords(Row(b, y), words * i / 7, words * (i + 1) / 7, (i & 1) ? black : top[6 - i]);
}

void PaintBarsBottom(bitmap_t& b, const std::uint32_t bottom[6], const std::uint32_t fifthSixth[3],
                     const std::uint32_t secondSixth[3]) {
  if (!b.HasPixels()) return;
  const std::uint32_t words = b.width / 2;
  for (std::uint32_t y = BandRow(b.height, 0.75); y < b.height; ++y) {
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
      const std::uint32_t stop = (i + 1) * words / 6;
      const std::uint32_t k = stop - start;
      for (std::uint32_t j = 0; j < 3; ++j) {
        // A plain part gets the same colour in all three thirds, and bottom[1] and bottom[4] are
        // never read. With 320 words the second part spans 53 to 106 and its thirds meet at 70 and
        // 88.
        const std::uint32_t colour = i == 1 ? secondSixth[j] : i == 4 ? fifthSixth[j] : bottom[i];
        FillWords(Row(b, y), start + k * j / 3, start + k * (j + 1) / 3, colour);
      }
      start = stop;
    }
  }
}

void PaintColorBars(bitmap_t& b, const std::uint32_t top[7], const std::uint32_t bottom[6],
                    const std::uint32_t fifthSixth[3], const std::uint32_t secondSixth[3]) {
  PaintBarsTop(b, top);
  PaintBarsMiddle(b, top);
  PaintBarsBottom(b, bottom, fifthSixth, secondSixth);
}

void PaintLumaRamp(std::uint32_t first, std::uint32_t end, bitmap_t& b, std::uint8_t low, std::uint8_t high) {
  if (!b.HasPixels() || first >= end) return;
  for (std::uint32_t y = first; y < end; ++y) {
    std::uint8_t* row = Row(b, y);
    for (std::uint32_t x = 0; x < b.width; ++x) {
      row[2 * x] = static_cast<std::uint8_t>(Level(low, high, x, static_cast<std::int64_t>(b.width) - 1));
      // The odd bytes are U and V in turn; with 128 in both, pixels can be written singly, without
      // regard to pairs.
      row[2 * x + 1] = 128;
    }
  }
}

void PaintLumaSteps(bitmap_t& b, std::uint32_t first, std::uint32_t end, std::uint8_t low, std::uint8_t high,
                    std::uint32_t steps) {
  if (!b.HasPixels() || first >= end || steps == 0) return;
  std::vector<std::uint8_t> levels(steps);
  for (std::uint32_t i = 0; i < steps; ++i)
    levels[i] = static_cast<std::uint8_t>(Level(low, high, i, static_cast<std::int64_t>(steps) - 1));
  for (std::uint32_t y = first; y < end; ++y) {
    std::uint8_t* row = Row(b, y);
    for (std::uint32_t i = 0; i < steps; ++i) {
      // The product is taken in 64 bits so that a large width times `i` cannot wrap. With more
      // steps than pixels some stripes are simply empty.
      const std::uint32_t from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(b.width) * i / steps);
      const std::uint32_t to =
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(b.width) * (i + 1) / steps);
      for (std::uint32_t x = from; x < to; ++x) {
        row[2 * x] = levels[i];
        row[2 * x + 1] = 128;
      }
    }
  }
}

// Each byte runs through Level on its own, so one colour may rise while another falls.
void PaintRGBRamp(std::uint32_t first, std::uint32_t end, bitmap_t& b, const std::uint8_t from[3],
                  const std::uint8_t to[3]) {
  if (!b.HasPixels() || first >= end) return;
  for (std::uint32_t y = first; y < end; ++y) {
    std::uint8_t* row = Row(b, y);
    for (std::uint32_t x = 0; x < b.width; ++x)
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] =
            static_cast<std::uint8_t>(Level(from[c], to[c], x, static_cast<std::int64_t>(b.width) - 1));
  }
}

void PaintRGBSteps(const std::uint8_t from[3], const std::uint8_t to[3], bitmap_t& b, std::uint32_t first,
                   std::uint32_t end, std::uint32_t steps) {
  if (!b.HasPixels() || first >= end || steps == 0) return;
  // Stripe i keeps its three bytes together at 3 x i, so they can be copied whole into each pixel.
  std::vector<std::uint8_t> levels(3 * static_cast<std::size_t>(steps));
  for (std::uint32_t i = 0; i < steps; ++i)
    for (int c = 0; c < 3; ++c)
      levels[3 * i + c] =
          static_cast<std::uint8_t>(Level(from[c], to[c], i, static_cast<std::int64_t>(steps) - 1));
  for (std::uint32_t y = first; y < end; ++y) {
    std::uint8_t* row = Row(b, y);
    for (std::uint32_t i = 0; i < steps; ++i) {
      const std::uint32_t start = static_cast<std::uint32_t>(static_cast<std::uint64_t>(b.width) * i / steps);
      const std::uint32_t stop =
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(b.width) * (i + 1) / steps);
      for (std::uint32_t x = start; x < stop; ++x)
        std::memcpy(row + 3 * static_cast<std::size_t>(x), &levels[3 * i], 3);
    }
  }
}

}  // namespace qd::bitmap
