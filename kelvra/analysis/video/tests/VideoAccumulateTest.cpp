/*
 * Checks the row-counting routines handed out by GroupA, GroupB and their span variants against
 * slow reference counters that take a row one pair or pixel at a time. MakeRow supplies byte
 * patterns from a seeded generator, so a failing width and kind can be run again with the same
 * data. In both tests the table sets for the routine and the reference start as copies of each
 * other, get the same rows, and are compared whole. The second test also cuts rows into parts and
 * checks the functions that give the first pair or pixel of a column. Each test repeats its work
 * for the forms that AvailableAccumulateForms reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/video/VideoAccumulate.h"

namespace {

using qd::ctrl::GroupA;
using qd::ctrl::GroupASpan;
using qd::ctrl::GroupB;
using qd::ctrl::GroupBSpan;
using qd::ctrl::kWaveCells;
using qd::ctrl::kWaveLevelCells;

// Rows that exercise the routines: noise, flat runs that cross column
// boundaries, runs broken by a single pixel, and runs of one colour whose
// pad byte (RGB rows) or chroma (4:2:2 rows) alone changes.
std::vector<std::uint8_t> MakeRow(int kind, std::uint32_t bytes, std::mt19937& random) {
  // The bytes depend on the kind, the length and the generator's state, so rows have to be made in
  // a fixed order after seeding to stay reproducible.
  std::vector<std::uint8_t> row(bytes);
  for (std::uint32_t i = 0; i < bytes; ++i) {
    switch (kind) {
      case 0:
        row[i] = static_cast<std::uint8_t>(random());
        break;
      case 1:  // long flat stretches of one 4-byte value
        // A value lasts for 37 groups of four bytes. Byte 150 is in group 37, so it gets 1 * 53 +
        // 2 * 17 = 87.
        row[i] = static_cast<std::uint8_t>(((i / 4) / 37) * 53 + (i % 4) * 17);
        break;
      case 2:  // flat, with a lone different pixel now and then
        // One group in eleven is 200 in all four bytes, and the others read 40, 41, 42, 43, so a
        // run is broken and then resumes with the same value.
        row[i] = static_cast<std::uint8_t>((i / 4) % 11 == 5 ? 200 : 40 + (i % 4));
        break;
      default:  // only every fourth byte changes
        row[i] = static_cast<std::uint8_t>(i % 4 == 3 ? random() : 90);
        break;
    }
  }
  return row;
}

// Counts one sample at a time, straight from the definitions.
struct GroupACounts {
  std::vector<std::uint32_t> luma = std::vector<std::uint32_t>(256),
                             scope = std::vector<std::uint32_t>(65536);
  // u and v copy the y declared before them, so this order of declaration gives all three tables
  // their size.
  std::vector<std::uint16_t> y = std::vector<std::uint16_t>(kWaveCells), u = y, v = y;
  // The comparison takes in all five tables, so a routine that writes to one its mask did not ask
  // for fails as well.
  bool operator==(const GroupACounts&) const = default;
};

// Bits of k choose the tables: 1 luma histogram, 2 vectorscope, 4 Y, 8 U and 16 V waveform. The
// last pixel of an odd width has no pair and is not counted.
void ReferenceA(std::uint32_t k, GroupACounts& c, const std::uint8_t* row, std::uint32_t width) {
  const std::uint32_t pairs = width / 2;
  // A width of 1 has no pairs and would divide by zero below.
  if (pairs == 0) return;
  // Columns are stepped with 8 fraction bits, and 65280 is 255 * 256. For 720 pixels the step is
  // 65280 / 360 = 181, and the last pair falls in column (359 * 181) >> 8 = 253.
  const std::uint32_t step = 65280 / pairs;
  for (std::uint32_t p = 0; p < pairs; ++p) {
    const std::uint32_t y0 = row[4 * p], u = row[4 * p + 1], y1 = row[4 * p + 2], v = row[4 * p + 3];
    const std::uint32_t column = (p * step) >> 8;
    if (k & 1) ++c.luma[y0], ++c.luma[y1];
    // The vectorscope has exactly 256 cells per V level, while the waveforms below use
    // kWaveLevelCells as their row length.
    if (k & 2) ++c.scope[v * 256 + u];
    // Both lumas of a pair share one column, so equal lumas raise the same cell by two.
    if (k & 4) ++c.y[y0 * kWaveLevelCells + column], ++c.y[y1 * kWaveLevelCells + column];
    if (k & 8) ++c.u[u * kWaveLevelCells + column];
    if (k & 16) ++c.v[v * kWaveLevelCells + column];
  }
}

struct GroupBCounts {
  std::vector<std::uint16_t> r = std::vector<std::uint16_t>(kWaveCells), g = r, b = r;
  std::vector<std::uint32_t> rh = std::vector<std::uint32_t>(256), gh = rh, bh = rh;
  bool operator==(const GroupBCounts&) const = default;
};

// Bits 1, 2 and 4 of k choose the R, G and B waveforms, and 8, 16 and 32 the R, G and B
// histograms.
void ReferenceB(std::uint32_t k, GroupBCounts& c, const std::uint8_t* row, std::uint32_t width) {
  if (width == 0) return;
  const std::uint32_t step = 65280 / width;
  // Starting at the remainder makes the last pixel land on exactly 65280, which is column 255,
  // whatever the width.
  std::uint32_t position = 65280 % width;
  for (std::uint32_t i = 0; i < width; ++i) {
    // The step is added before the column is taken. With 720 pixels the first position is 480 + 90
    // = 570, which is column 2.
    position += step;
    const std::uint32_t column = position >> 8;
    // Pixels are stored B, G, R and a fourth byte that is not counted.
    const std::uint32_t b = row[4 * i], g = row[4 * i + 1], r = row[4 * i + 2];
    if (k & 1) ++c.r[r * kWaveLevelCells + column];
    if (k & 2) ++c.g[g * kWaveLevelCells + column];
    if (k & 4) ++c.b[b * kWaveLevelCells + column];
    if (k & 8) ++c.rh[r];
    if (k & 16) ++c.gh[g];
    if (k & 32) ++c.bh[b];
  }
}

// Waveform cells start just below the 16-bit limit, so wrapping is checked too.
void NearLimit(std::vector<std::uint16_t>& wave) {
  // The values run from 65530 to 65535, so some cells wrap to 0 on their first hit and others
  // after up to six.
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint16_t>(65530 + i % 6);
}

// Every combination of analyses, counted in one pass over a row, gives the
// counts of counting each sample on its own, for narrow and wide rows, in
// every form the processor runs.
TEST(VideoAccumulateTest, RoutinesCountEverySampleOnce) {
  for (qd::ctrl::AccumulateForm form : qd::ctrl::AvailableAccumulateForms())
    for (std::uint32_t width : {1u, 2u, 3u, 6u, 9u, 38u, 720u, 1921u, 2048u}) {
      for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " width " + std::to_string(width) +
                     " kind " + std::to_string(kind));
        // The seed depends on width and kind but not on the form, so all forms are given the same
        // rows.
        std::mt19937 random(5 + width * 4 + kind);
        const std::vector<std::uint8_t> yuv = MakeRow(kind, width * 2, random);
        const std::vector<std::uint8_t> rgb = MakeRow(kind, width * 4, random);
        // Mask 0 asks for nothing and is left out; 1 to 31 covers every other choice of the five
        // tables.
        for (std::uint32_t k = 1; k < 32; ++k) {
          GroupACounts got;
          for (auto* w : {&got.y, &got.u, &got.v}) NearLimit(*w);
          // The copy must come after NearLimit, or the two sides would start from different
          // counts.
          GroupACounts want = got;
          // The second pass adds to the counts of the first, which shows that a routine
          // accumulates and does not overwrite.
          for (int pass = 0; pass < 2; ++pass) {
            GroupA(k, form)(got.luma.data(), got.scope.data(), got.y.data(), got.u.data(), got.v.data(),
                            yuv.data(), width);
            ReferenceA(k, want, yuv.data(), width);
          }
          EXPECT_TRUE(got == want) << "group A routine " << k;
        }
        for (std::uint32_t k = 1; k < 64; ++k) {
          GroupBCounts got;
          for (auto* w : {&got.r, &got.g, &got.b}) NearLimit(*w);
          GroupBCounts want = got;
          GroupB(k, form)(got.r.data(), got.g.data(), got.b.data(), got.rh.data(), got.gh.data(),
                          got.bh.data(), rgb.data(), width);
          ReferenceB(k, want, rgb.data(), width);
          EXPECT_TRUE(got == want) << "group B routine " << k;
        }
      }
    }
}

// A row counted in parts, cut at column starts or anywhere else, gives the
// counts of counting it whole; the column starts are the first pair or pixel
// of each column.
TEST(VideoAccumulateTest, RowsCountedInPartsCountAsWholeRows) {
  for (qd::ctrl::AccumulateForm form : qd::ctrl::AvailableAccumulateForms())
    for (std::uint32_t width : {1u, 2u, 9u, 38u, 720u, 1920u, 2048u}) {
      SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + " width " + std::to_string(width));
      const std::uint32_t pairs = width / 2;
      // These repeat the reference counters' column arithmetic. Width 1 has no pairs, so stepA is
      // set to 0 to avoid the division.
      const std::uint32_t stepA = pairs ? 65280 / pairs : 0, stepB = 65280 / width, offset = 65280 % width;
      // Column 256 lies past the last one. No pair or pixel reaches it, so its start has to be the
      // end of the row.
      for (std::uint32_t column = 0; column <= 256; ++column) {
        const std::uint32_t k = qd::ctrl::FirstPairOfColumn(width, column);
        ASSERT_LE(k, pairs);
        // Together the two checks pin down the first pair: it is at or past the column, and the
        // pair before it is still short of it.
        if (k < pairs) {
          EXPECT_GE((k * stepA) >> 8, column);
        }
        if (k > 0) {
          EXPECT_LT(((k - 1) * stepA) >> 8, column);
        }
        const std::uint32_t i = qd::ctrl::FirstPixelOfColumn(width, column);
        ASSERT_LE(i, width);
        // i + 1 is used because the pixel position advances before its column is taken.
        if (i < width) {
          EXPECT_GE((offset + (i + 1) * stepB) >> 8, column);
        }
        if (i > 0) {
          EXPECT_LT((offset + i * stepB) >> 8, column);
        }
      }
      for (int kind = 0; kind < 4; ++kind) {
        std::mt19937 random(11 + width + kind);
        const std::vector<std::uint8_t> yuv = MakeRow(kind, width * 2, random);
        const std::vector<std::uint8_t> rgb = MakeRow(kind, width * 4, random);
        for (int cuts = 0; cuts < 2; ++cuts) {
          // Cut points: column starts every 32 columns, or random places.
          std::vector<std::uint32_t> a{0}, b{0};
          // Narrow rows give repeated cut points, and so empty parts. With width 9 the four pairs
          // fall in columns 0, 63, 127 and 191, so columns 64 and 96 both start at pair 2.
          for (std::uint32_t c = 32; c < 256; c += 32) {
            a.push_back(cuts ? static_cast<std::uint32_t>(random() % (pairs + 1))
                             : qd::ctrl::FirstPairOfColumn(width, c));
            b.push_back(cuts ? static_cast<std::uint32_t>(random() % (width + 1))
                             : qd::ctrl::FirstPixelOfColumn(width, c));
          }
          a.push_back(pairs);
          b.push_back(width);
          // Random cuts come in any order; sorting makes neighbouring entries join up into parts
          // that cover the row once.
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          // 31 asks for all five tables, 30 leaves out the luma histogram, and 5 takes the luma
          // histogram and Y waveform.
          for (std::uint32_t k : {31u, 30u, 5u}) {
            GroupACounts got;
            for (auto* w : {&got.y, &got.u, &got.v}) NearLimit(*w);
            GroupACounts want = got;
            for (std::size_t part = 0; part + 1 < a.size(); ++part)
              GroupASpan(k, form)(got.luma.data(), got.scope.data(), got.y.data(), got.u.data(), got.v.data(),
                                  yuv.data(), width, a[part], a[part + 1]);
            ReferenceA(k, want, yuv.data(), width);
            EXPECT_TRUE(got == want) << "group A routine " << k << " kind " << kind << " cuts " << cuts;
          }
          // 63 asks for all six tables, 7 for the three waveforms, and 42 for the G waveform with
          // the R and B histograms.
          for (std::uint32_t k : {63u, 7u, 42u}) {
            GroupBCounts got;
            for (auto* w : {&got.r, &got.g, &got.b}) NearLimit(*w);
            GroupBCounts want = got;
            for (std::size_t part = 0; part + 1 < b.size(); ++part)
              GroupBSpan(k, form)(got.r.data(), got.g.data(), got.b.data(), got.rh.data(), got.gh.data(),
                                  got.bh.data(), rgb.data(), width, b[part], b[part + 1]);
            ReferenceB(k, want, rgb.data(), width);
            EXPECT_TRUE(got == want) << "group B routine " << k << " kind " << kind << " cuts " << cuts;
          }
        }
      }
    }
}

}  // namespace
