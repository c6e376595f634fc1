// The zero fill and the bulk copy: exactly the given bytes at every
// alignment, with and without a cache size that makes large areas stream,
// and the cache-size table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/copy/FastCopy.h"
#include "simd/memory/CacheSize.h"
#include "simd/tests/CacheProbe.h"
#include "simd/tests/Levels.h"

namespace simd {
namespace {

using testing::CacheProbe;

// Any nonzero value would do for the fill; it must differ from 0 so that cleared bytes stand out.
constexpr std::uint8_t kCanary = 0xcd;
// Most lengths lie at or next to a power of two, up to both sides of 512 KiB (524288).
const std::int32_t kLengths[] = {1,   2,    3,    4,     7,      8,      15,     16,     17,
                                 31,  32,   63,   64,    65,     127,    128,    511,    512,
                                 513, 4095, 4097, 65537, 131073, 524287, 524288, 524289, 600001};

// Alignments of a length: all 16 for small areas, a spread for large ones.
std::vector<int> Offsets(std::int32_t len) {
  // The limit includes 524289, so only the length 600001 gets the short list. In the copy test
  // that means 36 pairs of offsets instead of 256.
  if (len <= 524289) return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return {0, 1, 4, 8, 12, 15};
}

TEST(ZeroBytesTest, ClearsExactlyTheGivenBytesAtEveryAlignment) {
  using Fill = void* (*)(void*, std::int32_t);
  // The plain and vector forms are called directly, and the public entry point must behave as they
  // do.
  const Fill forms[] = {&variants::ZeroBytesPlain, &variants::ZeroBytesVector, &ZeroBytes};
  // No cache size known, and one of 512 KiB, so that the largest areas stream.
  for (const std::uint32_t cache : {0u, 524288u}) {
    // Supplies the cache size for this pass and counts the requests for it, which the check at the
    // end of the pass relies on.
    CacheProbe probe(cache);
    for (const Fill fill : forms) {
      std::vector<std::uint8_t> memory(600001 + 64);
      for (const std::int32_t len : kLengths) {
        for (const int offset : Offsets(len)) {
          std::memset(memory.data(), kCanary, static_cast<std::size_t>(len) + 64);
          // Leaves 16 + offset guard bytes before the area and 48 - offset after it, at least 33,
          // all inside the len + 64 bytes just filled.
          std::uint8_t* p = memory.data() + 16 + offset;
          ASSERT_EQ(fill(p, len), p);
          for (std::size_t i = 0; i < static_cast<std::size_t>(len) + 64; ++i) {
            const bool inside = memory.data() + i >= p && memory.data() + i < p + len;
            ASSERT_EQ(memory[i], inside ? 0 : kCanary)
                << "len " << len << " offset " << offset << " byte " << i;
          }
        }
      }
      // A length of zero or less is not an error here: the pointer comes back and no byte is
      // written.
      for (const std::int32_t len : {0, -5}) {
        memory[0] = kCanary;
        EXPECT_EQ(fill(memory.data(), len), memory.data());
        EXPECT_EQ(memory[0], kCanary);
      }
    }
    // The vector fill asks for the cache size only above 512 KiB.
    EXPECT_GT(CacheProbe::calls(), 0);
  }
}

TEST(ZeroBytesTest, CopiesExactlyTheGivenBytesAtEveryAlignment) {
  using Copy = Status (*)(const void*, void*, std::int32_t);
  const Copy forms[] = {&CopyBytesSse2, &CopyBytesSse3};
  // The source needs only 32 spare bytes for its offset, while the target also carries guard bytes
  // on both sides.
  std::vector<std::uint8_t> source(600001 + 32), target(600001 + 64);
  std::mt19937 rng(3);
  for (auto& b : source) b = static_cast<std::uint8_t>(rng());
  // A cache of 1 MiB makes copies of 512 KiB and more stream at both levels.
  for (const std::uint32_t cache : {0u, 1048576u}) {
    CacheProbe probe(cache);
    for (std::size_t f = 0; f < 2; ++f) {
      // The SSE3 form is skipped on a processor without it, as its instructions could not run
      // there.
      if (f == 1 && !qd::CpuFeatures::sse3) continue;
      for (const std::int32_t len : kLengths) {
        for (const int from : Offsets(len)) {
          for (const int to : Offsets(len)) {
            std::memset(target.data(), kCanary, static_cast<std::size_t>(len) + 64);
            const std::uint8_t* s = source.data() + from;
            std::uint8_t* d = target.data() + 16 + to;
            ASSERT_EQ(forms[f](s, d, len), kStatusOk);
            // Form 0 is level 2 and form 1 is level 3, hence f + 2.
            const std::string where = "len " + std::to_string(len) + " from " + std::to_string(from) +
                                      " to " + std::to_string(to) + " level " + std::to_string(f + 2);
            ASSERT_EQ(std::memcmp(d, s, static_cast<std::size_t>(len)), 0) << where;
            // The bytes before the copy: 16 plus the offset.
            for (std::size_t i = 0; i < static_cast<std::size_t>(16 + to); ++i)
              ASSERT_EQ(target[i], kCanary) << where;
            // The bytes after the copy. 16 + to + len + (48 - to) is len + 64, so the check ends
            // exactly where the canary fill ended.
            for (std::size_t i = 0; i < 48 - static_cast<std::size_t>(to); ++i)
              ASSERT_EQ(d[len + static_cast<std::int64_t>(i)], kCanary) << where;
          }
        }
      }
    }
    EXPECT_GT(CacheProbe::calls(), 0);
  }
  for (const Copy copy : forms) {
    if (copy == &CopyBytesSse3 && !qd::CpuFeatures::sse3) continue;
    // The length is bad as well, so this pins that the null check comes before the size check. The
    // copy reports a length of 0 as an error, unlike the fill.
    EXPECT_EQ(copy(nullptr, target.data(), 0), kStatusNullPointer);
    EXPECT_EQ(copy(source.data(), nullptr, 8), kStatusNullPointer);
    EXPECT_EQ(copy(source.data(), target.data(), 0), kStatusBadSize);
    EXPECT_EQ(copy(source.data(), target.data(), -1), kStatusBadSize);
  }
}

// The order of the descriptors passed in does not decide: 0x43 alone with 0x22 gives 512 KiB, but
// with 0x4D behind it the answer is the 16 MiB of 0x4D. Unknown descriptors and an empty list give
// 0.
TEST(ZeroBytesTest, CacheSizeTableFindsTheFirstListedDescriptor) {
  const struct {
    std::vector<std::uint8_t> descriptors;
    std::uint32_t bytes;
  } cases[] = {
      {{0x4D}, 16u << 20},
      {{0x4C}, 12u << 20},
      {{0x4A}, 6u << 20},
      {{0x43, 0x22}, 512u << 10},
      {{0x43, 0x4D, 0x2C}, 16u << 20},
      {{0x01, 0x02, 0xFF}, 0},
      {{}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CacheSizeOf(c.descriptors.data(), static_cast<int>(c.descriptors.size())), c.bytes);
  EXPECT_EQ(CacheSizeTable[25].descriptor, 0);
}

}  // namespace
}  // namespace simd
