// The process-wide pool of open decompressors: the least recently used one
// is closed past the limit, one that a thread is decompressing with is left
// alone, and a closed one opens again when used.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Decompressor.h"
#include "DecompressorPool.h"
#include "VfWFileReader.h"

namespace avireader {
namespace {

std::vector<std::uint8_t> MjpegFormat() {
  vfw::BITMAPINFOHEADER h;
  h.biWidth = 16;
  h.biHeight = 16;
  h.biBitCount = 24;
  h.biCompression = Code("MJPG");
  std::vector<std::uint8_t> format(sizeof(h));
  std::memcpy(format.data(), &h, sizeof(h));
  return format;
}

TEST(DecompressorPool, FindsByCodeAndRefusesWhatNothingDecodes) {
  auto mjpeg = Decompressor::Create(MjpegFormat());
  ASSERT_NE(mjpeg, nullptr);
  EXPECT_TRUE(mjpeg->AcceptsRGB32());
  EXPECT_FALSE(mjpeg->IsOpen());  // opened only when used
  EXPECT_EQ(vfw::OpenDecompressorCount(), 0);

  auto unknown = MjpegFormat();
  const std::uint32_t zzzz = Code("ZZZZ");
  std::memcpy(unknown.data() + 16, &zzzz, 4);
  EXPECT_EQ(Decompressor::Create(unknown), nullptr);
  auto uncompressed = MjpegFormat();
  std::memset(uncompressed.data() + 16, 0, 4);
  EXPECT_EQ(Decompressor::Create(uncompressed), nullptr);
}

TEST(DecompressorPool, KeepsAtMostSixtyNineOpenClosingTheLeastRecentlyUsed) {
  std::vector<std::unique_ptr<Decompressor>> all;
  for (int i = 0; i < 70; ++i) {
    all.push_back(Decompressor::Create(MjpegFormat()));
    ASSERT_NE(all.back(), nullptr);
  }
  for (int i = 0; i < 69; ++i) ASSERT_TRUE(all[i]->EnsureOpen());
  // Using the first again makes the second the oldest.
  ASSERT_TRUE(all[0]->EnsureOpen());
  ASSERT_TRUE(all[69]->EnsureOpen());
  EXPECT_EQ(DecompressorPool::Instance().Size(), 69u);
  EXPECT_EQ(vfw::OpenDecompressorCount(), 69);
  EXPECT_TRUE(all[0]->IsOpen());
  EXPECT_FALSE(all[1]->IsOpen());
  // A closed one opens again when used, closing the next oldest.
  ASSERT_TRUE(all[1]->EnsureOpen());
  EXPECT_FALSE(all[2]->IsOpen());
  EXPECT_EQ(vfw::OpenDecompressorCount(), 69);
  all.clear();
  EXPECT_EQ(DecompressorPool::Instance().Size(), 0u);
  EXPECT_EQ(vfw::OpenDecompressorCount(), 0);
}

TEST(DecompressorPool, CloseOldestPassesOverOneInUse) {
  auto busy = Decompressor::Create(MjpegFormat());
  auto idle = Decompressor::Create(MjpegFormat());
  ASSERT_TRUE(busy->EnsureOpen());
  ASSERT_TRUE(idle->EnsureOpen());  // busy is now the oldest
  bool closed = false;
  {
    // This thread decompresses with `busy`; another asks the pool for room.
    auto hold = busy->HoldForTesting();
    std::thread([&] { closed = DecompressorPool::Instance().CloseOldest(); }).join();
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(busy->IsOpen());
  EXPECT_FALSE(idle->IsOpen());
  EXPECT_EQ(DecompressorPool::Instance().Size(), 1u);
  // With nothing but the busy one left, nothing is closed.
  {
    auto hold = busy->HoldForTesting();
    std::thread([&] { closed = DecompressorPool::Instance().CloseOldest(); }).join();
  }
  EXPECT_FALSE(closed);
  EXPECT_TRUE(busy->IsOpen());
}

}  // namespace
}  // namespace avireader
