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
