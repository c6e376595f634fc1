/*
 * Holds the MPEG-2 codes as readable bit strings and turns them into flat integer lists. Data
 * moves one way: TableZero, TableOne and DcSizeLuma hand out constant lists, RunLevelSpec and
 * DcSizeLumaSpec pass each code with its values to a SpecWriter, and its Spec call flattens what
 * was gathered. TableOne takes its long codes from TableZero, so an edit there can change both
 * run-level specs. The lists are built on first use and then shared, while a spec is built anew
 * for each call. The two scans stand apart from this path.
 */
#pragma once

// The MPEG-2 code tables of ISO/IEC 13818-2 annex B that the block decoders
// walk, as code-table specs, and the two coefficient scans.

#include <cstdint>
#include <string>
#include <vector>

namespace simd::testing {

struct RunLevelCode {
  // A string of 0 and 1 characters in stream order. It points to a literal, so copying the struct
  // from one table to another needs no ownership rules.
  const char* code;  // without the sign bit
  // The number of zero coefficients before this one, and its magnitude; RunLevelSpec adds the
  // sign.
  int run, level;
};

// Table B.14, DCT coefficients table zero ("11s" is run 0, level 1 after the
// first coefficient).
inline const std::vector<RunLevelCode>& TableZero() {
  // No code may be the start of another, or a decoder could not tell where one ends.
  static const std::vector<RunLevelCode> codes = {
      {"11", 0, 1},
      {"011", 1, 1},
      {"0100", 0, 2},
      {"0101", 2, 1},
      {"00101", 0, 3},
      {"00111", 3, 1},
      {"00110", 4, 1},
      {"000110", 1, 2},
      {"000111", 5, 1},
      {"000101", 6, 1},
      {"000100", 7, 1},
      {"0000110", 0, 4},
      {"0000100", 2, 2},
      {"0000111", 8, 1},
      {"0000101", 9, 1},
      {"00100110", 0, 5},
      {"00100001", 0, 6},
      {"00100101", 1, 3},
      {"00100100", 3, 2},
      {"00100111", 10, 1},
      {"00100011", 11, 1},
      {"00100010", 12, 1},
      {"00100000", 13, 1},
      {"0000001010", 0, 7},
      {"0000001100", 1, 4},
      {"0000001011", 2, 3},
      {"0000001111", 4, 2},
      {"0000001001", 5, 2},
      {"0000001110", 14, 1},
      {"0000001101", 15, 1},
      {"0000001000", 16, 1},
      {"000000011101", 0, 8},
      {"000000011000", 0, 9},
      {"000000010011", 0, 10},
      {"000000010000", 0, 11},
      {"000000011011", 1, 5},
      {"000000010100", 2, 4},
      {"000000011100", 3, 3},
      {"000000010010", 4, 3},
      {"000000011110", 6, 2},
      {"000000010101", 7, 2},
      {"000000010001", 8, 2},
      {"000000011111", 17, 1},
      {"000000011010", 18, 1},
      {"000000011001", 19, 1},
      {"000000010111", 20, 1},
      {"000000010110", 21, 1},
      {"0000000011010", 0, 12},
      {"0000000011001", 0, 13},
      {"0000000011000", 0, 14},
      {"0000000010111", 0, 15},
      {"0000000010110", 1, 6},
      {"0000000010101", 1, 7},
      {"0000000010100", 2, 5},
      {"0000000010011", 3, 4},
      {"0000000010010", 5, 3},
      {"0000000010001", 9, 2},
      {"0000000010000", 10, 2},
      {"0000000011111", 22, 1},
      {"0000000011110", 23, 1},
      {"0000000011101", 24, 1},
      {"0000000011100", 25, 1},
      {"0000000011011", 26, 1},
      {"00000000011111", 0, 16},
      {"00000000011110", 0, 17},
      {"00000000011101", 0, 18},
      {"00000000011100", 0, 19},
      {"00000000011011", 0, 20},
      {"00000000011010", 0, 21},
      {"00000000011001", 0, 22},
      {"00000000011000", 0, 23},
      {"00000000010111", 0, 24},
      {"00000000010110", 0, 25},
      {"00000000010101", 0, 26},
      {"00000000010100", 0, 27},
      {"00000000010011", 0, 28},
      {"00000000010010", 0, 29},
      {"00000000010001", 0, 30},
      {"00000000010000", 0, 31},
      {"000000000011000", 0, 32},
      {"000000000010111", 0, 33},
      {"000000000010110", 0, 34},
      {"000000000010101", 0, 35},
      {"000000000010100", 0, 36},
      {"000000000010011", 0, 37},
      {"000000000010010", 0, 38},
      {"000000000010001", 0, 39},
      {"000000000010000", 0, 40},
      {"000000000011111", 1, 8},
      {"000000000011110", 1, 9},
      {"000000000011101", 1, 10},
      {"000000000011100", 1, 11},
      {"000000000011011", 1, 12},
      {"000000000011010", 1, 13},
      {"000000000011001", 1, 14},
      {"0000000000010011", 1, 15},
      {"0000000000010010", 1, 16},
      {"0000000000010001", 1, 17},
      {"0000000000010000", 1, 18},
      {"0000000000010100", 6, 3},
      {"0000000000011010", 11, 2},
      {"0000000000011001", 12, 2},
      {"0000000000011000", 13, 2},
      {"0000000000010111", 14, 2},
      {"0000000000010110", 15, 2},
      {"0000000000010101", 16, 2},
      {"0000000000011111", 27, 1},
      {"0000000000011110", 28, 1},
      {"0000000000011101", 29, 1},
      {"0000000000011100", 30, 1},
      {"0000000000011011", 31, 1},
  };
  return codes;
}

// Table B.15, DCT coefficients table one: codes of its own for the frequent
// pairs, and table zero's codes of 12 bits and more for the others.
inline const std::vector<RunLevelCode>& TableOne() {
  static const std::vector<RunLevelCode> codes = [] {
    // Must hold every pair whose table zero code is shorter than 12 bits, since the loop below
    // skips those: (4, 2) has 10 bits there and would be lost without its entry here.
    std::vector<RunLevelCode> own = {
        {"10", 0, 1},          {"010", 1, 1},        {"110", 0, 2},        {"0111", 0, 3},
        {"00101", 2, 1},       {"00110", 1, 2},      {"00111", 3, 1},      {"11100", 0, 4},
        {"11101", 0, 5},       {"000100", 0, 7},     {"000101", 0, 6},     {"000110", 4, 1},
        {"000111", 5, 1},      {"0000100", 7, 1},    {"0000101", 8, 1},    {"0000110", 6, 1},
        {"0000111", 2, 2},     {"1111000", 9, 1},    {"1111001", 1, 3},    {"1111010", 10, 1},
        {"1111011", 0, 8},     {"1111100", 0, 9},    {"00100000", 1, 5},   {"00100001", 11, 1},
        {"00100010", 0, 11},   {"00100011", 0, 10},  {"00100100", 13, 1},  {"00100101", 12, 1},
        {"00100110", 3, 2},    {"00100111", 1, 4},   {"11111010", 0, 12},  {"11111011", 0, 13},
        {"11111100", 2, 3},    {"11111101", 4, 2},   {"11111110", 0, 14},  {"11111111", 0, 15},
        {"000000100", 5, 2},   {"000000101", 14, 1}, {"000000111", 15, 1}, {"0000001100", 2, 4},
        {"0000001101", 16, 1},
    };
    // Table zero's 12-bit codes that table one keeps.
    for (const RunLevelCode& c : TableZero()) {
      const std::string code = c.code;
      if (code.size() < 12) continue;
      bool moved = false;
      // Run and level are compared, not the code, because a moved pair has a new code. (0, 8) has
      // 12 bits in table zero but 1111011 here, so the long form is dropped; (6, 2) is not listed
      // and keeps 000000011110.
      for (const RunLevelCode& o : own) moved = moved || (o.run == c.run && o.level == c.level);
      if (!moved) own.push_back(c);
    }
    return own;
  }();
  return codes;
}

// Table B.12, dct_dc_size_luminance: the code of each size 0..11.
inline const std::vector<std::string>& DcSizeLuma() {
  // The index is the size itself: 100 stands for size 0 and 00 for size 1, so the order must not
  // change.
  static const std::vector<std::string> codes = {"100",     "00",       "01",        "101",
                                                 "110",     "1110",     "11110",     "111110",
                                                 "1111110", "11111110", "111111110", "111111111"};
  return codes;
}

// Entry i is the raster index, row times 8 plus column, of the i-th coefficient in coded order:
// kZigzag[2] is 8, which is row 1, column 0.
inline constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Indexed the same way, but it goes down the columns sooner: entries 1 to 3 are 8, 16 and 24, rows
// 1 to 3 of column 0.
inline constexpr int kAlternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                       41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                       51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                       53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// A code-table spec from (code, words...) records grouped by code length.
class SpecWriter {
 public:
  explicit SpecWriter(std::vector<std::int32_t> widths) : widths_(std::move(widths)) {}
  // The caller must pass distinct codes, none the start of another, and the same number of values
  // each time, because Spec writes no record sizes.
  void Add(const std::string& code, std::vector<std::int32_t> values) {
    // Parsing drops leading zeros: 0100 and 100 both become 4, and only the length group tells
    // them apart. An empty string makes stoul throw before anything is stored.
    std::vector<std::int32_t> record = {static_cast<std::int32_t>(std::stoul(code, nullptr, 2))};
    record.insert(record.end(), values.begin(), values.end());
    if (byLength_.size() < code.size()) byLength_.resize(code.size());
    byLength_[code.size() - 1].push_back(record);
  }
  // With widths {9}, code 00 for 1 and code 01 for 2, the result is 0, 1, 9, then 0 for length 1,
  // then 2, 0, 1, 1, 2 for length 2, then -1.
  std::vector<std::int32_t> Spec() const {
    std::vector<std::int32_t> spec = {0, static_cast<std::int32_t>(widths_.size())};
    spec.insert(spec.end(), widths_.begin(), widths_.end());
    for (const auto& records : byLength_) {
      // A length without codes still writes its count of 0, because a group's length is known only
      // from its place in the list.
      spec.push_back(static_cast<std::int32_t>(records.size()));
      for (const auto& r : records) spec.insert(spec.end(), r.begin(), r.end());
    }
    // The end mark stands where the next count would be, and a count is never negative. A level of
    // -1 lies inside a counted record, so the two cannot be confused.
    spec.push_back(-1);
    return spec;
  }

 private:
  std::vector<std::int32_t> widths_;
  // Index 0 holds the codes of length 1; each record is the code's value followed by its words.
  std::vector<std::vector<std::vector<std::int32_t>>> byLength_;
};

// A run-level spec of a coefficient table: every pair with its sign bit,
// end of block and escape; a first level of 9 bits.
inline std::vector<std::int32_t> RunLevelSpec(const std::vector<RunLevelCode>& codes,
                                              const char* endOfBlock) {
  // The widths add up to 17 bits, the longest code: 16 bits and its sign.
  SpecWriter writer({9, 8});
  for (const RunLevelCode& c : codes) {
    // The sign is the last bit, so 11 becomes 110 for +1 and 111 for -1, the values 6 and 7 in the
    // group of length 3.
    writer.Add(std::string(c.code) + "0", {c.run, c.level});
    writer.Add(std::string(c.code) + "1", {c.run, -c.level});
  }
  // The two markers have no sign bit, and their runs of 254 and 255 lie far above the largest run
  // in the tables, 31.
  writer.Add(endOfBlock, {254, 0});
  writer.Add("000001", {255, 0});
  return writer.Spec();
}

// Here 10 is free to end the block because run 0, level 1 is coded 11; table one gives 10 to that
// pair and so ends with 0110.
inline std::vector<std::int32_t> TableZeroSpec() { return RunLevelSpec(TableZero(), "10"); }
inline std::vector<std::int32_t> TableOneSpec() { return RunLevelSpec(TableOne(), "0110"); }
inline std::vector<std::int32_t> DcSizeLumaSpec() {
  SpecWriter writer({9});
  for (std::size_t size = 0; size < DcSizeLuma().size(); ++size)
    writer.Add(DcSizeLuma()[size], {static_cast<std::int32_t>(size)});
  return writer.Spec();
}

}  // namespace simd::testing
