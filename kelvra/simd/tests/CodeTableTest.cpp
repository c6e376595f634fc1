// Variable-length code tables: exact words of small tables, subtable
// placement, refused specs, allocation failures, and the MPEG-2 tables of
// annex B built from the standard's codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/CountingHooks.h"
#include "simd/tests/Levels.h"
#include "simd/tests/Mpeg2Tables.h"
#include "simd/vlc/CodeTables.h"

namespace simd {
namespace {

using testing::CountingHooks;
using testing::LevelGuard;
using testing::Levels;

using Builder = BuildCodeTableFunction;
// Pairs the two builders of one form. They share a signature, so a test can loop over the forms
// and pick a member by table kind.
struct Form {
  const char* name;
  Builder value, runLevel;
};
const Form kForms[] = {
    {"plain", &variants::BuildValueTablePlain, &variants::BuildRunLevelTablePlain},
    {"prefetching", &variants::BuildValueTablePrefetch, &variants::BuildRunLevelTablePrefetch},
};

// Copies the words out so they compare as one vector. The count must stay within the built table,
// since its length is not checked here.
std::vector<CodeTable> Words(const CodeTable* table, std::size_t count) {
  return std::vector<CodeTable>(table, table + count);
}

constexpr CodeTable kEmpty = kCodeEntryEmpty;

// A spec's second number is the level count, then come the level widths; for lengths 1, 2, ...
// follow a count and that many codes with their values, and -1 ends it. In the first case code 0
// of length 1 has value 5 in a 2-bit level, so entries 00 and 01 both hold 0x501: value 5 above a
// spare-bit count of 1.
TEST(CodeTableTest, SmallTablesHoldExactlyTheseWords) {
  // The level fills the upper 16 bits, the run bits 8 to 15, and the final 1 counts the spare bit.
  // Casting -2 to unsigned first keeps the shift well defined and gives 0xFFFE0301.
  const std::uint32_t runLevelLeaf = (static_cast<std::uint32_t>(-2) << 16) + (3 << 8) + 1;
  // A link is flag 0x80 plus a word index above it: 0x380 leads to word 3, where the next level
  // starts with its own width. In the last case code 110 follows that link with its first bit, and
  // its remaining bits 10 select word 3 + 1 + 2 = 6, which holds 0x900.
  const struct {
    const char* name;
    bool runLevel;
    std::vector<std::int32_t> spec;
    std::vector<CodeTable> words;
  } cases[] = {
      {"one level, spare bit", false, {0, 1, 2, 1, 0, 5, 2, 2, 6, 3, 7, -1}, {2, 0x501, 0x501, 0x600, 0x700}},
      {"two levels of one bit",
       false,
       {0, 2, 1, 1, 1, 0, 1, 2, 2, 2, 3, 3, -1},
       {1, 0x100, 0x380, 1, 0x200, 0x300}},
      {"run-level with markers",
       true,
       {0, 1, 2, 1, 0, 3, -2, 2, 2, 254, 0, 3, 255, 0, -1},
       {2, runLevelLeaf, runLevelLeaf, 0xFE00, 0xFF00}},
      {"no codes", false, {0, 1, 3, -1}, {3, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"empty second level entries",
       false,
       {0, 2, 1, 2, 1, 0, 1, 0, 1, 6, 9, -1},
       {1, 0x100, 0x380, 2, kEmpty, kEmpty, 0x900, kEmpty}},
  };
  for (const auto& c : cases) {
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(c.name) + ", " + form.name);
      CountingHooks hooks;
      CodeTable* table = nullptr;
      ASSERT_EQ((c.runLevel ? form.runLevel : form.value)(c.spec.data(), &table), kStatusOk);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 32, 0u);
      EXPECT_EQ(Words(table, c.words.size()), c.words);
      EXPECT_EQ(variants::FreeCodeTable(table), kStatusOk);
      // Zero means the builder returned its scratch block too, not just that the table was
      // released.
      EXPECT_EQ(CountingHooks::live(), 0);
    }
  }
}

TEST(CodeTableTest, SubtablesFollowTheSpecOrder) {
  // Levels of 8 and 1 bits; 100 prefixes of 8 bits, each with two 9-bit
  // codes, all first codes before all second codes.
  std::vector<std::int32_t> spec = {0, 2, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 200};
  // The codes arrive as 100, 102, ... 298 and then 101, 103, ... 299. The first half creates the
  // subtables in order of p; the second half must find them again through their links.
  for (int half = 0; half < 2; ++half) {
    for (int p = 0; p < 100; ++p) spec.insert(spec.end(), {2 * (p + 50) + half, 1000 * half + p});
  }
  spec.push_back(-1);
  // The first level takes a width word and 256 entries, a one-bit subtable a width word and 2
  // entries.
  EXPECT_EQ(CodeTableWords(spec.data(), false, false), 257 + 100 * 3);
  for (const int level : Levels()) {
    LevelGuard guard(level);
    CodeTable* table = nullptr;
    // Going through the slots runs the builder installed for this level; slot 8 below is the
    // matching release.
    ASSERT_EQ(SlotAs<Builder>(6)(spec.data(), &table), kStatusOk);
    // Prefix 135 made subtable 85, whose header is word 257 + 85 x 3 = 512.
    EXPECT_EQ(table[1 + 135], (512u << 8) | 0x80);
    EXPECT_EQ(table[512], 1u);
    EXPECT_EQ(table[513], 85u << 8);
    // The value 1085 needs more than 8 bits, so a value table must keep the whole field above the
    // low byte.
    EXPECT_EQ(table[514], (1000u + 85) << 8);
    EXPECT_EQ(table[1 + 49], kEmpty);
    EXPECT_EQ(SlotAs<FreeCodeTableFunction>(8)(table), kStatusOk);
  }
}

TEST(CodeTableTest, RefusedSpecsAllocateNothing) {
  // In the last case the two levels cover 1 + 1 = 2 bits, while the third count announces a code
  // of length 3.
  const struct {
    const char* name;
    std::vector<std::int32_t> spec;
    Status status;
  } cases[] = {
      {"no level", {0, 0, 1, 0, 5, -1}, kStatusBadSize},
      {"negative level count", {0, -3, 4, -1}, kStatusBadSize},
      {"level of 17 bits", {0, 2, 8, 17, 1, 0, 5, -1}, kStatusBadSize},
      {"level of no bits", {0, 2, 0, 4, 1, 0, 5, -1}, kStatusBadSize},
      {"code longer than the levels", {0, 2, 1, 1, 0, 0, 1, 5, 9, -1}, kStatusBadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingHooks hooks;
    for (const Form& form : kForms) {
      // The address of hooks is just a recognisable non-null value: a refused build must leave the
      // output pointer as it was.
      CodeTable* table = reinterpret_cast<CodeTable*>(&hooks);
      EXPECT_EQ(form.value(c.spec.data(), &table), c.status);
      EXPECT_EQ(table, reinterpret_cast<CodeTable*>(&hooks));
    }
    // The count spans both forms, so the spec must be checked before even the scratch list is
    // requested.
    EXPECT_EQ(CountingHooks::allocations(), 0);
  }
  // This spec is valid though it has no codes, which leaves the null output pointer as the sole
  // reason for refusal.
  const std::int32_t spec[] = {0, 1, 2, -1};
  CodeTable* table = nullptr;
  EXPECT_EQ(variants::BuildValueTablePlain(nullptr, &table), kStatusNullPointer);
  EXPECT_EQ(variants::BuildRunLevelTablePrefetch(spec, nullptr), kStatusNullPointer);
  EXPECT_EQ(variants::FreeCodeTable(nullptr), kStatusNullPointer);
}

TEST(CodeTableTest, AllocationFailureLeavesNothingBehind) {
  // Allocation 1 is the scratch list, 2 the table.
  const std::int32_t spec[] = {0, 2, 1, 1, 1, 0, 1, 2, 2, 2, 3, 3, -1};
  // With the second allocation failing, the scratch list already exists and has to be given back
  // before the builder returns.
  for (const int failAt : {1, 2}) {
    for (const Form& form : kForms) {
      CountingHooks hooks(failAt);
      CodeTable* table = nullptr;
      EXPECT_EQ(form.value(spec, &table), kStatusNoMemory) << failAt;
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(CountingHooks::live(), 0);
    }
  }
}

TEST(CodeTableTest, CodesThatAreNoPrefixCodeStayInsideTheTable) {
  // "0" ends at level 0; "00..." then meets its leaf where it needs a link,
  // and "1" followed by longer codes overwrites links with leaves.
  const std::int32_t spec[] = {0, 3, 1, 4, 2, 1, 0, 1, 1, 2, 0, 2, 3, 0, 4, 5, 1, 9, 10, 0, 0, 0, 0, -1};
  for (const Form& form : kForms) {
    CodeTable* table = nullptr;
    ASSERT_EQ(form.value(spec, &table), kStatusOk);
    // The one-bit code 0 uses the full width of the first level, so its leaf is value 1 with no
    // spare bits, and the later code 011 must not replace it.
    EXPECT_EQ(table[1], 0x100u);
    EXPECT_EQ(variants::FreeCodeTable(table), kStatusOk);
  }
}

// Follows a table as a decoder does: the leaf for `bits` and the number of
// bits its code took.
CodeTable Walk(const CodeTable* table, const std::string& bits, int& used) {
  // Counts the bits consumed so far. The string must be long enough for a full index at the last
  // level, or the entry would be chosen from too few digits.
  std::size_t at = 0;
  const CodeTable* level = table;
  for (;;) {
    const int width = static_cast<int>(level[0]);
    const CodeTable entry =
        level[1 + std::stoul(bits.substr(at, static_cast<std::size_t>(width)), nullptr, 2)];
    at += static_cast<std::size_t>(width);
    if (!(entry & kCodeEntryLink)) {
      // The low 7 bits hold how many bits of the last index lie beyond the code: a 2-bit code in
      // the 9-bit level leaves 7, so 9 - 7 = 2 were used. An empty entry has no link flag either
      // and ends the walk here.
      used = static_cast<int>(at) - static_cast<int>(entry & 0x7F);
      return entry;
    }
    // Links count words from the start of the whole table, not from the current level.
    level = table + (entry >> 8);
  }
}

TEST(CodeTableTest, Mpeg2TablesFromTheStandardFindEveryCode) {
  std::mt19937 rng(7);
  // Random bits after a code fill the spare index bits, so a leaf must be found whatever follows
  // it. The fixed seed keeps failures repeatable.
  auto tail = [&] {
    std::string s;
    for (int i = 0; i < 24; ++i) s += rng() & 1 ? '1' : '0';
    return s;
  };
  CodeTable* dc = nullptr;
  const std::vector<std::int32_t> dcSpec = testing::DcSizeLumaSpec();
  ASSERT_EQ(variants::BuildValueTablePlain(dcSpec.data(), &dc), kStatusOk);
  for (std::size_t size = 0; size < testing::DcSizeLuma().size(); ++size) {
    const std::string& code = testing::DcSizeLuma()[size];
    int used = 0;
    EXPECT_EQ((Walk(dc, code + tail(), used) >> 8) & 0xFF, size);
    EXPECT_EQ(used, static_cast<int>(code.size()));
  }
  variants::FreeCodeTable(dc);

  const struct {
    const char* name;
    std::vector<std::int32_t> spec;
    const std::vector<testing::RunLevelCode>& codes;
    std::string endOfBlock;
  } tables[] = {
      {"B.14", testing::TableZeroSpec(), testing::TableZero(), "10"},
      {"B.15", testing::TableOneSpec(), testing::TableOne(), "0110"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.codes.size(), 111u);
    CodeTable* table = nullptr;
    ASSERT_EQ(variants::BuildRunLevelTablePrefetch(t.spec.data(), &table), kStatusOk);
    EXPECT_EQ(table[0], 9u);
    for (const auto& c : t.codes) {
      for (const int sign : {0, 1}) {
        // The listed codes leave out the sign, which is the last bit of the full code; 1 makes the
        // level negative.
        const std::string code = std::string(c.code) + (sign ? "1" : "0");
        int used = 0;
        const CodeTable leaf = Walk(table, code + tail(), used);
        EXPECT_EQ(used, static_cast<int>(code.size())) << code;
        EXPECT_EQ((leaf >> 8) & 0xFF, static_cast<CodeTable>(c.run)) << code;
        // The cast to signed comes before the shift so that a negative level keeps its sign.
        EXPECT_EQ(static_cast<std::int32_t>(leaf) >> 16, sign ? -c.level : c.level) << code;
      }
    }
    int used = 0;
    // End of block is stored as run 254 with level 0; "10" leaves 7 spare bits and gives 0xFE07.
    EXPECT_EQ(Walk(table, t.endOfBlock + tail(), used),
              0xFE00u | static_cast<CodeTable>(9 - t.endOfBlock.size()));
    EXPECT_EQ(used, static_cast<int>(t.endOfBlock.size()));
    // The escape code is stored as run 255; its 6 bits leave 3 of the 9 spare.
    EXPECT_EQ(Walk(table, "000001" + tail(), used), 0xFF00u | 3u);
    // The 16 codes "0000 0000 0000 xxxx" are not in the table.
    EXPECT_EQ(Walk(table, "0000000000001111" + tail(), used), kEmpty);
    variants::FreeCodeTable(table);
  }
}

}  // namespace
}  // namespace simd
