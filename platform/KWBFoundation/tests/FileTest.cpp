#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KWBFoundation/File.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace KWB {
namespace {

TEST(File, MoveRenamesButNeverReplacesAnExistingFile) {
  const std::string dir = kelvra::testkit::TempPath("move");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Day1.kvproj") << "old project";
  std::ofstream(dir + "/taken") << "keep me";
  const auto at = [&](const char* name) { return yulcore::ToUTF16(dir + "/" + name); };

  EXPECT_TRUE(File::Move(at("Day1.kvproj"), at("Day1.kvproj.bak")));
  EXPECT_EQ(kelvra::testkit::ReadFile(dir + "/Day1.kvproj.bak"), "old project");
  EXPECT_FALSE(std::filesystem::exists(dir + "/Day1.kvproj"));

  EXPECT_FALSE(File::Move(at("Day1.kvproj.bak"), at("taken")));
  EXPECT_EQ(kelvra::testkit::ReadFile(dir + "/taken"), "keep me");
  EXPECT_TRUE(std::filesystem::exists(dir + "/Day1.kvproj.bak"));

  EXPECT_FALSE(File::Move(at("missing"), at("elsewhere")));
  EXPECT_FALSE(File::Move(u"", at("elsewhere")));
}

}  // namespace
}  // namespace KWB
