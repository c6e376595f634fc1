// The block-read file under the AVI reader: requests across block
// boundaries, the zero-padded last block, the blocks kept between
// neighbouring reads, and a take that grows while it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WinCachedFile.h"
#include "testing/TempFiles.h"

namespace avireader {
namespace {

constexpr std::size_t kBlock = WinCachedFile::kBlockSize;

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      const char* mode = "wb") {
  const std::string path = kelvra::testkit::TempPath(name);
  std::FILE* f = std::fopen(path.c_str(), mode);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  return path;
}

TEST(WinCachedFile, SpansAcrossBlocksReadEachBlockOnce) {
  const auto bytes = Pattern(2 * kBlock + kBlock / 2);
  WinCachedFile file;
  file.Init(WriteFile("blocks.bin", bytes));
  ASSERT_EQ(file.Open(false), 0);
  EXPECT_EQ(file.FileSize(), bytes.size());
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::uint64_t readsAfter;  // disk reads in all after this request
  };
  const Case cases[] = {
      {kBlock - 10, 20, 2},      // ten bytes either side of a boundary: two blocks
      {100, 4000, 2},            // inside a kept block: no disk read
      {kBlock + 5, kBlock, 3},   // the second block's end and the (short) third
      {bytes.size() - 7, 7, 3},  // the file's last bytes
      {0, bytes.size(), 3},      // the whole file from kept blocks
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> got(c.size);
    ASSERT_FALSE(file.ReadSpan(got.data(), c.offset, c.size)) << c.offset;
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + c.offset, c.size)) << c.offset;
    EXPECT_EQ(file.BlockReads(), c.readsAfter) << c.offset;
  }
  // Past the end there is nothing to read, even inside the last block.
  std::vector<std::uint8_t> past(16);
  EXPECT_TRUE(file.ReadSpan(past.data(), bytes.size() - 8, 16));
  EXPECT_TRUE(file.ReadSpan(past.data(), 3 * kBlock + 1, 1));
}

TEST(WinCachedFile, LastBlockIsWholeAndZeroPadded) {
  const auto bytes = Pattern(kBlock + 3000);
  WinCachedFile file;
  file.Init(WriteFile("short-last.bin", bytes));
  ASSERT_EQ(file.Open(false), 0);
  std::shared_ptr<const WinCachedFile::Block> block;
  std::uint64_t at = 0;
  ASSERT_EQ(file.ReadBlock(kBlock + 2999, &block, &at), 0);
  EXPECT_EQ(at, 2999u);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, kBlock);
  EXPECT_EQ(block->valid, 3000u);
  EXPECT_EQ(0, std::memcmp(block->data, bytes.data() + kBlock, 3000));
  EXPECT_TRUE(std::all_of(block->data + 3000, block->data + kBlock, [](std::uint8_t b) { return b == 0; }));
}

TEST(WinCachedFile, OpenTwiceAndReadsWhenClosedAreRefused) {
  WinCachedFile file;
  file.Init(WriteFile("twice.bin", Pattern(100)));
  std::shared_ptr<const WinCachedFile::Block> block;
  std::uint64_t at = 0;
  EXPECT_EQ(file.ReadBlock(0, &block, &at), WinCachedFile::kNotOpen);
  ASSERT_EQ(file.Open(false), 0);
  const int handle = file.GetPlainHandle();
  EXPECT_EQ(file.Open(false), WinCachedFile::kNotOpen);
  EXPECT_EQ(file.GetPlainHandle(), handle);
  file.Close();
  EXPECT_EQ(file.GetPlainHandle(), -1);
  EXPECT_EQ(file.ReadBlock(0, &block, &at), WinCachedFile::kNotOpen);

  WinCachedFile missing;
  missing.Init(kelvra::testkit::TempPath("no-such-file.bin"));
  EXPECT_EQ(missing.Open(false), ENOENT);
}

TEST(WinCachedFile, AGrowingTakeIsReadAgainPastWhatItsBlockHeld) {
  const auto first = Pattern(5000, 7), more = Pattern(4000, 9);
  const std::string path = WriteFile("growing.bin", first);
  WinCachedFile file;
  file.Init(path);
  ASSERT_EQ(file.Open(false), 0);
  std::vector<std::uint8_t> got(100);
  ASSERT_FALSE(file.ReadSpan(got.data(), 4900, 100));
  WriteFile("growing.bin", more, "ab");
  ASSERT_FALSE(file.ReadSpan(got.data(), 6000, 100));
  EXPECT_EQ(0, std::memcmp(got.data(), more.data() + 1000, 100));
  EXPECT_EQ(file.BlockReads(), 2u);
}

}  // namespace
}  // namespace avireader
