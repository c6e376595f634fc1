/*
 * Adds rows of packed 4:2:2 or B, G, R, pad pixels into histogram, vectorscope and waveform
 * tables, and later scales the finished tables to bytes. A selection mask and a form pick a
 * routine from constant tables; the mask is a template argument there, so unselected accumulations
 * cost nothing in the row loops. Each routine splits its row into runs of equal value and column
 * and hands every run to one counting helper. The column-to-index functions invert the same column
 * formulas, so a caller can cut rows into spans at column borders. Counts are added to the
 * caller's tables, which nothing here clears, so they must be zeroed before the first row.
 */
#include "analysis/video/VideoAccumulate.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qd::ctrl {

namespace {

// Flat parts of a picture give runs of neighbouring pixels that fall in the
// same cells. A run is counted once, by its length, which saves most of the
// table updates there; a new run starts wherever the pixel or its column
// changes. The 16-bit waveform cells wrap as they would counting one by one.

inline std::uint32_t Load32(const std::uint8_t* p) {
  // Copying avoids an unaligned or wrongly typed read; the shifts elsewhere rely on little-endian
  // order, where the first byte lands in bits 0 to 7.
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The sum is formed in 32 bits and cut to 16, so a cell at 65,530 given a run of 10 holds 4, just
// as ten single steps would leave it.
inline void Add16(std::uint16_t& cell, std::uint32_t n) { cell = static_cast<std::uint16_t>(cell + n); }

// pair: Y0 | U << 8 | Y1 << 16 | V << 24, as the row's bytes lie.
template <std::uint32_t K>
inline void CountPairs(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                       std::uint16_t* uWave, std::uint16_t* vWave, std::uint32_t pair, std::uint32_t column,
                       std::uint32_t n) {
  // The shift binds tighter than the mask here, so pair >> 8 & 0xFF means (pair >> 8) & 0xFF. V
  // needs no mask, as it is the top byte.
  const std::uint32_t y0 = pair & 0xFF, u = pair >> 8 & 0xFF, y1 = pair >> 16 & 0xFF, v = pair >> 24;
  if constexpr ((K & 1) != 0) {
    lumaHistogram[y0] += n;
    lumaHistogram[y1] += n;
  }
  // The index runs to 65,535, so the table needs 65,536 cells: V picks the row of 256 and U the
  // cell in it.
  if constexpr ((K & 2) != 0) vectorscope[v << 8 | u] += n;
  // Both luma samples go into the pair's single column. When Y0 equals Y1 the same cell is raised
  // twice, giving 2 x n, so a luma column gathers two counts per pair where U and V gather one.
  if constexpr ((K & 4) != 0) {
    Add16(yWave[y0 * kWaveLevelCells + column], n);
    Add16(yWave[y1 * kWaveLevelCells + column], n);
  }
  if constexpr ((K & 8) != 0) Add16(uWave[u * kWaveLevelCells + column], n);
  if constexpr ((K & 16) != 0) Add16(vWave[v * kWaveLevelCells + column], n);
}

// Plain form of the 4:2:2 pass: keeps one open run and counts it when the next pair differs in
// value or column. A span border that cuts a run only counts it in two pieces, so the totals stay
// the same.
template <std::uint32_t K>
void GroupASpanRow(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                   std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width,
                   std::uint32_t first, std::uint32_t end) {
  const std::uint32_t pairs = width / 2;
  // An odd last pixel has no pair and is left out. Clamping first also covers widths 0 and 1: end
  // becomes 0 and the return comes before the division by pairs.
  end = std::min(end, pairs);
  if (first >= end) return;
  // The k-th pair falls in column (k x step) >> 8.
  const std::uint32_t step = 65280 / pairs;
  // Opens the run with the first pair and sets position for the one after it. At width 1920 there
  // are 960 pairs and step is 68: pairs 0 to 3 fall in column 0, pair 4 (272) in column 1 and pair
  // 959 (65,212) in column 254. Column 255 stays empty in this group.
  std::uint32_t pair = Load32(row + 4 * static_cast<std::size_t>(first)), column = (first * step) >> 8,
                run = 1, position = (first + 1) * step;
  for (std::uint32_t k = first + 1; k < end; ++k, position += step) {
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
  // The loop counts a run only when a different one follows, so the last run is still open here.
  // The span is not empty, so it holds at least one pair.
  CountPairs<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, pair, column, run);
}

// pixel: B | G << 8 | R << 16, the pad byte left out.
template <std::uint32_t K>
inline void CountPixels(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                        std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                        std::uint32_t pixel, std::uint32_t column, std::uint32_t n) {
  // The waveform index is level times the cells per level plus column, so one level's columns lie
  // side by side and a column's levels are kWaveLevelCells apart.
  const std::uint32_t b = pixel & 0xFF, g = pixel >> 8 & 0xFF, r = pixel >> 16 & 0xFF;
  if constexpr ((K & 1) != 0) Add16(rWave[r * kWaveLevelCells + column], n);
  if constexpr ((K & 2) != 0) Add16(gWave[g * kWaveLevelCells + column], n);
  if constexpr ((K & 4) != 0) Add16(bWave[b * kWaveLevelCells + column], n);
  if constexpr ((K & 8) != 0) rHistogram[r] += n;
  if constexpr ((K & 16) != 0) gHistogram[g] += n;
  if constexpr ((K & 32) != 0) bHistogram[b] += n;
}

// Plain form of the B, G, R pass, with the same run keeping as for pairs. The pad byte is masked
// off before comparing, so pixels differing only there stay in one run.
template <std::uint32_t K>
void GroupBSpanRow(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                   std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                   const std::uint8_t* row, std::uint32_t width, std::uint32_t first, std::uint32_t end) {
  end = std::min(end, width);
  if (first >= end) return;
  // The position starts at 65,280 mod width and advances by step before each
  // pixel; the pixel falls in column position >> 8.
  const std::uint32_t step = 65280 / width;
  // Starting from the remainder makes the last pixel land exactly on 65,280, column 255. At width
  // 1000, step is 65 and the remainder 280: pixel 0 sits at 345, column 1, and pixel 999 at 280 +
  // 65,000 = 65,280.
  std::uint32_t position = 65280 % width + (first + 1) * step;
  std::uint32_t pixel = Load32(row + 4 * static_cast<std::size_t>(first)) & 0xFFFFFF, column = position >> 8,
                run = 1;
  for (std::uint32_t i = first + 1; i < end; ++i) {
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

// The SSE2 form finds where runs end sixteen pairs or pixels at a time,
// comparing each with the one before it, and then walks only the run ends:
// flat stretches cost no test per pixel, and noise, where every pixel starts
// a run, no unpredictable branch.

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Lane i: all ones when a[i] == b[i] (32-bit lanes), as 4 bits.
inline std::uint32_t Same32(__m128i a, __m128i b) {
  return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
}

// Bit i: the 16-bit lanes i of a and b are equal, 8 bits.
inline std::uint32_t Same16(__m128i a, __m128i b) {
  // Packing with signed saturation turns each all-ones lane into an all-ones byte and keeps 0 as
  // 0; the zero vector fills the upper half, so bits 8 to 15 of the result are clear.
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, b), _mm_setzero_si128())));
}

// Cell numbers level x kWaveLevelCells + column of four samples: the low 16
// bits of each 32-bit lane of `levels` hold a level (the rest 0), the high 16
// bits of `columns` its column (the low 16 bits 0).
inline __m128i Cells(__m128i levels, __m128i columns) {
  // The multiply-add forms low x kWaveLevelCells + high x 1 in each 32-bit lane: level 2 in column
  // 5 gives 2 x 288 + 5 = 581. Levels and columns are at most 255, so the signed 16-bit inputs
  // cannot turn negative.
  return _mm_madd_epi16(_mm_or_si128(levels, columns),
                        _mm_set1_epi32(static_cast<int>(kWaveLevelCells | 1u << 16)));
}

// Columns of lanes 4q .. 4q + 3 of sixteen, from two vectors of eight 16-bit
// columns, in the high halves of 32-bit lanes.
inline __m128i ColumnsOf(const __m128i (&columns)[2], std::uint32_t q) {
  // Interleaving with zero as the first operand puts zeros in the low halves and the columns in
  // the high halves, the layout the cell calculation expects.
  return q % 2 == 0 ? _mm_unpacklo_epi16(_mm_setzero_si128(), columns[q / 2])
                    : _mm_unpackhi_epi16(_mm_setzero_si128(), columns[q / 2]);
}

// Builds a 16-bit mask of pairs equal to their left neighbour in value and column, then closes a
// run at each clear bit. A block with no equal neighbours takes a separate path that works out its
// cells in vectors; the pairs left over are tested singly.
template <std::uint32_t K>
void GroupASpanSse2(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                    std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width,
                    std::uint32_t first, std::uint32_t end) {
  const std::uint32_t pairs = width / 2;
  end = std::min(end, pairs);
  if (first >= end) return;
  // The k-th pair falls in column (k x step) >> 8; k x step stays below
  // 65,280, so 16-bit lanes hold it.
  const std::uint32_t step = 65280 / pairs;
  std::uint32_t start = first;  // first pair of the open run
  // Counts the pairs from start up to but not including stop, reading value and column back from
  // the run's first pair, then opens the next run at stop. Stops must therefore come in rising
  // order.
  auto endRun = [&](std::uint32_t stop) {
    CountPairs<K>(lumaHistogram, vectorscope, yWave, uWave, vWave,
                  Load32(row + 4 * static_cast<std::size_t>(start)), (start * step) >> 8, stop - start);
    start = stop;
  };
  const __m128i stepv = _mm_set1_epi16(static_cast<short>(step));
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  std::uint32_t k = first + 1;
  const __m128i low = _mm_set1_epi32(0xFF);
  // A block is taken only when all sixteen pairs lie inside the span, so the loads stay within it.
  // The loop begins at first + 1, so the neighbour at p - 4 is inside the span too.
  for (; k + 16 <= end; k += 16) {
    const std::uint8_t* p = row + 4 * static_cast<std::size_t>(k);
    std::uint32_t same = Same32(Load(p), Load(p - 4)) | Same32(Load(p + 16), Load(p + 12)) << 4 |
                         Same32(Load(p + 32), Load(p + 28)) << 8 | Same32(Load(p + 48), Load(p + 44)) << 12;
    __m128i columns[2];
    for (std::uint32_t half = 0; half < 2; ++half) {
      const __m128i kv = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(k + 8 * half)), lanes);
      // The low 16 bits of the product are the whole product, and the logical shift treats it as
      // unsigned, which matters from 32,768 up.
      const __m128i column = _mm_srli_epi16(_mm_mullo_epi16(kv, stepv), 8);
      const __m128i before = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(kv, _mm_set1_epi16(1)), stepv), 8);
      // Clears the bits whose column differs from the one before, even if the pixel values match.
      // The mask confines this to the current half: a change in lane 3 of the second half clears
      // bit 11 and leaves bits 0 to 7 alone.
      same &= ~(~Same16(column, before) << (8 * half) & (0xFFu << (8 * half)));
      columns[half] = column;
    }
    // With only the luma histogram selected there are no cell numbers to work out, so such blocks
    // use the ordinary walk over run ends.
    if constexpr ((K & 30) != 0) {
      if (same == 0) {
        // Every pair starts a run, as in noise: the open run ends here, the
        // next fifteen pairs are runs of one, and the last opens a run. Their
        // cell numbers are worked out four at a time.
        endRun(k);
        // Only the tables selected by K are filled, and the counting loop below reads them under
        // the same tests, so an unfilled table is never read.
        alignas(16) std::uint32_t cells[5][16];  // Y0, Y1, U, V, vectorscope
        for (std::uint32_t q = 0; q < 4; ++q) {
          const __m128i pv = Load(p + 16 * q);
          const __m128i c = ColumnsOf(columns, q);
          auto put = [&cells, q](int table, __m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(cells[table] + 4 * q), v);
          };
          const __m128i u = _mm_and_si128(_mm_srli_epi32(pv, 8), low), v = _mm_srli_epi32(pv, 24);
          if constexpr ((K & 4) != 0) {
            put(0, Cells(_mm_and_si128(pv, low), c));
            put(1, Cells(_mm_and_si128(_mm_srli_epi32(pv, 16), low), c));
          }
          if constexpr ((K & 8) != 0) put(2, Cells(u, c));
          if constexpr ((K & 16) != 0) put(3, Cells(v, c));
          if constexpr ((K & 2) != 0) put(4, _mm_or_si128(_mm_slli_epi32(v, 8), u));
        }
        // Fifteen, not sixteen: the last pair may go on into the next block, so its length is not
        // known yet.
        for (std::uint32_t j = 0; j < 15; ++j) {
          if constexpr ((K & 1) != 0) {
            ++lumaHistogram[p[4 * j]];
            ++lumaHistogram[p[4 * j + 2]];
          }
          if constexpr ((K & 2) != 0) ++vectorscope[cells[4][j]];
          if constexpr ((K & 4) != 0) {
            Add16(yWave[cells[0][j]], 1);
            Add16(yWave[cells[1][j]], 1);
          }
          if constexpr ((K & 8) != 0) Add16(uWave[cells[2][j]], 1);
          if constexpr ((K & 16) != 0) Add16(vWave[cells[3][j]], 1);
        }
        // Leaves pair k + 15 as the open run. The next block compares its first pair with this one
        // and either extends or closes it.
        start = k + 15;
        continue;
      }
    }
    // Takes the run ends from left to right, clearing the lowest set bit each time. If only bit 3
    // of same is clear, ends is 8 and the run closes at k + 3.
    for (std::uint32_t ends = ~same & 0xFFFF; ends != 0; ends &= ends - 1)
      endRun(k + static_cast<std::uint32_t>(__builtin_ctz(ends)));
  }
  // Up to fifteen pairs remain; they use the same two tests, value and column, one pair at a time.
  for (; k < end; ++k) {
    const std::uint8_t* p = row + 4 * static_cast<std::size_t>(k);
    if (Load32(p) != Load32(p - 4) || (k * step) >> 8 != ((k - 1) * step) >> 8) endRun(k);
  }
  // Closes the run still open, which holds at least the span's last pair.
  endRun(end);
}

// Vector form of the B, G, R pass, built like the one for pairs. It differs in the column formula,
// which starts from the remainder, and in masking the pad byte out of every comparison.
template <std::uint32_t K>
void GroupBSpanSse2(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                    std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                    const std::uint8_t* row, std::uint32_t width, std::uint32_t first, std::uint32_t end) {
  end = std::min(end, width);
  if (first >= end) return;
  // Pixel i falls in column (start + (i + 1) x step) >> 8, which never passes
  // 65,280 before the shift.
  const std::uint32_t step = 65280 / width;
  const std::uint32_t offset = 65280 % width;
  auto columnOf = [offset, step](std::uint32_t i) { return (offset + (i + 1) * step) >> 8; };
  std::uint32_t start = first;  // first pixel of the open run
  auto endRun = [&](std::uint32_t stop) {
    CountPixels<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram,
                   Load32(row + 4 * static_cast<std::size_t>(start)) & 0xFFFFFF, columnOf(start),
                   stop - start);
    start = stop;
  };
  const __m128i stepv = _mm_set1_epi16(static_cast<short>(step));
  const __m128i offsetv = _mm_set1_epi16(static_cast<short>(offset));
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  // Applied to both sides of a comparison; otherwise a changing pad byte would break flat
  // stretches into needless runs, though the counts would not change.
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  auto same4 = [&colour](const std::uint8_t* p) {
    return Same32(_mm_and_si128(Load(p), colour), _mm_and_si128(Load(p - 4), colour));
  };
  std::uint32_t i = first + 1;
  for (; i + 16 <= end; i += 16) {
    const std::uint8_t* p = row + 4 * static_cast<std::size_t>(i);
    std::uint32_t same = same4(p) | same4(p + 16) << 4 | same4(p + 32) << 8 | same4(p + 48) << 12;
    __m128i columns[2];
    for (std::uint32_t half = 0; half < 2; ++half) {
      const __m128i iv = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(i + 8 * half)), lanes);
      const __m128i column = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(iv, _mm_set1_epi16(1)), stepv), offsetv), 8);
      // The column of pixel i - 1: the formula adds 1 to the index, so using iv unchanged steps
      // back by one pixel.
      const __m128i before = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(iv, stepv), offsetv), 8);
      same &= ~(~Same16(column, before) << (8 * half) & (0xFFu << (8 * half)));
      columns[half] = column;
    }
    // Only the waveforms need cell numbers; with histograms alone the byte values index the tables
    // directly and the ordinary walk is used.
    if constexpr ((K & 7) != 0) {
      if (same == 0) {
        // Every pixel starts a run: as for pairs above.
        endRun(i);
        alignas(16) std::uint32_t cells[3][16];  // R, G, B
        const __m128i low = _mm_set1_epi32(0xFF);
        for (std::uint32_t q = 0; q < 4; ++q) {
          const __m128i pv = Load(p + 16 * q);
          const __m128i c = ColumnsOf(columns, q);
          auto put = [&cells, q](int table, __m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(cells[table] + 4 * q), v);
          };
          if constexpr ((K & 1) != 0) put(0, Cells(_mm_and_si128(_mm_srli_epi32(pv, 16), low), c));
          if constexpr ((K & 2) != 0) put(1, Cells(_mm_and_si128(_mm_srli_epi32(pv, 8), low), c));
          if constexpr ((K & 4) != 0) put(2, Cells(_mm_and_si128(pv, low), c));
        }
        // Pixel i + 15 is held back as the new open run, since the next block may continue it.
        for (std::uint32_t j = 0; j < 15; ++j) {
          if constexpr ((K & 1) != 0) Add16(rWave[cells[0][j]], 1);
          if constexpr ((K & 2) != 0) Add16(gWave[cells[1][j]], 1);
          if constexpr ((K & 4) != 0) Add16(bWave[cells[2][j]], 1);
          if constexpr ((K & 8) != 0) ++rHistogram[p[4 * j + 2]];
          if constexpr ((K & 16) != 0) ++gHistogram[p[4 * j + 1]];
          if constexpr ((K & 32) != 0) ++bHistogram[p[4 * j]];
        }
        start = i + 15;
        continue;
      }
    }
    for (std::uint32_t ends = ~same & 0xFFFF; ends != 0; ends &= ends - 1)
      endRun(i + static_cast<std::uint32_t>(__builtin_ctz(ends)));
  }
  for (; i < end; ++i) {
    const std::uint8_t* p = row + 4 * static_cast<std::size_t>(i);
    // The exclusive-or is zero in every bit where the two pixels agree, so masking the result
    // ignores a difference in the pad byte.
    if (((Load32(p) ^ Load32(p - 4)) & 0xFFFFFF) != 0 || columnOf(i) != columnOf(i - 1)) endRun(i);
  }
  endRun(end);
}

// Whole rows: every pair or pixel.
template <std::uint32_t K>
void GroupARow(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
               std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width) {
  GroupASpanRow<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, row, width, 0, width / 2);
}
template <std::uint32_t K>
void GroupARowSse2(std::uint32_t* lumaHistogram, std::uint32_t* vectorscope, std::uint16_t* yWave,
                   std::uint16_t* uWave, std::uint16_t* vWave, const std::uint8_t* row, std::uint32_t width) {
  GroupASpanSse2<K>(lumaHistogram, vectorscope, yWave, uWave, vWave, row, width, 0, width / 2);
}
template <std::uint32_t K>
void GroupBRow(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave, std::uint32_t* rHistogram,
               std::uint32_t* gHistogram, std::uint32_t* bHistogram, const std::uint8_t* row,
               std::uint32_t width) {
  GroupBSpanRow<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, row, width, 0, width);
}
template <std::uint32_t K>
void GroupBRowSse2(std::uint16_t* rWave, std::uint16_t* gWave, std::uint16_t* bWave,
                   std::uint32_t* rHistogram, std::uint32_t* gHistogram, std::uint32_t* bHistogram,
                   const std::uint8_t* row, std::uint32_t width) {
  GroupBSpanSse2<K>(rWave, gWave, bWave, rHistogram, gHistogram, bHistogram, row, width, 0, width);
}

// Stand in for mask 0, where nothing is selected, so that a row is not walked for no result.
void EmptyA(std::uint32_t*, std::uint32_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*,
            const std::uint8_t*, std::uint32_t) {}
void EmptyB(std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
            const std::uint8_t*, std::uint32_t) {}
void EmptyASpan(std::uint32_t*, std::uint32_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void EmptyBSpan(std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint32_t*, std::uint32_t*,
                std::uint32_t*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {}

template <std::size_t... I>
constexpr std::array<GroupARoutine, 32> MakeGroupA(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyA : &GroupARow<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupBRoutine, 64> MakeGroupB(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyB : &GroupBRow<I>)...}};
}

template <std::size_t... I>
constexpr std::array<GroupARoutine, 32> MakeGroupASse2(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyA : &GroupARowSse2<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupBRoutine, 64> MakeGroupBSse2(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyB : &GroupBRowSse2<I>)...}};
}

// The span tables follow the same position-equals-mask rule, so one index selects matching
// whole-row and span routines.
template <std::size_t... I>
constexpr std::array<GroupASpanRoutine, 32> MakeGroupASpans(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyASpan : &GroupASpanRow<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupBSpanRoutine, 64> MakeGroupBSpans(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyBSpan : &GroupBSpanRow<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupASpanRoutine, 32> MakeGroupASpansSse2(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyASpan : &GroupASpanSse2<I>)...}};
}
template <std::size_t... I>
constexpr std::array<GroupBSpanRoutine, 64> MakeGroupBSpansSse2(std::index_sequence<I...>) {
  return {{(I == 0 ? &EmptyBSpan : &GroupBSpanSse2<I>)...}};
}

// Built at compile time and constant, so lookups need no set-up call and no locking. Sizes are 2
// to the number of selection bits: five for group A, six for group B.
constexpr auto kGroupA = MakeGroupA(std::make_index_sequence<32>());
constexpr auto kGroupB = MakeGroupB(std::make_index_sequence<64>());
constexpr auto kGroupASse2 = MakeGroupASse2(std::make_index_sequence<32>());
constexpr auto kGroupBSse2 = MakeGroupBSse2(std::make_index_sequence<64>());
constexpr auto kGroupASpans = MakeGroupASpans(std::make_index_sequence<32>());
constexpr auto kGroupBSpans = MakeGroupBSpans(std::make_index_sequence<64>());
constexpr auto kGroupASpansSse2 = MakeGroupASpansSse2(std::make_index_sequence<32>());
constexpr auto kGroupBSpansSse2 = MakeGroupBSpansSse2(std::make_index_sequence<64>());

}  // namespace

// A fixed list that does not query the processor; SSE2 belongs to the x86-64 baseline. Keep the
// order, as callers may take the last entry as the fastest.
std::vector<AccumulateForm> AvailableAccumulateForms() {
  return {AccumulateForm::kPlain, AccumulateForm::kSse2};
}

// The mask keeps the lookup inside the table: bits above the fifth are dropped, so index 33 gives
// the routine for 1.
GroupARoutine GroupA(std::uint32_t index, AccumulateForm form) {
  return form == AccumulateForm::kPlain ? kGroupA[index & 31] : kGroupASse2[index & 31];
}
GroupBRoutine GroupB(std::uint32_t index, AccumulateForm form) {
  return form == AccumulateForm::kPlain ? kGroupB[index & 63] : kGroupBSse2[index & 63];
}

GroupASpanRoutine GroupASpan(std::uint32_t index, AccumulateForm form) {
  return form == AccumulateForm::kPlain ? kGroupASpans[index & 31] : kGroupASpansSse2[index & 31];
}
GroupBSpanRoutine GroupBSpan(std::uint32_t index, AccumulateForm form) {
  return form == AccumulateForm::kPlain ? kGroupBSpans[index & 63] : kGroupBSpansSse2[index & 63];
}

std::uint32_t FirstPairOfColumn(std::uint32_t width, std::uint32_t column) {
  const std::uint32_t pairs = width / 2;
  // With no pairs there is nothing to divide by; 0 is both the first index and the count.
  if (pairs == 0) return 0;
  // Pair k falls in column (k x step) >> 8: the first with k x step >= 256 x column.
  const std::uint32_t step = 65280 / pairs;
  // Above 65,280 pairs the step is 0 and every pair falls in column 0, so no later column has a
  // first pair.
  if (step == 0) return column == 0 ? 0 : pairs;
  // Division rounded up. At width 1920, step 68, column 1 gives (256 + 67) / 68 = 4, and pair 4 is
  // indeed the first at or past 256. Column 255 gives 960, the number of pairs, meaning none.
  return std::min(pairs, (256 * column + step - 1) / step);
}

std::uint32_t FirstPixelOfColumn(std::uint32_t width, std::uint32_t column) {
  if (width == 0) return 0;
  // Pixel i falls in column (offset + (i + 1) x step) >> 8.
  const std::uint32_t step = 65280 / width, offset = 65280 % width;
  if (step == 0) return column == 0 ? 0 : width;
  // The first pixel already reaches this column or a later one. At width 1000 it sits at 345, so
  // columns 0 and 1 both give 0. Returning here also keeps the unsigned subtraction below from
  // going under zero.
  if (256 * column <= offset + step) return 0;
  // Rounds up to the number of steps needed, then takes one off because pixel i has advanced i + 1
  // steps. At width 1920, step 34, column 1 gives 289 / 34 = 8, so pixel 7.
  return std::min(width, (256 * column - offset + step - 1) / step - 1);
}

void ScaleHistogram(std::uint8_t* out, const std::uint32_t* counts, std::uint32_t n) {
  std::uint32_t largest = 0;
  for (std::uint32_t i = 0; i < n; ++i) largest = std::max(largest, counts[i]);
  // Avoids dividing by zero below; out keeps whatever it held, so the caller must have cleared it
  // if it wants zeros.
  if (largest == 0) return;
  // Halves the counts until the largest is below 32,768, which keeps the factor at 510 or more. A
  // largest of 100,000 takes a shift of 2 and becomes 25,000; counts of 1 to 3 then become 0.
  std::uint32_t shift = 0;
  while ((largest >> shift) >= 32768) ++shift;
  const std::uint32_t factor = 0xFF0000u / (largest >> shift);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Adding 0xFFFF rounds up, so a nonzero shifted count gives at least 1. With the factor 668
    // from 25,000, the largest gives 16,765,535 >> 16 = 255 and a shifted count of 1 gives 66,203
    // >> 16 = 1. The product never passes 0xFF0000, so 32 bits suffice.
    const std::uint32_t v = ((counts[i] >> shift) * factor + 0xFFFF) >> 16;
    out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, v));
  }
}

// Finds each column's largest count first, then scales by it in one of two ways. Input levels are
// levelCells apart but output levels are 256 bytes apart, so spare cells are skipped and out needs
// 65,536 bytes.
void ScaleWaveform(std::uint8_t* out, const std::uint16_t* counts, bool vectorForm,
                   std::uint32_t levelCells) {
  // Column maxima, compared as the unsigned counts they are: SSE2 compares
  // signed 16-bit lanes, so the counts are moved by 32,768 first.
  alignas(16) std::uint16_t largest[256];
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  for (int c = 0; c < 256; c += 8) {
    // Eight columns are followed down all 256 levels before moving on, so the running maxima stay
    // in one register.
    __m128i m = bias;  // 0 moved by the bias
    for (std::uint32_t level = 0; level < 256; ++level)
      m = _mm_max_epi16(m, _mm_xor_si128(Load(counts + level * levelCells + c), bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(largest + c), _mm_xor_si128(m, bias));
  }
  if (vectorForm) {
    // A count times its factor is at most 65,280 and fits 16 bits. The factor is cut to a whole
    // number: a largest of 1000 gives 65, and that cell becomes 65,000 >> 8 = 253. An empty column
    // takes factor 1, and its zeros stay 0.
    alignas(16) std::uint16_t factor[256];
    for (int c = 0; c < 256; ++c)
      factor[c] = static_cast<std::uint16_t>(largest[c] ? 65280u / largest[c] : 1u);
    // Each cell: the 16-bit product of count and factor, shifted right by 8.
    for (std::uint32_t level = 0; level < 256; ++level) {
      const std::uint16_t* row = counts + level * levelCells;
      std::uint8_t* dst = out + level * 256;
      for (int c = 0; c < 256; c += 16) {
        const __m128i f0 = _mm_load_si128(reinterpret_cast<const __m128i*>(factor + c));
        const __m128i f1 = _mm_load_si128(reinterpret_cast<const __m128i*>(factor + c + 8));
        // The low half of the product is the whole product for the reason above, and after the
        // shift each lane is at most 255, so packing to bytes changes no value.
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(Load(row + c), f0), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(Load(row + c + 8), f1), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), _mm_packus_epi16(lo, hi));
      }
    }
    return;
  }
  alignas(16) std::uint32_t factor[256];
  // Sixteen fraction bits instead of eight, so the product needs 32 bits; it is at most 0xFF0000,
  // and the 0xFFFF added later still fits.
  for (int c = 0; c < 256; ++c) factor[c] = largest[c] ? 0xFF0000u / largest[c] : 0u;
  for (int level = 0; level < 256; ++level) {
    const std::uint16_t* row = counts + level * levelCells;
    std::uint8_t* dst = out + level * 256;
    for (int c = 0; c < 256; ++c) {
      // Rounds up as for histograms. With a largest of 1000 the factor is 16,711: a count of 1000
      // gives 255 and a count of 1 gives 1, so no counted cell turns black. An empty column is
      // written as 0, since rounding aside it has no scale.
      dst[c] = largest[c] ? static_cast<std::uint8_t>((row[c] * factor[c] + 0xFFFF) >> 16) : 0;
    }
  }
}

}  // namespace qd::ctrl
