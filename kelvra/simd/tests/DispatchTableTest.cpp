// The dispatch table: its state before the fill, the choice of level by
// processor class, and the entries forwarding to the installed functions.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "framework/os/ProcessorFeatures.h"
#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using Table = std::array<SlotFunction, kDispatchSlotCount>;

Table Current() {
  Table t;
  for (int i = 0; i < kDispatchSlotCount; ++i) t[static_cast<std::size_t>(i)] = DispatchTable[i];
  return t;
}

Table OfLevel(int level) {
  Table t;
  for (int i = 0; i < kDispatchSlotCount; ++i) {
    const DispatchRecord& r = DispatchRecords[i];
    t[static_cast<std::size_t>(i)] = level == 0   ? r.level0
                                     : level == 1 ? r.level1
                                     : level == 2 ? r.level2
                                                  : r.level3;
  }
  return t;
}

// Taken while static objects are built, before any test has filled the table.
struct BeforeTheFill {
  Table table = Current();
  std::int16_t sample = 0;
  Status status = -1;
  BeforeTheFill() {
    std::int16_t block[64] = {104}, out[64];
    status = InvDct8x8B(block, out, 16);
    sample = out[63];
  }
};
const BeforeTheFill kBeforeTheFill;

TEST(DispatchTableTest, SlotsHoldThePlainFunctionsUntilTheFill) {
  EXPECT_EQ(kBeforeTheFill.table, OfLevel(0));
  EXPECT_EQ(kBeforeTheFill.status, kStatusOk);
  EXPECT_EQ(kBeforeTheFill.sample, 13);
}

TEST(DispatchTableTest, RecordsPointAtTheirSlotsAndLevelOneIsEmpty) {
  ASSERT_EQ(DispatchRecordCount, 29);
  for (int i = 0; i < kDispatchSlotCount; ++i) {
    EXPECT_EQ(DispatchRecords[i].slot, &DispatchTable[i]);
    EXPECT_EQ(DispatchRecords[i].level1, nullptr);
    EXPECT_NE(DispatchRecords[i].level0, nullptr);
    EXPECT_NE(DispatchRecords[i].level2, nullptr);
    EXPECT_NE(DispatchRecords[i].level3, nullptr);
  }
  // Fixed-shape motion compensation is one function at levels 2 and 3; the
  // inverse DCTs and the copy are one routine there too.
  for (const int slot : {11, 12, 13, 16, 20, 21, 24, 27, 28}) {
    EXPECT_EQ(DispatchRecords[slot].level2, DispatchRecords[slot].level3) << slot;
  }
  for (const int slot : {14, 17, 22, 25})
    EXPECT_NE(DispatchRecords[slot].level2, DispatchRecords[slot].level3) << slot;
  // The code-table builders of levels 0 and 2 are one function; one release
  // serves every level.
  for (const int slot : {6, 7, 8})
    EXPECT_EQ(DispatchRecords[slot].level0, DispatchRecords[slot].level2) << slot;
  EXPECT_EQ(DispatchRecords[8].level2, DispatchRecords[8].level3);
  // The MDCT's set-up and transform come from the same level.
  for (const int slot : {4, 5}) {
    EXPECT_NE(DispatchRecords[slot].level0, DispatchRecords[slot].level2) << slot;
    EXPECT_NE(DispatchRecords[slot].level2, DispatchRecords[slot].level3) << slot;
  }
}

TEST(DispatchTableTest, ProcessorClassFollowsTheLastFlagSet) {
  const struct {
    std::uint8_t sse, sse2, sse3;
    std::uint32_t processorClass;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {1, 1, 1, 3},
               {0, 0, 1, 3}, {1, 0, 1, 3}, {0, 1, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(variants::ProcessorClassOf(c.sse, c.sse2, c.sse3), c.processorClass)
        << int(c.sse) << int(c.sse2) << int(c.sse3);
  }
}

TEST(DispatchTableTest, EachClassEndsOnItsBestLevel) {
  testing::LevelGuard restore(0);
  const std::uint32_t best =
      variants::ProcessorClassOf(qd::CpuFeatures::sse, qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  const int levelOfClass[4] = {0, 0, 2, 3};  // SSE without SSE2 has no level of its own
  for (std::uint32_t processorClass = 0; processorClass <= best; ++processorClass) {
    FillDispatchTable(processorClass == 0 ? 2 : 0);  // start from something else
    EXPECT_EQ(SelectCpuLevel(processorClass), 1u) << processorClass;
    EXPECT_EQ(Current(), OfLevel(levelOfClass[processorClass])) << processorClass;
    EXPECT_EQ(InstalledLevel(), levelOfClass[processorClass]);
  }
}

TEST(DispatchTableTest, BadLevelsAndClassesChangeNothing) {
  testing::LevelGuard restore(0);
  const Table before = Current();
  EXPECT_EQ(SelectCpuLevel(4), 0u);
  EXPECT_FALSE(FillDispatchTable(1));  // the first record already lacks level 1
  EXPECT_FALSE(FillDispatchTable(7));
  EXPECT_EQ(Current(), before);
}

TEST(DispatchTableTest, InitDispatchInstallsThisProcessorsLevelOnce) {
  testing::LevelGuard restore(0);
  InitDispatch();
  const int expected = qd::CpuFeatures::sse3 ? 3 : qd::CpuFeatures::sse2 ? 2 : 0;
  EXPECT_EQ(Current(), OfLevel(expected));
  FillDispatchTable(0);
  InitDispatch();  // already selected: nothing changes
  EXPECT_EQ(Current(), OfLevel(0));
}

TEST(DispatchTableTest, EntriesForwardArgumentsAndStatus) {
  for (const int level : testing::Levels()) {
    testing::LevelGuard installed(level);
    std::uint8_t src[6] = {1, 2, 3, 4, 5, 6}, dst[6] = {};
    EXPECT_EQ(Copy2D(src, 3, dst, 3, 3, 2), kStatusOk);
    EXPECT_EQ(dst[5], 6);
    EXPECT_EQ(Copy2D(src, 3, dst, 3, 0, 2), kStatusBadSize);
    EXPECT_EQ(InvDct8x8B(nullptr, nullptr, 0), kStatusNullPointer);
  }
}

}  // namespace
}  // namespace simd
