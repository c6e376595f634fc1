// Blocks handed between host and plug-ins: sizes, clearing, and pointers that
// are not live blocks (a plug-in's own, one freed already) left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "Heapwell/Heapwell.h"

namespace {

TEST(Heapwell, BlocksKnowTheirSizeAndOnlyLiveOnesAreFreed) {
  const std::int64_t before = CvLivePtrCount();
  const struct {
    std::int32_t size;
    bool clear;
  } cases[] = {{0, false}, {1, true}, {516, false}, {1032, true}, {1 << 20, true}};
  std::vector<char*> blocks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char* block = c.clear ? CvNewPtrClear(c.size) : CvNewPtr(c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CvGetPtrSize(block), c.size);
    if (c.clear) {
      for (std::int32_t i = 0; i < c.size; ++i) ASSERT_EQ(block[i], 0) << i;
    }
    for (char* other : blocks) EXPECT_NE(block, other);
    blocks.push_back(block);
  }
  EXPECT_EQ(CvLivePtrCount(), before + static_cast<std::int64_t>(std::size(cases)));
  EXPECT_EQ(CvNewPtr(-1), nullptr);
  EXPECT_EQ(CvNewPtrClear(-5), nullptr);

  // Foreign and stale pointers: no size, and disposing of them does nothing.
  void* foreign = std::malloc(16);
  int local = 0;
  EXPECT_EQ(CvGetPtrSize(foreign), -1);
  EXPECT_EQ(CvGetPtrSize(&local), -1);
  EXPECT_EQ(CvGetPtrSize(nullptr), -1);
  EXPECT_EQ(CvGetPtrSize(blocks[2] + 1), -1) << "a pointer into a block is not the block";
  CvDisposePtr(foreign);
  CvDisposePtr(&local);
  CvDisposePtr(nullptr);
  CvDisposePtr(blocks[2] + 1);
  std::free(foreign);
  for (char* block : blocks) CvDisposePtr(block);
  EXPECT_EQ(CvLivePtrCount(), before);
  for (char* block : blocks) {
    EXPECT_EQ(CvGetPtrSize(block), -1);
    CvDisposePtr(block);  // a second dispose is no double free
  }
  EXPECT_EQ(CvLivePtrCount(), before);
}

// Plug-ins allocate and free on their own threads.
TEST(Heapwell, ThreadsAllocateAndFreeAtOnce) {
  const std::int64_t before = CvLivePtrCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        char* block = CvNewPtr(t * 10 + i % 7);
        ASSERT_EQ(CvGetPtrSize(block), t * 10 + i % 7);
        CvDisposePtr(block);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(CvLivePtrCount(), before);
}

}  // namespace
