#include <gtest/gtest.h>

#include "KWBFoundation/PathUtils.h"

namespace KWB {
namespace {

TEST(PathUtils, TrailingSlashOnlyWhenMissingAndExistence) {
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"/res"), u"/res/");
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"/res/"), u"/res/");
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"C:\\res\\"), u"C:\\res\\");
  EXPECT_EQ(PathUtils::AddTrailingSlash(u""), u"/");
  EXPECT_TRUE(PathUtils::ExistsOnDisk(u"/tmp"));
  EXPECT_FALSE(PathUtils::ExistsOnDisk(u"/tmp/no such file \u00e9"));
  EXPECT_FALSE(PathUtils::ExistsOnDisk(u""));
}

}  // namespace
}  // namespace KWB
