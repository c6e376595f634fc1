// The block-read file under the AVI reader: requests across block
// boundaries, the zero-padded last block, the blocks kept between
// neighbouring reads, a take that grows while it is read, bytes the page
// cache holds read from there, and whole blocks kept in the host's cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostFrameCache.h"
#include "Sprigwell/SprigwellSupport.h"
#include "WinCachedFile.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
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

// Leaves none of the file in the page cache, so that its blocks come from
// the disk.
void DropFromPageCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      const char* mode = "wb") {
  const std::string path = kelvra::testkit::TempPath(name);
  std::FILE* f = std::fopen(path.c_str(), mode);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  DropFromPageCache(path);
  return path;
}

// Reads `path` whole through the page cache.
void ReadThroughPageCache(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<char> sink(1 << 16);
  while (std::fread(sink.data(), 1, sink.size(), f) > 0) {
  }
  std::fclose(f);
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

// Bytes the page cache holds are read from there, straight into the
// caller's buffer; what it lacks comes in blocks, unbuffered where the file
// system allows.
TEST(WinCachedFile, BytesThePageCacheHoldsAreReadFromThere) {
  const auto bytes = Pattern(2 * kBlock, 3);
  const std::string path = WriteFile("page-cache.bin", bytes);
  WinCachedFile file;
  file.Init(path);
  ASSERT_EQ(file.Open(false), 0);
  if (!file.Unbuffered()) GTEST_SKIP() << "the file system takes no unbuffered reads";
  std::vector<std::uint8_t> got(5000);
  ASSERT_FALSE(file.ReadSpan(got.data(), 1000, got.size()));
  EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 1000, got.size()));
  EXPECT_EQ(file.BlockReads(), 1u);
  EXPECT_EQ(file.UnbufferedReads(), 1u);
  // The second block, once the page cache holds it, costs no block read.
  ReadThroughPageCache(path);
  ASSERT_FALSE(file.ReadSpan(got.data(), kBlock + 10, got.size()));
  EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + kBlock + 10, got.size()));
  EXPECT_EQ(file.BlockReads(), 1u);
  // A whole block the page cache holds is read from there, not unbuffered.
  std::shared_ptr<const WinCachedFile::Block> block;
  std::uint64_t at = 0;
  ASSERT_EQ(file.ReadBlock(kBlock, &block, &at), 0);
  EXPECT_EQ(0, std::memcmp(block->data, bytes.data() + kBlock, kBlock));
  EXPECT_EQ(file.BlockReads(), 2u);
  EXPECT_EQ(file.UnbufferedReads(), 1u);
}

// Whole blocks go into the host's raw-page cache under the instance's id,
// where another reader of the file finds them; the short last block, and
// another instance's, are read from the file.
TEST(WinCachedFile, WholeBlocksAreKeptInTheHostsCache) {
  QV::SprigwellSupport::Initialize();
  ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
  using HostPages = ImporterFrame::testing::HostFrameCache;
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
  WinCachedFile::HostCache host;
  host.cache = &HostPages::Table();
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion,
                                reinterpret_cast<const void**>(&host.creator)),
            0);
  ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&host.pix)),
            0);
  ASSERT_EQ(
      basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&host.pix2)),
      0);
  host.instanceId = 5;
  HostPages::Clear();
  const auto bytes = Pattern(2 * kBlock + 3000, 5);
  const std::string path = WriteFile("host-blocks.bin", bytes);
  const struct {
    std::int32_t instance;
    std::uint64_t blockReads;
  } readers[] = {{5, 3}, {5, 1}, {6, 3}};
  for (const auto& r : readers) {
    SCOPED_TRACE(r.instance);
    DropFromPageCache(path);
    host.instanceId = r.instance;
    WinCachedFile file;
    file.Init(path, host);
    ASSERT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> got(bytes.size());
    // Ten bytes either side of each boundary, then the whole file.
    ASSERT_FALSE(file.ReadSpan(got.data(), kBlock - 10, 20));
    ASSERT_FALSE(file.ReadSpan(got.data(), 2 * kBlock - 10, 20));
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 2 * kBlock - 10, 20));
    ASSERT_FALSE(file.ReadSpan(got.data(), 0, got.size()));
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(file.BlockReads(), r.blockReads);
  }
  for (std::int32_t instance : {5, 6}) {
    EXPECT_EQ(HostPages::PageAdds({instance, 0}), 1) << instance;
    EXPECT_EQ(HostPages::PageAdds({instance, 1}), 1) << instance;
    EXPECT_EQ(HostPages::PageAdds({instance, 2}), 0) << instance;
  }
  HostPages::Clear();
  QV::SprigwellSupport::Shutdown();
}

}  // namespace
}  // namespace avireader
