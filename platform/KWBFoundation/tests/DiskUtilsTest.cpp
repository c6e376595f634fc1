#include <gtest/gtest.h>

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
  bool ok = false;
  std::uint64_t free =
      KWB::DiskUtils::GetFreeSpaceFromPath(std::u16string(folder.begin(), folder.end()), &ok);
  EXPECT_TRUE(ok);
  EXPECT_GT(free, 0u);
  EXPECT_LT(free, std::uint64_t{1} << 60);
  // A folder that does not exist is no full disk.
  EXPECT_EQ(KWB::DiskUtils::GetFreeSpaceFromPath(u"/no/such/folder", &ok), UINT64_MAX);
  EXPECT_FALSE(ok);
  KWB::DiskUtils::SetFreeSpaceOverride([](const std::u16string& path) -> std::optional<std::uint64_t> {
    if (path == u"/media/card") return std::uint64_t{3000} << 20;
    return std::nullopt;
  });
  EXPECT_EQ(KWB::DiskUtils::GetFreeSpaceFromPath(u"/media/card", &ok), std::uint64_t{3000} << 20);
  EXPECT_TRUE(ok);
  // Other paths still ask the volume (whose free space moves as other tests write).
  EXPECT_GT(KWB::DiskUtils::GetFreeSpaceFromPath(std::u16string(folder.begin(), folder.end()), &ok), 0u);
  EXPECT_TRUE(ok);
  KWB::DiskUtils::SetFreeSpaceOverride(nullptr);
}
