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
