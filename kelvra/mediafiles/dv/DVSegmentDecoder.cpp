/*
 * Turns a 400-byte segment of five compressed DV macroblocks into 8 x 8 sample blocks in a
 * caller's work area. A DecodeSegment function lays one BlockCursor per block over its bytes,
 * reads DC values and headers, decodes the AC codes and then runs the inverse transforms in place.
 * These steps must keep their order, because they share the cursor array and rely on fields set by
 * the step before. The code, scan and weight tables are globals that InitTables fills once and
 * that are only read afterwards. Weights are applied as the codes are read, so no separate
 * dequantising pass lies between decoding and transform.
 */
#include "mediafiles/dv/DVSegmentDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "mediafiles/dv/DVIdct.h"

namespace qd::dv {

namespace {

// ---- the AC code table of IEC 61834-2 ------------------------------------

// Codes with an amplitude, without their sign bit: code, length, run, amplitude.
struct AcCode {
  // Right-aligned. BuildCodeTable appends the sign bit below it and shifts the result to the top
  // of a 16-bit value.
  std::uint16_t code;
  std::uint8_t length;
  std::uint8_t run;
  std::uint8_t amplitude;
};

// Together with the zero runs, the end of block and the two prefixes below, these codes cover all
// 16-bit values without overlap. A gap would leave a table entry of length 0, on which the
// decoding loops would never move forward.
constexpr AcCode kAcCodes[] = {
    {0b00, 2, 0, 1},
    {0b010, 3, 0, 2},
    {0b0111, 4, 1, 1},
    {0b1000, 4, 0, 3},
    {0b1001, 4, 0, 4},
    {0b10100, 5, 2, 1},
    {0b10101, 5, 1, 2},
    {0b10110, 5, 0, 5},
    {0b10111, 5, 0, 6},
    {0b110000, 6, 3, 1},
    {0b110001, 6, 4, 1},
    {0b110010, 6, 0, 7},
    {0b110011, 6, 0, 8},
    {0b1101000, 7, 5, 1},
    {0b1101001, 7, 6, 1},
    {0b1101010, 7, 2, 2},
    {0b1101011, 7, 1, 3},
    {0b1101100, 7, 1, 4},
    {0b1101101, 7, 0, 9},
    {0b1101110, 7, 0, 10},
    {0b1101111, 7, 0, 11},
    {0b11100000, 8, 7, 1},
    {0b11100001, 8, 8, 1},
    {0b11100010, 8, 9, 1},
    {0b11100011, 8, 10, 1},
    {0b11100100, 8, 3, 2},
    {0b11100101, 8, 4, 2},
    {0b11100110, 8, 2, 3},
    {0b11100111, 8, 1, 5},
    {0b11101000, 8, 1, 6},
    {0b11101001, 8, 1, 7},
    {0b11101010, 8, 0, 12},
    {0b11101011, 8, 0, 13},
    {0b11101100, 8, 0, 14},
    {0b11101101, 8, 0, 15},
    {0b11101110, 8, 0, 16},
    {0b11101111, 8, 0, 17},
    {0b111100000, 9, 11, 1},
    {0b111100001, 9, 12, 1},
    {0b111100010, 9, 13, 1},
    {0b111100011, 9, 14, 1},
    {0b111100100, 9, 5, 2},
    {0b111100101, 9, 6, 2},
    {0b111100110, 9, 3, 3},
    {0b111100111, 9, 4, 3},
    {0b111101000, 9, 2, 4},
    {0b111101001, 9, 2, 5},
    {0b111101010, 9, 1, 8},
    {0b111101011, 9, 0, 18},
    {0b111101100, 9, 0, 19},
    {0b111101101, 9, 0, 20},
    {0b111101110, 9, 0, 21},
    {0b111101111, 9, 0, 22},
    {0b1111100000, 10, 5, 3},
    {0b1111100001, 10, 3, 4},
    {0b1111100010, 10, 3, 5},
    {0b1111100011, 10, 2, 6},
    {0b1111100100, 10, 1, 9},
    {0b1111100101, 10, 1, 10},
    {0b1111100110, 10, 1, 11},
    {0b11111010000, 11, 6, 3},
    {0b11111010001, 11, 4, 4},
    {0b11111010010, 11, 3, 6},
    {0b11111010011, 11, 1, 12},
    {0b11111010100, 11, 1, 13},
    {0b11111010101, 11, 1, 14},
    {0b111110110000, 12, 7, 2},
    {0b111110110001, 12, 8, 2},
    {0b111110110010, 12, 9, 2},
    {0b111110110011, 12, 10, 2},
    {0b111110110100, 12, 7, 3},
    {0b111110110101, 12, 8, 3},
    {0b111110110110, 12, 4, 5},
    {0b111110110111, 12, 3, 7},
    {0b111110111000, 12, 2, 7},
    {0b111110111001, 12, 2, 8},
    {0b111110111010, 12, 2, 9},
    {0b111110111011, 12, 2, 10},
    {0b111110111100, 12, 2, 11},
    {0b111110111101, 12, 1, 15},
    {0b111110111110, 12, 1, 16},
    {0b111110111111, 12, 1, 17},
};

// Runs of zero coefficients without an amplitude (and without a sign bit):
// code, length, positions advanced.
struct ZeroRunCode {
  std::uint16_t code;
  std::uint8_t length;
  std::uint8_t advance;
};
constexpr ZeroRunCode kZeroRunCodes[] = {
    {0b11111001110, 11, 1},  {0b11111001111, 11, 2},  {0b111110101100, 12, 3},
    {0b111110101101, 12, 4}, {0b111110101110, 12, 5}, {0b111110101111, 12, 6},
};
constexpr std::uint16_t kEndOfBlock = 0b0110;       // 4 bits
constexpr std::uint16_t kRunPrefix = 0b1111110;     // 7 bits + 6-bit run r: r + 1 positions
constexpr std::uint16_t kEscapePrefix = 0b1111111;  // 7 bits + 8-bit amplitude + sign, run 0

// Tells where the entries for one leading byte lie. With the next 16 bits in `top`, the index is
// (top >> shift) + offset; the offset already has the leading byte subtracted, so only the further
// bits count from the group's start.
struct FirstLevel {
  std::uint8_t shift;
  std::int32_t offset;
};

FirstLevel g_firstLevel[256];
// Sized for the codes of the standard: most first bytes need one entry, the
// long-code prefixes up to 256.
constexpr int kSecondLevelCapacity = 8192;
// Groups of 1 to 256 entries, one group per leading byte, packed in order of that byte.
VlcEntry g_secondLevel[kSecondLevelCapacity];
int g_secondLevelSize = 0;

// ---- scans and weights ------------------------------------------------------

std::uint8_t g_scan88[64];
// The 2-4-8 scan: rows 0-3 of a block are the field-sum set, rows 4-7 the difference set.
constexpr std::uint8_t kScan248[64] = {
    0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49, 10, 42, 3,  35, 4,  36,
    11, 43, 18, 50, 25, 57, 26, 58, 19, 51, 12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59,
    28, 60, 21, 53, 14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63,
};

// Quantisation steps by QNO (row) and class (column), one per area.
constexpr std::uint8_t kSdSteps[16][4][4] = {
    {{2, 4, 4, 8}, {4, 8, 8, 16}, {8, 8, 16, 16}, {16, 16, 32, 32}},
    {{2, 4, 4, 8}, {4, 4, 8, 8}, {8, 8, 16, 16}, {8, 16, 16, 32}},
    {{2, 2, 4, 4}, {4, 4, 8, 8}, {4, 8, 8, 16}, {8, 16, 16, 32}},
    {{2, 2, 4, 4}, {2, 4, 4, 8}, {4, 8, 8, 16}, {8, 8, 16, 16}},
    {{1, 2, 2, 4}, {2, 4, 4, 8}, {4, 4, 8, 8}, {8, 8, 16, 16}},
    {{1, 2, 2, 4}, {2, 2, 4, 4}, {4, 4, 8, 8}, {4, 8, 8, 16}},
    {{1, 1, 2, 2}, {2, 2, 4, 4}, {2, 4, 4, 8}, {4, 8, 8, 16}},
    {{1, 1, 2, 2}, {1, 2, 2, 4}, {2, 4, 4, 8}, {4, 4, 8, 8}},
    {{1, 1, 1, 2}, {1, 2, 2, 4}, {2, 2, 4, 4}, {4, 4, 8, 8}},
    {{1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 4, 4}, {2, 4, 4, 8}},
    {{1, 1, 1, 1}, {1, 1, 2, 2}, {1, 2, 2, 4}, {2, 4, 4, 8}},
    {{1, 1, 1, 1}, {1, 1, 1, 2}, {1, 2, 2, 4}, {2, 2, 4, 4}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 4, 4}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 2, 4}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 2}, {2, 2, 2, 2}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}},
};

// Upper bound on the distinct rows of four steps in kSdSteps. The table above has 13; an edit that
// brings more than 16 would overrun the arrays sized by this.
constexpr int kMaxSdPatterns = 16;
// Indexed by scan (0 = 8-8, 1 = 2-4-8), pattern and coefficient position, not scan index. Many QNO
// and class pairs share the same four steps, so they share one table through g_sdPatternOf.
alignas(16) std::int32_t g_sdWeights[2][kMaxSdPatterns][64];
std::uint8_t g_sdPatternOf[64];  // class x 16 + QNO -> pattern

// HD weighting matrices, rows = vertical frequency.
// clang-format off
constexpr std::uint16_t kHdMatrix[4][64] = {
    // 1080-line luma
    {
          1,  16,  17,  18,  18,  19,  42,  44,
         16,  17,  18,  18,  19,  38,  43,  45,
         17,  18,  19,  19,  40,  41,  45,  48,
         18,  18,  19,  40,  41,  42,  46,  49,
         18,  19,  40,  41,  42,  43,  48, 101,
         19,  38,  41,  42,  43,  44,  98, 104,
         42,  43,  45,  46,  48,  98, 109, 116,
         44,  45,  48,  49, 101, 104, 116, 123,
    },
    // 1080-line chroma
    {
          1,  16,  17,  25,  26,  26,  42,  44,
         16,  17,  25,  25,  26,  38,  43,  91,
         17,  25,  26,  27,  40,  41,  91,  96,
         25,  25,  27,  40,  41,  84,  93, 197,
         26,  26,  40,  41,  84,  86, 191, 203,
         26,  38,  41,  84,  86, 177, 197, 209,
         42,  43,  91,  93, 191, 197, 219, 232,
         44,  91,  96, 197, 203, 209, 232, 246,
    },
    // 720-line luma
    {
          1,  16,  17,  18,  18,  19,  42,  44,
         16,  17,  18,  18,  19,  38,  43,  68,
         17,  18,  19,  19,  40,  41,  68,  96,
         18,  18,  19,  40,  41,  63,  92,  98,
         18,  19,  40,  41,  63,  86,  96, 202,
         19,  38,  41,  63,  86,  88, 196, 208,
         42,  43,  68,  92,  96, 196, 218, 232,
         44,  68,  96,  98, 202, 208, 232, 246,
    },
    // 720-line chroma
    {
          1,  24,  26,  36,  36,  38,  84,  88,
         24,  26,  36,  36,  38,  76,  86, 182,
         26,  36,  38,  38,  80,  82, 182, 192,
         36,  36,  38,  80,  82, 168, 186, 394,
         36,  38,  80,  82, 168, 192, 382, 406,
         38,  76,  82, 168, 172, 354, 394, 418,
         84,  86, 182, 186, 382, 394, 438, 464,
         88, 182, 192, 394, 406, 418, 464, 492,
    },
};
// clang-format on

constexpr std::uint8_t kHdSteps[16][4] = {
    {0, 0, 0, 0},    {1, 2, 4, 8},    {2, 4, 8, 1},     {3, 6, 12, 1},   {4, 8, 1, 1},    {5, 10, 1, 1},
    {6, 12, 1, 1},   {7, 14, 1, 1},   {8, 1, 1, 1},     {16, 32, 64, 1}, {18, 36, 72, 1}, {20, 40, 80, 1},
    {22, 44, 88, 1}, {24, 48, 96, 1}, {28, 56, 112, 1}, {52, 104, 1, 1},
};

// Indexed by matrix (the order of kHdMatrix), class x 16 + QNO and coefficient position.
alignas(16) std::int32_t g_hdWeights[4][64][64];

// Splits the scan into four areas with their own step: indices 0-5, 6-20, 21-42 and 43-63.
int AreaOfScanIndex(int index) { return index <= 5 ? 0 : index <= 20 ? 1 : index <= 42 ? 2 : 3; }

// Builds a flat table for all 16-bit values first, then packs it into the two levels that
// DecodeOneCode and LookupCode read.
void BuildCodeTable() {
  std::vector<VlcEntry> full(65536, VlcEntry{0, 0, 0});
  // Writes the entry to all 16-bit values that start with the code. Code 00 with sign 0 is 000,
  // length 3, and fills the 8192 values from 0x0000 to 0x1FFF.
  auto fill = [&](std::uint32_t code, int length, VlcEntry e) {
    const std::uint32_t first = code << (16 - length);
    const std::uint32_t count = 1u << (16 - length);
    for (std::uint32_t i = 0; i < count; ++i) full[first + i] = e;
  };
  for (const AcCode& c : kAcCodes) {
    const std::uint8_t len = static_cast<std::uint8_t>(c.length + 1);
    fill(static_cast<std::uint32_t>(c.code) << 1, len,
         {static_cast<std::uint8_t>(c.run + 1), len, c.amplitude});
    fill(static_cast<std::uint32_t>(c.code) << 1 | 1, len,
         {static_cast<std::uint8_t>(c.run + 1), len, static_cast<std::int16_t>(-c.amplitude)});
  }
  for (const ZeroRunCode& z : kZeroRunCodes) fill(z.code, z.length, {z.advance, z.length, 0});
  // An advance of 65 takes even a position of -64 past zero, so this code finishes a block from
  // wherever it stands. A block with no other code ends at exactly 1, which the transforms use to
  // detect DC-only blocks.
  fill(kEndOfBlock, 4, {65, 4, 0});
  for (std::uint32_t r = 0; r < 64; ++r) {
    // Runs 62 and 63 are not defined; they are read as a 16-bit code worth one zero.
    if (r < 62) {
      fill(kRunPrefix << 6 | r, 13, {static_cast<std::uint8_t>(r + 1), 13, 0});
    } else {
      fill(kRunPrefix << 6 | r, 13, {1, 16, 0});
    }
  }
  // The amplitude is 8 bits followed by a sign bit, so 7 + 8 + 1 makes 16 bits, the longest code.
  // That is why 16 buffered bits are enough to decode a code.
  for (std::uint32_t a = 0; a < 256; ++a) {
    fill(kEscapePrefix << 9 | a << 1, 16, {1, 16, static_cast<std::int16_t>(a)});
    fill(kEscapePrefix << 9 | a << 1 | 1, 16, {1, 16, static_cast<std::int16_t>(-static_cast<int>(a))});
  }

  // Two levels: the top 8 bits choose how many further bits matter.
  g_secondLevelSize = 0;
  for (std::uint32_t p = 0; p < 256; ++p) {
    int longest = 0;
    // The longest code behind this leading byte decides how many further bits its group needs.
    // Leading byte 0x00 holds only 3-bit codes and takes one entry; 0xFC holds 13-bit codes, so it
    // needs 5 more bits, a shift of 3 and 32 entries; 0xFE holds 16-bit escapes and takes 256.
    for (std::uint32_t i = 0; i < 256; ++i) longest = std::max<int>(longest, full[p << 8 | i].length);
    const int need = std::max(0, longest - 8);
    const int base = g_secondLevelSize;
    g_firstLevel[p].shift = static_cast<std::uint8_t>(8 - need);
    // Subtracting p << need cancels the leading byte that remains in the shifted value, so the
    // lookup needs one addition and no mask. The offset can be negative.
    g_firstLevel[p].offset = base - static_cast<int>(p << need);
    for (std::uint32_t i = 0; i < (1u << need) && g_secondLevelSize < kSecondLevelCapacity; ++i)
      g_secondLevel[g_secondLevelSize++] = full[p << 8 | i << (8 - need)];
  }
}

// Fills the zigzag first, because the area map and the SD weights below are derived from it.
void BuildScansAndWeights() {
  // The 8-8 zigzag.
  int index = 0;
  // Walks the 15 diagonals on which v + h = s, with lo and hi keeping both inside 0-7. Even
  // diagonals run upwards and odd ones downwards, which gives positions 0, 1, 8, 16, 9, 2 and so
  // on.
  for (int s = 0; s < 15; ++s) {
    const int lo = std::max(0, s - 7), hi = std::min(s, 7);
    for (int k = lo; k <= hi; ++k) {
      const int v = (s % 2 == 0) ? s - k : k;
      const int h = s - v;
      g_scan88[index++] = static_cast<std::uint8_t>(v * 8 + h);
    }
  }

  // Factors of the DV weighting by frequency. The encoder multiplied by them, so the tables below
  // hold their reciprocals.
  const auto c = [](int k) { return std::cos(k * M_PI / 16.0); };
  const double w[8] = {1.0,
                       c(4) / (4.0 * c(7) * c(2)),
                       c(4) / (2.0 * c(6)),
                       1.0 / (2.0 * c(5)),
                       7.0 / 8.0,
                       c(4) / c(3),
                       c(4) / c(2),
                       c(4) / c(1)};
  // Area of every coefficient position, per scan.
  int area[2][64];
  // Steps belong to scan indices but weights are looked up by position, so the areas are mapped to
  // positions here, separately for the two scans.
  for (int i = 0; i < 64; ++i) {
    area[0][g_scan88[i]] = AreaOfScanIndex(i);
    area[1][kScan248[i]] = AreaOfScanIndex(i);
  }
  int patterns = 0;
  std::uint8_t patternSteps[kMaxSdPatterns][4];
  for (int klass = 0; klass < 4; ++klass) {
    for (int qno = 0; qno < 16; ++qno) {
      const std::uint8_t* steps = kSdSteps[qno][klass];
      // Reuses the pattern of an earlier QNO and class pair when all four steps match, else adds a
      // new one.
      int found = -1;
      for (int p = 0; p < patterns && found < 0; ++p)
        if (std::memcmp(patternSteps[p], steps, 4) == 0) found = p;
      if (found < 0) {
        found = patterns++;
        std::memcpy(patternSteps[found], steps, 4);
      }
      g_sdPatternOf[klass * 16 + qno] = static_cast<std::uint8_t>(found);
    }
  }
  for (int p = 0; p < patterns; ++p) {
    for (int pos = 0; pos < 64; ++pos) {
      const int v = pos / 8, h = pos % 8;
      const double w88 = w[h] * w[v] / 2.0;
      // Rows 0-3 and 4-7 are two sets of four vertical frequencies, so both take the factors of
      // rows 0, 2, 4 and 6.
      const double w248 = w[h] * w[2 * (v % 4)] / 2.0;
      // Fixed point with 10 fraction bits, matching the shift from WeightsSD. At position 4 the
      // factor is 7/8 / 2 = 0.4375 and 1024 / 0.4375 truncates to 2340; with step 2 the weight is
      // 4680, so amplitude 3 becomes 14040 >> 10 = 13. Truncation comes before the step is
      // multiplied in, so changing that order would change decoded values.
      g_sdWeights[0][p][pos] = static_cast<std::int32_t>(1024.0 / w88) * patternSteps[p][area[0][pos]];
      g_sdWeights[1][p][pos] = static_cast<std::int32_t>(1024.0 / w248) * patternSteps[p][area[1][pos]];
    }
    // The DC is not weighted: codes move the position by at least one before storing, and
    // DequantizeBlock starts at 1.
    g_sdWeights[0][p][0] = g_sdWeights[1][p][0] = 1;
  }

  for (int t = 0; t < 4; ++t) {
    for (int klass = 0; klass < 4; ++klass) {
      for (int qno = 0; qno < 16; ++qno) {
        std::int32_t* table = g_hdWeights[t][klass * 16 + qno];
        // Fixed point with 5 fraction bits. For 1080-line luma, QNO 3 and class 1 give step 6, so
        // position 1 gets 16 x 6 = 96 and an amplitude is scaled by 96 / 32 = 3.
        for (int pos = 0; pos < 64; ++pos) table[pos] = kHdMatrix[t][pos] * kHdSteps[qno][klass];
        table[0] = 1;
      }
    }
  }
}

std::once_flag g_tablesOnce;
// Lets later InitTables calls skip call_once. The release store follows the last table write, so a
// thread that sees true through the acquire load also sees complete tables.
std::atomic<bool> g_tablesReady{false};

// ---- bit reading ------------------------------------------------------------

inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint64_t ReadBe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadBe32(p)) << 32 | ReadBe32(p + 4);
}

// Appends 4 bytes below the bits already held. It needs bitCount <= 32 and 4 readable bytes; the
// bytes StartBlocks leaves in an area are a multiple of 4, so a refill ends exactly at the area's
// end.
inline void Refill(BlockCursor& c, const std::uint8_t*& from) {
  c.bits |= static_cast<std::uint64_t>(ReadBe32(from)) << (32 - c.bitCount);
  c.bitCount += 32;
  from += 4;
}

// kIncomplete consumes nothing, kMore means that the block goes on, and kFinished means that the
// position has left the block.
enum CodeResult { kIncomplete = -1, kMore = 0, kFinished = 1 };

// Decodes one code into the block; the weight is applied as the coefficient is stored.
inline int DecodeOneCode(BlockCursor& c) {
  // Bits beyond bitCount are zero, so a cut-off code is looked up with zero padding. No code is
  // the start of another, so an entry no longer than bitCount is the right one in spite of the
  // padding.
  const auto top = static_cast<unsigned>(c.bits >> 48);
  const FirstLevel f = g_firstLevel[top >> 8];
  const VlcEntry e = g_secondLevel[static_cast<std::size_t>((top >> f.shift) + f.offset)];
  if (e.length > c.bitCount) return kIncomplete;
  c.bits <<= e.length;
  c.bitCount -= e.length;
  c.position += e.advance;
  // Reached by an end of block or by a run that passes the last coefficient; nothing is stored, so
  // the scan index stays below 64. A block that has just filled index 63 stands at -1 and still
  // reads its end of block.
  if (c.position >= 0) return kFinished;
  const int pos = c.scan[64 + c.position];
  // Zero runs also come through here and store 0 at their last position, which the cleared block
  // already holds.
  c.coefficients[pos] = static_cast<std::int16_t>((e.amplitude * c.weights[pos]) >> c.shift);
  return kMore;
}

// Moves spare bits of `s` to `d`: buffered bits first (as many as fit), else 4 bytes of its area.
inline bool PullSpare(BlockCursor& d, BlockCursor& s) {
  if (s.bitCount > 0) {
    // With 15 bits in `d` and 52 in `s`, 49 move and 3 stay behind. A full `d` returns before the
    // shift below could reach 64.
    const int take = std::min<int>(s.bitCount, 64 - d.bitCount);
    if (take <= 0) return false;
    d.bits |= s.bits >> d.bitCount;
    d.bitCount += take;
    // Shifting a 64-bit value by 64 is undefined, so taking all 64 bits is handled apart.
    s.bits = take >= 64 ? 0 : s.bits << take;
    s.bitCount -= take;
    return true;
  }
  if (s.next < s.end) {
    Refill(d, s.next);
    return true;
  }
  return false;
}

const std::int32_t* SelectHd(int table, int qno, int klass, std::int32_t* shift) {
  *shift = 5;
  return g_hdWeights[table][(klass & 3) * 16 + (qno & 15)];
}

// Bytes per block area. Both rows add up to 76, which with the 4 leading bytes makes an 80-byte
// DIF block.
constexpr std::uint8_t kAreasSD[6] = {14, 14, 14, 14, 10, 10};
constexpr std::uint8_t kAreasHD[8] = {10, 10, 10, 10, 10, 10, 8, 8};

// Shortcut for a block with no AC codes. StartBlocks stores the 9-bit DC times 4, so the shift by
// 3 yields half the DC: stored 512 gives samples of 64. The value is taken before memset
// overwrites the coefficient.
inline void FillDcOnly(std::int16_t* block) {
  const auto value = static_cast<std::int8_t>(std::clamp(block[0] >> 3, -128, 127));
  std::memset(block, static_cast<std::uint8_t>(value), 64);
}

}  // namespace

// Can be called from several threads at once: one builds while the others wait in call_once.
void InitTables() {
  if (g_tablesReady.load(std::memory_order_acquire)) return;
  std::call_once(g_tablesOnce, [] {
    BuildCodeTable();
    BuildScansAndWeights();
    g_tablesReady.store(true, std::memory_order_release);
  });
}

// The same lookup as in DecodeOneCode, for callers without a cursor. InitTables must have run, and
// only the low 16 bits of the argument count.
const VlcEntry& LookupCode(unsigned next16) {
  const FirstLevel f = g_firstLevel[(next16 >> 8) & 0xFF];
  return g_secondLevel[static_cast<std::size_t>(((next16 & 0xFFFF) >> f.shift) + f.offset)];
}

// Holds zeros until InitTables has run, unlike the constant 2-4-8 scan.
const std::uint8_t* ScanOrder88() { return g_scan88; }
const std::uint8_t* ScanOrder248() { return kScan248; }

// Luma and chroma share the SD tables, so the block number plays no part; the mode chooses between
// 8-8 and 2-4-8 weights.
const std::int32_t* WeightsSD(int qno, int klass, int mode, int /*block*/, std::int32_t* shift) {
  *shift = 10;
  return g_sdWeights[mode ? 1 : 0][g_sdPatternOf[(klass & 3) * 16 + (qno & 15)]];
}

// Blocks 0-3 take the luma matrix and 4-7 the chroma matrix. The mode does not matter, since HD
// blocks keep the 8-8 scan in both modes.
const std::int32_t* Weights1080(int qno, int klass, int /*mode*/, int block, std::int32_t* shift) {
  return SelectHd(block < 4 ? 0 : 1, qno, klass, shift);
}

const std::int32_t* Weights720(int qno, int klass, int /*mode*/, int block, std::int32_t* shift) {
  return SelectHd(block < 4 ? 2 : 3, qno, klass, shift);
}

// Decoding writes only the coefficients that have codes, so leftovers of an earlier segment would
// otherwise show up in the picture.
void ClearBlocks(std::uint8_t* buffer, int count) {
  std::memset(buffer, 0, static_cast<std::size_t>(count) * 128);
}

void SetupBlockAreas(BlockCursor* cursors, const std::uint8_t* segment, int blocksPerMacroblock) {
  const std::uint8_t* sizes = blocksPerMacroblock == 8 ? kAreasHD : kAreasSD;
  for (int m = 0; m < 5; ++m) {
    // Skips the 4 bytes at the head of the 80-byte unit. In SD, block 4 of macroblock 1 starts at
    // 80 + 4 + 4 x 14 = 140 and ends before 150.
    const std::uint8_t* p = segment + 80 * m + 4;
    for (int b = 0; b < blocksPerMacroblock; ++b) {
      BlockCursor& c = cursors[m * blocksPerMacroblock + b];
      c.next = p;
      c.end = p + sizes[b];
      p += sizes[b];
    }
  }
}

// Reads the first 12 bits of the areas (9 of DC, 1 of mode, 2 of class) and leaves the cursors at
// the first AC code. The cursors must come fresh from SetupBlockAreas, because `next` is taken as
// the area's start.
void StartBlocks(BlockCursor* cursors, int blocksPerMacroblock, bool hd, std::uint8_t* work,
                 WeightSelector weights) {
  ClearBlocks(work, 5 * blocksPerMacroblock);
  for (int m = 0; m < 5; ++m) {
    BlockCursor* mb = cursors + m * blocksPerMacroblock;
    const int qno = mb[0].next[-4 + 3] & 0x0F;  // byte 3 of the DIF block
    // In HD the mode of the first block holds for the whole macroblock, so it replaces the bit in
    // the other headers below.
    const int firstMode = (mb[0].next[1] >> 6) & 1;
    for (int b = 0; b < blocksPerMacroblock; ++b) {
      BlockCursor& c = mb[b];
      const std::uint8_t* area = c.next;
      const int size = static_cast<int>(c.end - c.next);
      c.finished = 0;
      c.link = nullptr;
      c.coefficients =
          reinterpret_cast<std::int16_t*>(work + (m * blocksPerMacroblock + b) * kBlockSlotBytes);
      // The DC sits in the top 9 bits as a signed value. Shifting right by 5 leaves it times 4:
      // bytes 0x40 0x00 give 0x4000 >> 5 = 512.
      c.coefficients[0] =
          static_cast<std::int16_t>(static_cast<std::int16_t>(area[0] << 8 | (area[1] & 0x80)) >> 5);
      c.header = area[1];
      if (hd) {
        c.header = static_cast<std::uint8_t>((c.header & ~0x40) | firstMode << 6);
        c.scan = g_scan88;
      } else {
        c.scan = (c.header & 0x40) ? kScan248 : g_scan88;
      }
      std::uint64_t bits = ReadBe64(area);
      // An 8-byte area fits the buffer whole, which leaves 64 - 12 = 52 bits. From longer ones
      // only 6 bytes are taken, 48 - 12 = 36 bits, so that 4 or 8 bytes remain for 4-byte refills.
      if (size == 8) {
        c.bitCount = 52;
        c.next = c.end;
      } else {
        // Clears the two bytes that will be read again from `next`; Refill and PullSpare merge
        // with OR and need zeros below the valid bits.
        bits &= ~0xFFFFull;
        c.bitCount = 36;
        c.next = area + 6;
      }
      c.bits = bits << 12;
      // Scan index 0 is the DC, so the first code lands on index 1 or later.
      c.position = -64;
      c.weights = weights(qno, (c.header >> 4) & 3, (c.header >> 6) & 1, b, &c.shift);
    }
  }
}

// Decodes a block from its own area only. Returns 1 when finished, with unread bits left for other
// blocks, or 0 with the start of a cut-off code still in the buffer.
int DecodeBlockArea(BlockCursor& c) {
  while (c.next < c.end) {
    // At least 16 bits are held before the lookup, so no code in this loop can be incomplete; the
    // loop below drains the rest.
    if (c.bitCount < 16) Refill(c, c.next);
    if (DecodeOneCode(c) == kFinished) {
      c.finished = 1;
      return 1;
    }
  }
  for (;;) {
    const int r = DecodeOneCode(c);
    if (r == kFinished) {
      c.finished = 1;
      return 1;
    }
    if (r == kIncomplete) return 0;
  }
}

// Goes on with an unfinished block using the bits other blocks left over, in list order. The
// cut-off code held in `d` is completed by the first bits pulled. Returns 0 when the list runs
// out, and `d` then keeps its partial code for a later call.
int ContinueInSpareBits(BlockCursor& d, BlockCursor* spare) {
  for (BlockCursor* s = spare; s != nullptr; s = s->link) {
    if (s->bitCount == 0 && s->next >= s->end) continue;
    PullSpare(d, *s);
    for (;;) {
      // The pull above may have brought only a few buffered bits; this one then fetches bytes from
      // the area, so a code is not taken for incomplete too early.
      if (d.bitCount < 16) PullSpare(d, *s);
      const int r = DecodeOneCode(d);
      if (r == kIncomplete) break;
      if (r == kFinished) {
        d.finished = 1;
        // What is left goes back where it came from, ahead of anything not yet pulled.
        if (s->bitCount > 0) {
          // The bits left in `d` all come from `s`, since older ones went into the code that was
          // cut off. They precede what `s` still buffers, so they go in front.
          s->bits = d.bits | (s->bits >> d.bitCount);
          s->bitCount += d.bitCount;
        } else {
          s->bits = d.bits;
          s->bitCount = d.bitCount;
        }
        d.bits = 0;
        d.bitCount = 0;
        return 1;
      }
    }
  }
  return 0;
}

namespace {

inline bool Exhausted(const BlockCursor* c) { return c->bitCount == 0 && c->next >= c->end; }

// Drops used-up blocks from the head only; ContinueInSpareBits steps over those further down the
// list.
inline BlockCursor* SkipExhausted(BlockCursor* head) {
  while (head != nullptr && Exhausted(head)) head = head->link;
  return head;
}

}  // namespace

// Reads the AC codes in three passes: blocks from their own areas, then unfinished ones from spare
// bits of their macroblock, then those still unfinished from spare bits of the whole segment. Bits
// must be used up in exactly this order, as the stream does not mark which block they belong to.
void DecodeSpareBits(BlockCursor* cursors, int blocksPerMacroblock) {
  BlockCursor* segmentSpare = nullptr;
  BlockCursor* segmentSpareTail = nullptr;
  BlockCursor* segmentUnfinished[40];
  int segmentUnfinishedCount = 0;

  for (int m = 0; m < 5; ++m) {
    BlockCursor* mb = cursors + m * blocksPerMacroblock;
    BlockCursor* spare = nullptr;
    BlockCursor* spareTail = nullptr;
    BlockCursor* unfinished[8];
    int unfinishedCount = 0;
    for (int b = 0; b < blocksPerMacroblock; ++b) {
      BlockCursor& c = mb[b];
      c.link = nullptr;
      if (DecodeBlockArea(c)) {
        // A finished block with nothing left would only lengthen the list. Unfinished ones are not
        // listed either, as they have used up their area.
        if (!Exhausted(&c)) {
          (spareTail ? spareTail->link : spare) = &c;
          spareTail = &c;
        }
      } else {
        unfinished[unfinishedCount++] = &c;
      }
    }
    for (int u = 0; u < unfinishedCount; ++u) {
      ContinueInSpareBits(*unfinished[u], spare);
      spare = SkipExhausted(spare);
      if (!unfinished[u]->finished) segmentUnfinished[segmentUnfinishedCount++] = unfinished[u];
    }
    if (spare != nullptr) {
      (segmentSpareTail ? segmentSpareTail->link : segmentSpare) = spare;
      // Only the head of the list was trimmed, so while `spare` is not null spareTail is still its
      // last member and its link is null.
      segmentSpareTail = spareTail;
    }
  }
  for (int u = 0; u < segmentUnfinishedCount; ++u) {
    // With no bits left, the remaining blocks keep the coefficients decoded so far and are
    // transformed as they are.
    if (segmentSpare == nullptr) break;
    ContinueInSpareBits(*segmentUnfinished[u], segmentSpare);
    segmentSpare = SkipExhausted(segmentSpare);
  }
}

// Weights a whole block stored in position order. Coefficients from DecodeOneCode are already
// weighted and must not pass through here.
void DequantizeBlock(std::int16_t* coefficients, const std::int32_t* weights, std::int32_t shift) {
  for (int i = 1; i < 64; ++i)
    coefficients[i] = static_cast<std::int16_t>((coefficients[i] * weights[i]) >> shift);
}

void InterleaveFieldBlocks(std::uint8_t* upper, std::uint8_t* lower) {
  std::uint8_t merged[128];
  for (int k = 0; k < 8; ++k) {
    std::memcpy(merged + 16 * k, upper + 8 * k, 8);
    std::memcpy(merged + 16 * k + 8, lower + 8 * k, 8);
  }
  std::memcpy(upper, merged, 64);
  std::memcpy(lower, merged + 64, 64);
}

namespace {

// The weights were applied while the codes were read, so a block goes
// straight to its transform.
inline void TransformSD(BlockCursor& c) {
  // Tested first, so a 2-4-8 block goes through Idct248 even when it holds only a DC.
  if (c.header & 0x40) {
    Idct248(c.coefficients);
  } else if (c.position == 1) {
    FillDcOnly(c.coefficients);
  } else {
    Idct88(c.coefficients);
  }
}

inline void TransformHD(BlockCursor& c) {
  if (c.position == 1) {
    FillDcOnly(c.coefficients);
  } else {
    Idct88(c.coefficients);
  }
}

}  // namespace

void TransformBlocksSD(BlockCursor* cursors) {
  for (int i = 0; i < 30; ++i) TransformSD(cursors[i]);
}

// Writes samples for blocks 0, 2, 4 and 5 only; slots 1 and 3 keep coefficients and must not be
// read as samples. Those two blocks still go through code reading, as their areas can carry bits
// of the others.
void TransformBlocks50(BlockCursor* cursors) {
  for (int m = 0; m < 5; ++m) {
    BlockCursor* mb = cursors + 6 * m;
    TransformSD(mb[0]);
    TransformSD(mb[2]);
    TransformSD(mb[4]);
    TransformSD(mb[5]);
  }
}

void TransformBlocks1080(BlockCursor* cursors) {
  for (int m = 0; m < 5; ++m) {
    BlockCursor* mb = cursors + 8 * m;
    for (int b = 0; b < 8; ++b) TransformHD(mb[b]);
    // In field mode the vertically paired blocks hold one field each, so their lines are woven
    // after the transforms: luma 0 with 2 and 1 with 3, chroma 4 with 5 and 6 with 7.
    if (mb[0].header & 0x40) {
      auto slot = [&](int b) { return reinterpret_cast<std::uint8_t*>(mb[b].coefficients); };
      InterleaveFieldBlocks(slot(0), slot(2));
      InterleaveFieldBlocks(slot(1), slot(3));
      InterleaveFieldBlocks(slot(4), slot(5));
      InterleaveFieldBlocks(slot(6), slot(7));
    }
  }
}

// Leaves the lines as decoded; the mode bit is not looked at for 720-line material.
void TransformBlocks720(BlockCursor* cursors) {
  for (int i = 0; i < 40; ++i) TransformHD(cursors[i]);
}

void DecodeSegmentSD(const std::uint8_t* segment, std::uint8_t* work) {
  InitTables();  // a decoder called before start-up still finds its tables
  BlockCursor cursors[30];
  SetupBlockAreas(cursors, segment, 6);
  StartBlocks(cursors, 6, false, work, WeightsSD);
  DecodeSpareBits(cursors, 6);
  TransformBlocksSD(cursors);
}

// Same as DecodeSegmentSD up to the transforms, which fill only four slots per macroblock.
void DecodeSegment50(const std::uint8_t* segment, std::uint8_t* work) {
  InitTables();  // a decoder called before start-up still finds its tables
  BlockCursor cursors[30];
  SetupBlockAreas(cursors, segment, 6);
  StartBlocks(cursors, 6, false, work, WeightsSD);
  DecodeSpareBits(cursors, 6);
  TransformBlocks50(cursors);
}

// Eight blocks per macroblock, so all 40 slots of the work area are used, against 30 in SD.
void DecodeSegment1080(const std::uint8_t* segment, std::uint8_t* work) {
  InitTables();  // a decoder called before start-up still finds its tables
  BlockCursor cursors[40];
  SetupBlockAreas(cursors, segment, 8);
  StartBlocks(cursors, 8, true, work, Weights1080);
  DecodeSpareBits(cursors, 8);
  TransformBlocks1080(cursors);
}

void DecodeSegment720(const std::uint8_t* segment, std::uint8_t* work) {
  InitTables();  // a decoder called before start-up still finds its tables
  BlockCursor cursors[40];
  SetupBlockAreas(cursors, segment, 8);
  StartBlocks(cursors, 8, true, work, Weights720);
  DecodeSpareBits(cursors, 8);
  TransformBlocks720(cursors);
}

}  // namespace qd::dv
