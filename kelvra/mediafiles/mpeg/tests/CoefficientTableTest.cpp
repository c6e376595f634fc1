#include <gtest/gtest.h>

#include "mediafiles/mpeg/CoefficientTable.h"

using namespace qd::mpeg;

// Every 17-bit pattern decodes through the eleven-bit tables exactly as through
// the code tables they are built from: same length with the sign, run and
// signed level (as its dequantisation factor), end of block and escape.
TEST(CoefficientTableTest, AgreesWithTheCodeTablesForEveryPattern) {
  const struct {
    const char* name;
    const CoefficientTable& table;
    const VideoVlc& codes;
    bool intra;
  } tables[] = {
      {"non-intra first", vlc::kNonIntraFirst, vlc::kDctZeroFirst, false},
      {"non-intra", vlc::kNonIntraRest, vlc::kDctZero, false},
      {"intra B.14", vlc::kIntraZero, vlc::kDctZero, true},
      {"intra B.15", vlc::kIntraOne, vlc::kDctOne, true},
  };
  for (const auto& t : tables) {
    for (std::uint32_t pattern = 0; pattern < (1u << 17); ++pattern) {
      const std::uint32_t peek = pattern << 15;
      std::uint32_t e = t.table.Primary(peek);
      if ((e & CoefficientTable::kKindMask) == CoefficientTable::kLong) e = t.table.Long(peek);
      const VideoVlc::Entry code = t.codes.Lookup(peek >> 16);
      SCOPED_TRACE(std::string(t.name) + " pattern " + std::to_string(pattern));
      if (code.length == 0) {
        ASSERT_GT(CoefficientTable::RunPlusOne(e), 64);
        continue;
      }
      if (code.value == vlc::kEndOfBlock) {
        ASSERT_EQ(e & ~CoefficientTable::kLengthMask, CoefficientTable::kEndOfBlock);
        ASSERT_EQ(CoefficientTable::Length(e), code.length);
        continue;
      }
      if (code.value == vlc::kEscape) {
        ASSERT_EQ(e & CoefficientTable::kKindMask, CoefficientTable::kEscape);
        continue;
      }
      ASSERT_EQ(e & CoefficientTable::kKindMask, 0u);
      const bool negative = (pattern >> (16 - code.length)) & 1;
      const int level = code.value & 0xFF;
      const int factor = (t.intra ? 2 * level : 2 * level + 1) * (negative ? -1 : 1);
      ASSERT_EQ(CoefficientTable::Length(e), code.length + 1);
      ASSERT_EQ(CoefficientTable::RunPlusOne(e), (code.value >> 8) + 1);
      ASSERT_EQ(CoefficientTable::Factor(e), factor);
    }
  }
}

// Every eleven-bit pattern whose first code is a plain one takes a second
// code with it exactly when the code tables decode one (or end of block)
// wholly inside the eleven bits, with that code's run, signed level and
// length; otherwise the entry takes the first code alone.
TEST(CoefficientTableTest, TakesASecondCodeExactlyWhenItFitsInTheBitsLookedUp) {
  const struct {
    const char* name;
    const CoefficientTable& table;
    const VideoVlc& codes;
    const VideoVlc& after;
    bool intra;
  } tables[] = {
      {"non-intra first", vlc::kNonIntraFirst, vlc::kDctZeroFirst, vlc::kDctZero, false},
      {"non-intra", vlc::kNonIntraRest, vlc::kDctZero, vlc::kDctZero, false},
      {"intra B.14", vlc::kIntraZero, vlc::kDctZero, vlc::kDctZero, true},
      {"intra B.15", vlc::kIntraOne, vlc::kDctOne, vlc::kDctOne, true},
  };
  constexpr int kBits = CoefficientTable::kPrimaryBits;
  int pairs = 0, ends = 0;
  for (const auto& t : tables) {
    for (std::uint32_t pattern = 0; pattern < (1u << kBits); ++pattern) {
      SCOPED_TRACE(std::string(t.name) + " pattern " + std::to_string(pattern));
      const std::uint64_t e = t.table.PairAt(static_cast<std::uint64_t>(pattern) << (64 - kBits));
      const auto low = static_cast<std::uint32_t>(e);
      if (low & CoefficientTable::kKindMask) continue;
      const VideoVlc::Entry code = t.codes.Lookup(pattern << (16 - kBits));
      if (code.value == vlc::kEndOfBlock) {
        // End of block first: no first code, end of block as the second.
        ASSERT_EQ(CoefficientTable::RunPlusOne(low), 0);
        ASSERT_EQ(CoefficientTable::Factor(low), 0);
        ASSERT_EQ(CoefficientTable::SecondRunPlusOne(e), CoefficientTable::kEndRunPlusOne);
        ASSERT_EQ(CoefficientTable::SecondFactor(e), 0);
        ASSERT_EQ(CoefficientTable::PairLength(e), code.length);
        continue;
      }
      if (code.length == 0 || code.length + 1 > kBits) {
        ASSERT_EQ(e >> 40, 0u);
        ASSERT_EQ(CoefficientTable::PairLength(e), CoefficientTable::Length(low));
        continue;
      }
      const int length = code.length + 1;
      const std::uint32_t rest = (pattern << length) & ((1u << kBits) - 1);
      const VideoVlc::Entry next = t.after.Lookup(rest << (16 - kBits));
      const int nextLength = next.value == vlc::kEndOfBlock ? next.length : next.length + 1;
      if (next.length == 0 || next.value == vlc::kEscape || nextLength > kBits - length) {
        ASSERT_EQ(e >> 40, 0u);
        ASSERT_EQ(CoefficientTable::PairLength(e), length);
        continue;
      }
      ASSERT_EQ(CoefficientTable::PairLength(e), length + nextLength);
      if (next.value == vlc::kEndOfBlock) {
        ASSERT_EQ(CoefficientTable::SecondRunPlusOne(e), CoefficientTable::kEndRunPlusOne);
        ASSERT_EQ(CoefficientTable::SecondFactor(e), 0);
        ++ends;
        continue;
      }
      const bool negative = (rest >> (kBits - 1 - next.length)) & 1;
      const int level = next.value & 0xFF;
      ASSERT_EQ(CoefficientTable::SecondRunPlusOne(e), (next.value >> 8) + 1);
      ASSERT_EQ(CoefficientTable::SecondFactor(e),
                (t.intra ? 2 * level : 2 * level + 1) * (negative ? -1 : 1));
      ++pairs;
    }
  }
  // The shortest codes pair up in most patterns: a table that took none would
  // pass the checks above.
  EXPECT_GT(pairs, 1000);
  EXPECT_GT(ends, 100);
}
