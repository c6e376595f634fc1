// MPEG-2 block coefficient decoding at every level: the small cases that pin
// the rules, damaged data, and blocks that an independent encoder (python3,
// from the standard's tables) wrote with the coefficients it expects.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/GuardedMemory.h"
#include "simd/tests/Levels.h"
#include "simd/tests/Mpeg2Tables.h"
#include "simd/vlc/CodeTables.h"

namespace simd {
namespace {

using testing::LevelGuard;
using testing::Levels;

// The plain and the vector forms report damaged data with different status values, so a test has
// to choose the expected one by level.
Status BadData(int level) { return level == 0 ? kStatusBadDataPlain : kStatusBadDataVector; }

// Coded data from bit strings, first bit at bit 31 of the first word, with
// two words of padding behind the last bit.
class BitWriter {
 public:
  BitWriter& operator<<(const std::string& bits) {
    bits_ += bits;
    return *this;
  }
  std::size_t size() const { return bits_.size(); }
  std::vector<std::uint32_t> Words() const {
    // Fills the last word with zeros and adds 64 more: 3 bits become 3 + 29 + 64 = 96, or three
    // words. When the bits already end on a word boundary, the outer remainder makes the fill 0
    // instead of 32. size() leaves the padding out, so it can be compared with the end position of
    // a decode.
    std::string padded = bits_ + std::string((32 - bits_.size() % 32) % 32 + 64, '0');
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < padded.size(); i += 32)
      words.push_back(std::stoul(padded.substr(i, 32), nullptr, 2));
    return words;
  }

 private:
  std::string bits_;
};

// Writes the low `count` bits, highest first. Higher bits are dropped, which is what lets Escape
// pass a negative level as a 12-bit two's complement number.
std::string Bits(std::uint32_t value, int count) {
  std::string s;
  for (int i = count - 1; i >= 0; --i) s += (value >> i) & 1 ? '1' : '0';
  return s;
}
// An escape is 24 bits: the 6-bit escape code, 6 bits of run and 12 bits of signed level. The end
// positions expected further down count on this length.
std::string Escape(int run, int level) {
  return "000001" + Bits(run, 6) + Bits(static_cast<std::uint32_t>(level), 12);
}

// Owns the three code tables for the length of a test; copying is deleted because two owners would
// free the same tables. The plain builders make them for every level, so a difference between
// levels comes from the decoders and not from the tables.
class Tables {
 public:
  Tables() {
    Build(variants::BuildValueTablePlain, testing::DcSizeLumaSpec(), &dc);
    Build(variants::BuildRunLevelTablePlain, testing::TableZeroSpec(), &zero);
    Build(variants::BuildRunLevelTablePlain, testing::TableOneSpec(), &one);
  }
  ~Tables() {
    for (CodeTable* t : {dc, zero, one}) variants::FreeCodeTable(t);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  CodeTable* dc = nullptr;
  CodeTable* zero = nullptr;
  CodeTable* one = nullptr;

 private:
  // A separate void function because ASSERT_EQ leaves the enclosing function with a return
  // statement that a constructor cannot contain.
  static void Build(BuildCodeTableFunction build, const std::vector<std::int32_t>& spec, CodeTable** table) {
    ASSERT_EQ(build(spec.data(), table), kStatusOk);
  }
};

std::array<std::int32_t, 64> ZigzagScan() {
  std::array<std::int32_t, 64> scan{};
  for (int i = 0; i < 64; ++i) scan[static_cast<std::size_t>(i)] = testing::kZigzag[i];
  return scan;
}

struct Decoded {
  Status status = 0;
  std::array<std::int16_t, 64> block{};
  // Stays at -1 when the decoder does not write it, which the bad-data test relies on.
  std::int32_t lastIndex = -1;
  std::int16_t predictor = 0;
  std::int64_t endBit = 0;  // bit position after the call, from bit 31 of word 0
};

// Runs slot 9 on a copy of the stream position and gathers what the call changed. The slot is
// fetched on each call, so the caller must already hold the LevelGuard of the level it wants to
// test.
Decoded Intra(const std::vector<std::uint32_t>& words, const CodeTable* dc, const CodeTable* ac,
              const std::int32_t* scan, std::int32_t quantScale, const std::int16_t* matrix,
              std::int16_t predictor, std::int32_t dcShift, int startOffset = 31) {
  Decoded d;
  const std::uint32_t* p = words.data();
  std::int32_t offset = startOffset;
  d.predictor = predictor;
  // A pattern that is not zero, so a decoder that fails to clear the coefficients it does not code
  // shows up when the whole block is compared.
  d.block.fill(0x5555);
  d.status = SlotAs<DecodeIntraBlockFunction>(9)(&p, &offset, dc, ac, scan, quantScale, matrix, &d.predictor,
                                                 dcShift, d.block.data(), &d.lastIndex);
  // offset is the number of the next bit in its word, counted down from 31. One word further with
  // offset 28 is 32 + 3 = 35 bits consumed.
  d.endBit = (p - words.data()) * 32 + (31 - offset);
  return d;
}

// Like Intra, but through slot 10 and without a DC predictor. `first` decodes the opening
// coefficient and `ac` the later ones. The matrix may be null; the expected values then use a
// weight of 16 at each position.
Decoded NonIntra(const std::vector<std::uint32_t>& words, const CodeTable* first, const CodeTable* ac,
                 const std::int32_t* scan, std::int32_t quantScale, const std::int16_t* matrix,
                 int startOffset = 31) {
  Decoded d;
  const std::uint32_t* p = words.data();
  std::int32_t offset = startOffset;
  d.block.fill(0x5555);
  d.status = SlotAs<DecodeNonIntraBlockFunction>(10)(&p, &offset, first, ac, scan, quantScale, matrix,
                                                     d.block.data(), &d.lastIndex);
  d.endBit = (p - words.data()) * 32 + (31 - offset);
  return d;
}

// The indices are positions in the block, not in the scan: a coefficient at zigzag index 2 is
// listed under 8. Positions that are not listed are 0.
std::array<std::int16_t, 64> BlockWith(std::initializer_list<std::pair<int, int>> values) {
  std::array<std::int16_t, 64> block{};
  for (const auto& [k, v] : values) block[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(v);
  return block;
}

// The expected values follow (2 x level + 1) x scale x weight / 32, with the sign put back: level
// 1 at scale 2 gives 3 x 2 x 16 / 32 = 3. When the sum of the block is even, the low bit of
// coefficient 63 is flipped; 229320 is stored as 32712, which is even, so that case expects a 1
// there. A lone coefficient at index 0 is expected to report a last index of 1, not 0.
TEST(BlockDecodeTest, NonIntraFirstCoefficientAndEndOfBlock) {
  Tables tables;
  const auto scan = ZigzagScan();
  const struct {
    const char* name;
    std::string bits;
    std::int32_t quantScale;
    std::array<std::int16_t, 64> block;
    std::int32_t lastIndex;
  } cases[] = {
      {"1 0: level +1", "10", 2, BlockWith({{0, 3}}), 1},
      {"1 1: level -1", "11", 2, BlockWith({{0, -3}}), 1},
      // Escape, run 63: the coefficient lands at scan[63]; 3 x 5 x 16 / 32
      // rounds toward zero to 7, odd, so no mismatch correction.
      {"escape with run 63", Escape(63, 1), 5, BlockWith({{63, 7}}), 63},
      // trunc(-3 x 1 x 16 / 32) = -1; then run 1, level 2 at index 2:
      // trunc(5 x 16 / 32) = 2; the sum 1 is odd.
      {"two coefficients", "11" + std::string("000110") + "0", 1, BlockWith({{0, -1}, {8, 2}}), 2},
      // The level 2047 of a non-intra escape at the largest scale: every form
      // keeps the full product, 4095 x 112 x 16 / 32 = 229320, and stores its
      // low 16 bits.
      {"largest product", Escape(0, 2047), 112, BlockWith({{0, static_cast<std::int16_t>(229320)}, {63, 1}}),
       1},
  };
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      BitWriter w;
      // "10" is the end-of-block code of table zero. It belongs to the coded size, so the end
      // position checked below must lie just behind it and not in the padding.
      w << c.bits << "10";
      const Decoded d = NonIntra(w.Words(), tables.zero, tables.zero, scan.data(), c.quantScale, nullptr);
      ASSERT_EQ(d.status, kStatusOk);
      EXPECT_EQ(d.block, c.block);
      EXPECT_EQ(d.lastIndex, c.lastIndex);
      EXPECT_EQ(d.endBit, static_cast<std::int64_t>(w.size()));
    }
  }
}

// A differential whose top bit is 0 is negative: for size 3, 010 is 2 - 7 = -5, and 128 - 5 = 123.
// The predictor is kept unshifted: with shift 3 the block holds 129 x 8 = 1032 while the predictor
// stays 129. It wraps at 16 bits, so 32767 + 2047 = 34814 becomes -30722. Even sums set
// coefficient 63 to 1, as in non-intra blocks.
TEST(BlockDecodeTest, IntraDcDifferentialAndMismatchControl) {
  Tables tables;
  const auto scan = ZigzagScan();
  std::array<std::int16_t, 64> matrix;
  matrix.fill(16);
  const struct {
    const char* name;
    std::string bits;  // DC size code and differential bits
    std::int16_t predictor;
    std::int32_t dcShift;
    std::int16_t predictorAfter;
    std::array<std::int16_t, 64> block;
  } cases[] = {
      {"size 0, odd", "100", 129, 0, 129, BlockWith({{0, 129}})},
      {"size 0, shifted", "100", 129, 3, 129, BlockWith({{0, 1032}, {63, 1}})},
      {"size 3, 010 is -5", "101010", 128, 0, 123, BlockWith({{0, 123}})},
      {"size 3, 110 is +6", "101110", 128, 0, 134, BlockWith({{0, 134}, {63, 1}})},
      {"size 11 wraps the predictor", "111111111" + Bits(2047, 11), 32767, 0, -30722,
       BlockWith({{0, -30722}, {63, 1}})},
  };
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      BitWriter w;
      w << c.bits << "10";
      const Decoded d =
          Intra(w.Words(), tables.dc, tables.zero, scan.data(), 7, matrix.data(), c.predictor, c.dcShift);
      ASSERT_EQ(d.status, kStatusOk);
      EXPECT_EQ(d.block, c.block);
      EXPECT_EQ(d.predictor, c.predictorAfter);
      // With the DC coefficient alone an intra block reports index 0, where the non-intra form
      // reports 1.
      EXPECT_EQ(d.lastIndex, 0);
      EXPECT_EQ(d.endBit, static_cast<std::int64_t>(w.size()));
    }
  }
}

// A run moves the index on by run + 1. In the first case the escape goes from 0 to 63, and the
// next code, run 1, would land at 65, outside the block. The statuses and end positions of the two
// forms differ, so both are chosen by level.
TEST(BlockDecodeTest, BadDataEndsTheDecodeInsideTheBlock) {
  Tables tables;
  const auto scan = ZigzagScan();
  std::array<std::int16_t, 64> matrix;
  matrix.fill(16);
  // A DC table that holds only "0" (size 2) and "10" (size 40): "11" is absent
  // and reads as size 241; 40 is above 32.
  CodeTable* shortDc = nullptr;
  const std::int32_t spec[] = {0, 1, 4, 1, 0, 2, 1, 2, 40, -1};
  ASSERT_EQ(variants::BuildValueTablePlain(spec, &shortDc), kStatusOk);

  const struct {
    const char* name;
    bool intra;
    const CodeTable* first;  // DC table for intra blocks
    std::string bits;
    // Counted from the start of the block, without the four bits that the test puts in front: the
    // first case is 3 bits of DC size, 24 of escape and 4 of the failing code, 31 in total.
    std::int64_t plainEnd;  // where the plain form leaves the position
  } cases[] = {
      {"intra run past 63", true, tables.dc, "100" + Escape(62, 3) + "011" + "0", 3 + 24 + 4},
      {"non-intra run past 63", false, tables.zero, Escape(63, 1) + "0110", 24 + 4},
      {"first non-intra code is end of block", false, tables.one, "0110", 4},
      {"first non-intra code is absent", false, tables.zero, "0000000000001111", 9 + 8 - 1},
      {"absent AC code", false, tables.zero, "10" + std::string("0000000000000000"), 2 + 16},
      {"absent DC size code", true, shortDc, "11", 3},  // the empty entry gives back 1 of 4 bits
      {"DC size above 32", true, shortDc, "10", 2},
  };
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      BitWriter w;
      // Four foreign bits come first and the decode starts at offset 27, so a form that returned
      // to the start of the word instead of the start of the block would end at 0 and not at 4.
      w << "1011" << c.bits << "1111111111111111";
      const std::vector<std::uint32_t> words = w.Words();
      const Decoded d = c.intra ? Intra(words, c.first, tables.zero, scan.data(), 3, matrix.data(), 0, 0, 27)
                                : NonIntra(words, c.first, tables.zero, scan.data(), 3, nullptr, 27);
      EXPECT_EQ(d.status, BadData(level));
      EXPECT_EQ(d.lastIndex, -1);
      // The plain form stands past the failing code, the vector form where it started.
      EXPECT_EQ(d.endBit, level == 0 ? 4 + c.plainEnd : 4);
    }
  }
  // This table is not one of those that Tables owns, so the test frees it itself.
  variants::FreeCodeTable(shortDc);
}

TEST(BlockDecodeTest, NullPointersWriteNothing) {
  Tables tables;
  const auto scan = ZigzagScan();
  std::array<std::int16_t, 64> matrix{}, block;
  const std::vector<std::uint32_t> words = {0x80000000u, 0, 0};
  for (const int level : Levels()) {
    LevelGuard guard(level);
    const std::uint32_t* p = words.data();
    // The address of this variable is valid but the stream pointer in it is null; the decoder has
    // to check both levels of indirection.
    const std::uint32_t* none = nullptr;
    std::int32_t offset = 31, last = -1;
    std::int16_t predictor = 5;
    block.fill(9);
    const auto intra = SlotAs<DecodeIntraBlockFunction>(9);
    const auto nonIntra = SlotAs<DecodeNonIntraBlockFunction>(10);
    EXPECT_EQ(intra(&none, &offset, tables.dc, tables.zero, scan.data(), 1, matrix.data(), &predictor, 0,
                    block.data(), &last),
              kStatusNullPointer);
    // A null matrix is an error for intra blocks, while the non-intra form accepts it; that is why
    // the non-intra calls below pass null there and fail for another argument.
    EXPECT_EQ(intra(&p, &offset, tables.dc, tables.zero, scan.data(), 1, nullptr, &predictor, 0, block.data(),
                    &last),
              kStatusNullPointer);
    EXPECT_EQ(intra(&p, &offset, tables.dc, tables.zero, scan.data(), 1, matrix.data(), nullptr, 0,
                    block.data(), &last),
              kStatusNullPointer);
    EXPECT_EQ(nonIntra(&p, &offset, nullptr, tables.zero, scan.data(), 1, nullptr, block.data(), &last),
              kStatusNullPointer);
    EXPECT_EQ(nonIntra(&p, &offset, tables.zero, tables.zero, nullptr, 1, nullptr, block.data(), &last),
              kStatusNullPointer);
    EXPECT_EQ(nonIntra(&p, &offset, tables.zero, tables.zero, scan.data(), 1, nullptr, block.data(), nullptr),
              kStatusNullPointer);
    // One check after all six calls is enough, since none of them may move the position or touch
    // the outputs.
    EXPECT_EQ(p, words.data());
    EXPECT_EQ(offset, 31);
    EXPECT_EQ(predictor, 5);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(block[0], 9);
  }
}

// Random words decoded as every kind of block: the decode ends with success
// or bad data and reads nothing past the two padding words behind the longest
// block (64 escapes).
TEST(BlockDecodeTest, DamagedDataStaysInsideItsBuffers) {
  Tables tables;
  const auto scan = ZigzagScan();
  std::array<std::int16_t, 64> matrix;
  matrix.fill(255);
  // The longest block has 9 + 11 bits of DC and 64 escapes of 24 bits, 1556 bits in all. That
  // fills 48 words and part of another, and the sum comes to 53 words, which also leaves room for
  // a start up to 31 bits into the first word.
  constexpr int kWords = 2 + (9 + 11 + 64 * 24) / 32 + 1 + 2;
  testing::GuardedArea area(kWords * 4, true);
  auto* words = reinterpret_cast<std::uint32_t*>(area.data());
  // The fixed seed makes a failure repeatable. The generator is not reset between levels, so each
  // level sees different data.
  std::mt19937 rng(1234);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    int failures = 0;
    for (int round = 0; round < 4000; ++round) {
      for (int i = 0; i < kWords; ++i) {
        // Mostly zero bits in some rounds: long escapes and absent codes.
        words[i] = round % 3 == 0 ? static_cast<std::uint32_t>(rng()) & static_cast<std::uint32_t>(rng())
                                  : static_cast<std::uint32_t>(rng());
      }
      const std::uint32_t* p = words;
      std::int32_t offset = static_cast<std::int32_t>(rng() % 32), last = 0;
      std::int16_t predictor = 0;
      std::array<std::int16_t, 64> block;
      // The table changes with each round and the kind of block every two rounds, so four rounds
      // cover both tables with both kinds. The sparse words come every third round and so meet
      // each of these combinations.
      const CodeTable* ac = round % 2 ? tables.one : tables.zero;
      const Status s =
          round % 4 < 2
              ? SlotAs<DecodeIntraBlockFunction>(9)(&p, &offset, tables.dc, ac, scan.data(), 112,
                                                    matrix.data(), &predictor, 3, block.data(), &last)
              : SlotAs<DecodeNonIntraBlockFunction>(10)(&p, &offset, tables.zero, ac, scan.data(), 112,
                                                        nullptr, block.data(), &last);
      ASSERT_TRUE(s == kStatusOk || s == BadData(level)) << s;
      failures += s != kStatusOk;
      // Holds after a failed decode too: the position must stay a valid bit number whatever the
      // data was.
      ASSERT_GE(offset, 0);
      ASSERT_LE(offset, 31);
    }
    // Makes sure that the bad-data paths really ran; if nearly every round succeeded, the test
    // would prove little.
    EXPECT_GT(failures, 100);
  }
}

// The encoder's blocks, as python3 wrote them.
struct ScriptBlock {
  bool intra;
  // table picks the AC table, 0 for zero and otherwise one; scan is 0 for zigzag and 1 for the
  // alternate scan.
  int table, scan, quantScale;
  bool hasMatrix;
  int dcShift, predictor, startOffset;
  std::array<std::int16_t, 64> matrix{};
  std::vector<std::uint32_t> words;
  int lastIndex, predictorAfter;
  // Measured like Decoded::endBit, from bit 31 of the first word, so it includes the bits skipped
  // by startOffset.
  std::int64_t endBit;
  std::array<std::int16_t, 64> expected{};
};

// Each line starts with a word that names its kind. A "block" line opens a new record and the
// other kinds fill the latest one, so they must come after it; lines of an unknown kind are
// skipped. A file that cannot be opened gives an empty list, which the caller's count check
// catches.
std::vector<ScriptBlock> ReadBlocks(const std::string& path) {
  std::vector<ScriptBlock> blocks;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "block") {
      ScriptBlock b{};
      int intra, hasMatrix;
      s >> intra >> b.table >> b.scan >> b.quantScale >> hasMatrix >> b.dcShift >> b.predictor >>
          b.startOffset;
      b.intra = intra, b.hasMatrix = hasMatrix;
      blocks.push_back(b);
    } else if (kind == "matrix") {
      for (auto& w : blocks.back().matrix) s >> w;
    } else if (kind == "words") {
      // The line gives the number of words first, then the words themselves in hexadecimal.
      std::size_t n;
      s >> n;
      for (std::size_t i = 0; i < n; ++i) {
        std::string hex;
        s >> hex;
        blocks.back().words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
      }
    } else if (kind == "expect") {
      ScriptBlock& b = blocks.back();
      s >> b.lastIndex >> b.predictorAfter >> b.endBit;
      for (auto& v : b.expected) s >> v;
    }
  }
  return blocks;
}

// Needs both environment variables and python3 at the path below. The script writes its blocks to
// a file in the test's temporary directory, and that one file is decoded at each level, so the
// levels are compared with the encoder and thereby with each other.
TEST(BlockDecodeTest, BlocksOfAnIndependentEncoderDecodeExactly) {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(tmp, nullptr);
  const std::string path = std::string(tmp) + "/mpeg2_blocks.txt";
  const std::string command =
      "/usr/bin/python3 " + std::string(source) + "/kelvra/simd/tests/mpeg2_blocks.py 2024 600 " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<ScriptBlock> blocks = ReadBlocks(path);
  // Equals the count passed to the script, so a file cut short fails here instead of quietly
  // testing less.
  ASSERT_EQ(blocks.size(), 600u);

  Tables tables;
  std::array<std::int32_t, 64> scans[2];
  for (int i = 0; i < 64; ++i) {
    scans[0][static_cast<std::size_t>(i)] = testing::kZigzag[i];
    scans[1][static_cast<std::size_t>(i)] = testing::kAlternate[i];
  }
  for (const int level : Levels()) {
    LevelGuard guard(level);
    for (std::size_t n = 0; n < blocks.size(); ++n) {
      const ScriptBlock& b = blocks[n];
      SCOPED_TRACE("block " + std::to_string(n) + ", level " + std::to_string(level));
      const std::int32_t* scan = scans[b.scan].data();
      const CodeTable* ac = b.table ? tables.one : tables.zero;
      // Non-intra blocks use table zero for all their coefficients, whatever b.table says; the
      // choice applies to intra blocks only.
      const Decoded d = b.intra ? Intra(b.words, tables.dc, ac, scan, b.quantScale, b.matrix.data(),
                                        static_cast<std::int16_t>(b.predictor), b.dcShift, b.startOffset)
                                : NonIntra(b.words, tables.zero, tables.zero, scan, b.quantScale,
                                           b.hasMatrix ? b.matrix.data() : nullptr, b.startOffset);
      // ASSERT stops at the first wrong block, because going on could repeat the same fault for
      // hundreds of blocks. The trace above names the block and the level.
      ASSERT_EQ(d.status, kStatusOk);
      ASSERT_EQ(d.block, b.expected);
      ASSERT_EQ(d.lastIndex, b.lastIndex);
      ASSERT_EQ(d.endBit, b.endBit);
      // NonIntra never sets the predictor in its result, so there is nothing to compare for those
      // blocks.
      if (b.intra) {
        ASSERT_EQ(d.predictor, b.predictorAfter);
      }
    }
  }
}

}  // namespace
}  // namespace simd
