/*
 * Checks the text form and uniqueness of generated GUIDs, and how a file's modification time and
 * absence are reported, using a real temporary file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fstream>
#include <set>

#include "testing/TempFiles.h"
#include "yulcore/Guid.h"
#include "yulcore/filesupport/File.h"

namespace {

TEST(Guid, UniqueVersion4TextForms) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string text = yulcore::utility::Guid::CreateUnique().AsString();
    // 38 is 32 hex digits, 4 hyphens and 2 braces. The version digit opens the third group: brace,
    // 8 digits, hyphen, 4 digits, hyphen, then index 15.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[0], u'{');
    EXPECT_EQ(text[15], u'4') << "version 4";
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(FileSupport, ModifiedTimeOfAFileAndErrors) {
  const std::string path = kelvra::testkit::TempPath("clip.avi");
  std::ofstream(path) << "x";
  // utimes takes the access time first; only the second entry, with its 250000 microseconds, shows
  // up in Modified, in UTC.
  struct timeval times[2] = {{1700000000, 0}, {1700000000, 250000}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  // A stored path with "\" separators names the same file.
  std::string stored = path;
  for (char& c : stored)
    if (c == '/') c = '\\';
  const yulcore::filesupport::File file(yulcore::ToUTF16(stored));
  ASSERT_TRUE(file.Exists());
  EXPECT_EQ(boost::posix_time::to_iso_string(file.Modified()), "20231114T221320.250000");
  const yulcore::filesupport::File missing(yulcore::ToUTF16(path + ".gone"));
  EXPECT_FALSE(missing.Exists());
  EXPECT_THROW(missing.Modified(), yulcore::filesupport::file_exception);
}

}  // namespace
