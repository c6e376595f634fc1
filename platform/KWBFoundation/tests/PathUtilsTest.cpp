/*
 * Covers the path helpers of PathUtils: some work on the text alone, while others ask the disk
 * whether a file exists, may be written or already has a name. The tests that need real files
 * create them under a temporary path first. Both slash and backslash count as separators
 * throughout, and the normalising test also depends on the current folder of the process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "KWBFoundation/PathUtils.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace KWB {
namespace {

TEST(PathUtils, TrailingSlashOnlyWhenMissingAndExistence) {
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"/res"), u"/res/");
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"/res/"), u"/res/");
  // A backslash at the end already counts as a trailing slash, so no second separator is added.
  EXPECT_EQ(PathUtils::AddTrailingSlash(u"C:\\res\\"), u"C:\\res\\");
  EXPECT_EQ(PathUtils::AddTrailingSlash(u""), u"/");
  EXPECT_TRUE(PathUtils::ExistsOnDisk(u"/tmp"));
  EXPECT_FALSE(PathUtils::ExistsOnDisk(u"/tmp/no such file \u00e9"));
  EXPECT_FALSE(PathUtils::ExistsOnDisk(u""));
}

TEST(PathUtils, ReadOnlyFollowsTheOwnersWriteBit) {
  const std::string file = kelvra::testkit::TempPath("ro.avi");
  std::ofstream(file) << "x";
  // Copies byte by byte into UTF-16, which gives the right path only while the temporary path is
  // ASCII.
  const std::u16string path(file.begin(), file.end());
  EXPECT_FALSE(PathUtils::IsReadOnly(path));
  ::chmod(file.c_str(), 0444);
  // Mode 0444 has no write bit. An access check made as root would still allow writing, so under
  // root this holds only if the answer comes from the mode itself.
  EXPECT_TRUE(PathUtils::IsReadOnly(path));
  EXPECT_FALSE(PathUtils::IsReadOnly(path + u"-missing"));
  EXPECT_FALSE(PathUtils::IsReadOnly(u""));
}

TEST(PathUtils, ExtensionPartOfTheLastComponent) {
  EXPECT_EQ(PathUtils::GetExtensionPart(u"/a/take1.final.MOV"), u".MOV");
  // The search for a dot stops at the last separator of either kind; otherwise the folder x.d
  // would yield ".d\README".
  EXPECT_EQ(PathUtils::GetExtensionPart(u"C:\\x.d\\README"), u"");
  EXPECT_EQ(PathUtils::GetExtensionPart(u"/x.d/README"), u"");
  EXPECT_EQ(PathUtils::GetExtensionPart(u"clip."), u".");
}

TEST(PathUtils, UniqueFilenameNumbersTheBaseNameInTheSameFolder) {
  const std::string dir = kelvra::testkit::TempPath("unique");
  ::mkdir(dir.c_str(), 0755);
  const std::u16string folder(dir.begin(), dir.end());
  const std::u16string still = folder + u"/Day 1.jpg";
  EXPECT_EQ(PathUtils::MakeUniqueFilename(still), still);
  std::ofstream(dir + "/Day 1.jpg") << "x";
  EXPECT_EQ(PathUtils::MakeUniqueFilename(still), folder + u"/Day 1 (2).jpg");
  std::ofstream(dir + "/Day 1 (2).jpg") << "x";
  std::ofstream(dir + "/Day 1 (4).jpg") << "x";
  // Numbering starts at 2 and takes the first free number: 2 is in use, 3 is free, and the
  // existing 4 does not push the result to 5.
  EXPECT_EQ(PathUtils::MakeUniqueFilename(still), folder + u"/Day 1 (3).jpg");
  // No extension, and a dot only in the folder's name.
  ::mkdir((dir + "/v1.d").c_str(), 0755);
  std::ofstream(dir + "/v1.d/notes") << "x";
  // The number goes at the end because the name itself has no dot; cutting at the folder's dot
  // would give "v1 (2).d/notes".
  EXPECT_EQ(PathUtils::MakeUniqueFilename(folder + u"/v1.d/notes"), folder + u"/v1.d/notes (2)");
}

}  // namespace
}  // namespace KWB

namespace KWB {
namespace {

TEST(PathUtils, NormalizedPathsAreOneSpellingOfAFile) {
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof(here)), nullptr);
  const std::u16string cwd = yulcore::ToUTF16(here);
  const struct {
    std::u16string path;
    std::u16string normalized;
  } cases[] = {
      {u"/media/card/CLIP/0001.MXF", u"/media/card/CLIP/0001.MXF"},
      {u"/media//card/./CLIP/../CLIP/0001.MXF", u"/media/card/CLIP/0001.MXF"},
      {u"\\media\\card\\Clip 1.avi", u"/media/card/Clip 1.avi"},
      {u"/media/card/", u"/media/card"},
      {u"/../..", u"/"},
      {u"/", u"/"},
      {u"take.avi", cwd + u"/take.avi"},
      {u"./takes/../take.avi", cwd + u"/take.avi"},
      {u"/m\u00e9dia/\u6f22.mov", u"/m\u00e9dia/\u6f22.mov"},
      {u"", u""},
  };
  // Relative paths are joined to the current folder, ".." at the root stays at the root, and an
  // empty path stays empty instead of becoming the current folder. Feeding each result back in
  // shows that it is already in its final form, so normalised paths can be compared as text.
  for (const auto& c : cases) {
    SCOPED_TRACE(yulcore::ToUTF8(c.path));
    EXPECT_EQ(PathUtils::ToNormalizedPath(c.path), c.normalized);
    EXPECT_EQ(PathUtils::ToNormalizedPath(c.normalized), c.normalized) << "normalising twice changes nothing";
  }
  EXPECT_EQ(PathUtils::GetDisplayStringFromPath(u"\\\\?\\D:\\Shoot\\take.avi"), u"D:/Shoot/take.avi");
  EXPECT_EQ(PathUtils::GetDisplayStringFromPath(u"/media/take.avi"), u"/media/take.avi");
}

}  // namespace
}  // namespace KWB
