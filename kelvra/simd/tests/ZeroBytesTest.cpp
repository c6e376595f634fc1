// The zero fill: exactly the given bytes at any address, in both forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using Fill = void* (*)(void*, std::int32_t);

TEST(ZeroBytesTest, ClearsExactlyTheGivenBytesAtAnyAddress) {
  const Fill forms[] = {&variants::ZeroBytesPlain, &variants::ZeroBytesVector, &ZeroBytes};
  for (const Fill fill : forms) {
    for (const std::int32_t len : {0, -5, 1, 2, 3, 7, 8, 15, 16, 17, 31, 63, 64, 65, 1000, 524289}) {
      for (int offset = 0; offset < 16; ++offset) {
        if (len > 100000 && offset % 5 != 0) continue;
        std::vector<std::uint8_t> memory(static_cast<std::size_t>(std::max(len, 0)) + 64, 0xcd);
        std::uint8_t* p = memory.data() + 16 + offset;
        ASSERT_EQ(fill(p, len), p);
        for (std::size_t i = 0; i < memory.size(); ++i) {
          const bool inside = memory.data() + i >= p && memory.data() + i < p + std::max(len, 0);
          ASSERT_EQ(memory[i], inside ? 0 : 0xcd) << "len " << len << " offset " << offset << " byte " << i;
        }
      }
    }
  }
}

TEST(ZeroBytesTest, LargeFillAboveTheLargestCache) {
  const std::uint32_t cache = variants::LargestCacheBytes();
  const std::int32_t len = static_cast<std::int32_t>(cache ? cache + 4096 + 3 : (1 << 22) + 3);
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(len) + 32, 0xcd);
  variants::ZeroBytesVector(memory.data() + 5, len);
  EXPECT_EQ(memory[4], 0xcd);
  EXPECT_EQ(memory[static_cast<std::size_t>(len) + 5], 0xcd);
  for (std::int32_t i = 0; i < len; ++i) ASSERT_EQ(memory[static_cast<std::size_t>(i) + 5], 0) << i;
}

}  // namespace
}  // namespace simd
