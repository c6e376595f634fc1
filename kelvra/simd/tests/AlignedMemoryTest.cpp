// Aligned work memory: alignment and bookkeeping through replaceable hooks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "simd/memory/AlignedMemory.h"

namespace simd {
namespace {

// Hooks that hand out addresses at a chosen distance past a 32-byte boundary
// and record what they were asked.
struct Recorder {
  static inline std::size_t lastRequest = 0;
  static inline void* lastFreed = nullptr;
  static inline int calls = 0;
  static inline std::uintptr_t skew = 0;
  static inline bool fail = false;
  static inline void* raw = nullptr;
  static inline void* handedOut = nullptr;

  static void* Allocate(std::size_t bytes) {
    ++calls;
    lastRequest = bytes;
    if (fail) return nullptr;
    // The 64 spare bytes cover up to 31 lost to rounding plus the skew, at most 28 in these tests.
    raw = std::malloc(bytes + 64);
    auto p = (reinterpret_cast<std::uintptr_t>(raw) + 31) & ~std::uintptr_t{31};
    handedOut = reinterpret_cast<void*>(p + skew);
    return handedOut;
  }
  static void Free(void* p) {
    lastFreed = p;
    // The true malloc address is released only when the caller returns exactly what it was given.
    // A wrong address is still recorded, so the test can report it instead of crashing the C
    // library.
    if (p == handedOut) std::free(raw);
  }
};

class AlignedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are process-wide, so TearDown has to put them back for later tests.
    saved_ = MemoryHooks;
    MemoryHooks.allocate = &Recorder::Allocate;
    MemoryHooks.free = &Recorder::Free;
    Recorder::calls = 0;
    Recorder::fail = false;
    Recorder::skew = 0;
    Recorder::lastFreed = nullptr;
  }
  void TearDown() override { MemoryHooks = saved_; }

 private:
  MemoryHookTable saved_{};
};

TEST_F(AlignedMemoryTest, BlocksAreAlignedAndFreeHandsBackTheHooksAddress) {
  // With 8-byte pointers the block starts at (p + 39) rounded down to 32. Skew 24 leaves exactly
  // the 8 bytes that the saved pointer needs, so the distance is 8; skew 28 leaves only 4, so the
  // block moves on to the next boundary, 36 bytes away.
  const struct {
    std::uintptr_t skew;
    std::ptrdiff_t distance;
  } cases[] = {{0, 32}, {4, 28}, {8, 24}, {16, 16}, {24, 8}, {28, 36}};
  for (const auto& c : cases) {
    for (auto* allocate : {&AlignedAlloc, &AlignedAllocPrefetch}) {
      Recorder::skew = c.skew;
      auto* block = static_cast<std::uint8_t*>(allocate(100));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
      EXPECT_EQ(block - static_cast<std::uint8_t*>(Recorder::handedOut), c.distance) << "skew " << c.skew;
      EXPECT_GE(Recorder::lastRequest, 100u + static_cast<std::size_t>(c.distance));
      block[99] = 1;  // the whole size is usable
      AlignedFree(block);
      EXPECT_EQ(Recorder::lastFreed, Recorder::handedOut);
    }
  }
}

TEST_F(AlignedMemoryTest, RefusedSizesNeverReachTheHook) {
  // With 40 bytes of bookkeeping the largest accepted size is the maximum minus 40, so the last
  // value here is the first one refused.
  for (const std::int32_t size :
       {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::max() - 39}) {
    EXPECT_EQ(AlignedAlloc(size), nullptr) << size;
  }
  EXPECT_EQ(Recorder::calls, 0);
  // The hook now fails on purpose: the largest accepted size gets as far as the hook, and its
  // request is recorded, without 2 GB being allocated.
  Recorder::fail = true;
  EXPECT_EQ(AlignedAlloc(std::numeric_limits<std::int32_t>::max() - 40), nullptr);
  EXPECT_EQ(Recorder::lastRequest, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
  EXPECT_EQ(AlignedAlloc(64), nullptr);
  AlignedFree(nullptr);
  EXPECT_EQ(Recorder::lastFreed, nullptr);
}

TEST(AlignedMemoryDefaults, WorkWithTheCLibrary) {
  void* block = AlignedAlloc(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
  AlignedFree(block);
}

}  // namespace
}  // namespace simd
