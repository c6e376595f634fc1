#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include "KWBFoundation/DiskUtils.h"

TEST(DiskUtils, AnswersTheVolumeLimitOrFailure) {
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::string folder = tmp != nullptr ? tmp : "/tmp";
  // Every volume the program records to holds at least a FAT-sized file.
  EXPECT_GE(KWB::DiskUtils::GetMaxFileSize(folder.c_str()), int64_t{0x7FFFFFFF});
  EXPECT_LT(KWB::DiskUtils::GetMaxFileSize((folder + "/no/such/folder").c_str()), 0);
  EXPECT_LT(KWB::DiskUtils::GetMaxFileSize(""), 0);
  EXPECT_LT(KWB::DiskUtils::GetMaxFileSize(nullptr), 0);
}

TEST(DiskUtils, FreeSpaceOfAVolumeOrOfTheStandIn) {
  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  const std::string folder = tmp != nullptr ? tmp : "/tmp";
  // The volume's free space moves as the tests beside this one write, and
  // may be none at all: it is an amount of the volume's size.
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(folder.c_str(), &fs), 0);
  const std::uint64_t size = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
  bool ok = false;
  std::uint64_t free =
      KWB::DiskUtils::GetFreeSpaceFromPath(std::u16string(folder.begin(), folder.end()), &ok);
  EXPECT_TRUE(ok);
  EXPECT_LE(free, size);
  // A folder that does not exist is no full disk.
  EXPECT_EQ(KWB::DiskUtils::GetFreeSpaceFromPath(u"/no/such/folder", &ok), UINT64_MAX);
  EXPECT_FALSE(ok);
  KWB::DiskUtils::SetFreeSpaceOverride([](const std::u16string& path) -> std::optional<std::uint64_t> {
    if (path == u"/media/card") return std::uint64_t{3000} << 20;
    return std::nullopt;
  });
  EXPECT_EQ(KWB::DiskUtils::GetFreeSpaceFromPath(u"/media/card", &ok), std::uint64_t{3000} << 20);
  EXPECT_TRUE(ok);
  // Other paths still ask the volume.
  EXPECT_LE(KWB::DiskUtils::GetFreeSpaceFromPath(std::u16string(folder.begin(), folder.end()), &ok), size);
  EXPECT_TRUE(ok);
  KWB::DiskUtils::SetFreeSpaceOverride(nullptr);
}

TEST(DiskUtils, DiskSpaceTextsInStepsOf1024) {
  const struct {
    std::uint64_t bytes;
    const char16_t* text;
  } cases[] = {
      {0, u"0 bytes"},
      {1, u"1 byte"},
      {1023, u"1023 bytes"},
      {1024, u"1.00 KB"},
      {1536, u"1.50 KB"},
      {1024 * 1024 - 1, u"1.00 MB"},
      {13 * 1024 * 1024 / 10, u"1.30 MB"},
      {std::uint64_t{1} << 30, u"1.00 GB"},
      {(std::uint64_t{1} << 40) * 3 / 2, u"1.50 TB"},
      {UINT64_MAX, u"16.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(KWB::DiskUtils::MakeDiskSpaceString(c.bytes), c.text) << c.bytes;
}
