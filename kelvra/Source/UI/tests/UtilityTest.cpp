/*
 * Pins down the edge cases of small helpers that copy text into fixed buffers, change or remove
 * file extensions and build rectangles. Most cases are table rows, and where a helper writes into
 * its argument, each row gets a fresh buffer or copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/UI/Utility.h"

namespace kelvra::utility {
namespace {

TEST(Utility, CopyStringToBufferKeepsRoomForTheZero) {
  struct Row {
    const char* what;
    std::u16string text;
    // Counts the terminating zero, so a capacity of 8 holds at most 7 units of text.
    std::size_t capacity;
    std::u16string expected;
  };
  const std::u16string long1023(1023, u'a');
  const Row rows[] = {
      {"capacity 1 leaves an empty text", u"abc", 1, u""},
      {"an empty text", u"", 8, u""},
      {"a text that fits", u"abc", 8, u"abc"},
      {"1,023 units fit a path buffer", long1023, kPathBufferUnits, long1023},
      {"1,024 units are cut to 1,023", long1023 + u"b", kPathBufferUnits, long1023},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The extra unit past the capacity is a guard. With capacity 1 the zero goes to index 0, and
    // the '#' at index 1 must survive.
    std::vector<char16_t> buffer(row.capacity + 1, u'#');
    CopyStringToBuffer(row.text, buffer.data(), row.capacity);
    EXPECT_EQ(std::u16string(buffer.data()), row.expected);
    EXPECT_EQ(buffer[row.capacity], u'#') << "nothing written past the capacity";
  }
  // The 1,026 units are cut to the same 1,023 that a path buffer holds.
  EXPECT_EQ(ToStdWString(long1023 + u"bcd"), long1023);
}

TEST(Utility, FileExtensionsAreTheTextFromTheLastDotAfterTheLastSeparator) {
  struct Row {
    const char* what;
    std::u16string path;
    std::u16string extension;
    bool changed;
    std::u16string result;
  };
  // A dot counts only after the last '/' or '\'. /my.clips/a therefore has no extension and gains
  // .avi, instead of being cut at ".clips".
  const Row rows[] = {
      {"the same extension", u"/clips/a.avi", u".avi", false, u"/clips/a.avi"},
      {"another extension", u"/clips/a.mov", u".avi", true, u"/clips/a.avi"},
      {"no extension", u"/clips/a", u".avi", true, u"/clips/a.avi"},
      {"a dot in a folder name", u"/my.clips/a", u".avi", true, u"/my.clips/a.avi"},
      {"a dot in a stored folder name", u"C:\\my.clips\\a", u".avi", true, u"C:\\my.clips\\a.avi"},
      {"only the last extension", u"/c/a.tar.gz", u".zip", true, u"/c/a.tar.zip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string path = row.path;
    EXPECT_EQ(SetFileExtension(path, row.extension), row.changed);
    EXPECT_EQ(path, row.result);
  }
  struct Removal {
    std::u16string path, extension, result;
  };
  // Only an exact match at the very end is removed: .kvproj stays in a.kvproj.bak, and an empty
  // extension removes nothing.
  const Removal removals[] = {
      {u"/c/a.kvproj", u".kvproj", u"/c/a"}, {u"/c/a.kvproj", u".avi", u"/c/a.kvproj"},
      {u"/c/a.kvproj", u"", u"/c/a.kvproj"}, {u"/c/a.kvproj.bak", u".kvproj", u"/c/a.kvproj.bak"},
      {u"/c/a", u".kvproj", u"/c/a"},
  };
  for (const Removal& r : removals) EXPECT_EQ(RemoveFileExtension(r.path, r.extension), r.result);
}

TEST(Utility, RectFromOriginSizeAddsTheSizeToTheOrigin) {
  // The last two members are the far edges, not a size: 10 + 30 = 40 and 20 + 40 = 60. The
  // static_assert also keeps the function usable at compile time.
  static_assert(RectFromOriginSize(10, 20, 30, 40) == qd::math::Rect{10, 20, 40, 60});
  EXPECT_EQ(RectFromOriginSize(-5.5f, 2, 0, 0), (qd::math::Rect{-5.5f, 2, -5.5f, 2}));
  EXPECT_EQ(MakeUTF16String(nullptr), u"");
}

}  // namespace
}  // namespace kelvra::utility
