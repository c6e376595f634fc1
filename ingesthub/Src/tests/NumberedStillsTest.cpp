/*
 * Tests the numbered-still helpers: recognising and stepping a trailing number, padding a
 * generated name, and counting the frames that follow on disk. Tables of literal cases drive each
 * test, and a failing row usually reports its path or file name. The first two tests work on path
 * text alone, while the last one needs real files and writes them into a temporary folder first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NumberedStills.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

std::u16string U(const std::string& text) { return yulcore::ToUTF16(text); }

TEST(NumberedStills, RecognisesAndStepsTheNumberAtTheEndOfTheName) {
  struct Case {
    const char16_t* path;
    std::int32_t step;
    bool incremental;
    bool stepped;
    const char16_t* out;
  };
  // The digits keep their width where they can and grow where they must: 009 plus 1 gives 010, 99
  // plus 1 gives 100. A name without a number is not incremental but can still be stepped, so
  // frame becomes frame1.
  const Case cases[] = {
      {u"/shots/take009.png", 1, true, true, u"/shots/take010.png"},
      {u"/shots/take99.png", 1, true, true, u"/shots/take100.png"},
      {u"/shots/frame.png", 1, false, true, u"/shots/frame1.png"},
      {u"/a/img0007.jpg", 5, true, true, u"/a/img0012.jpg"},
      {u"/a/img0007.jpg", 0, true, false, u"/a/img0007.jpg"},
      {u"/a/b12.png", 1, true, true, u"/a/b13.png"},
      // The digit belongs to a folder.
      {u"/a1/b.png", 1, false, true, u"/a1/b1.png"},
      // All digits after the first character: nothing to keep before them.
      {u"9123.jpg", 1, true, false, u""},
      {u"7.jpg", 1, true, false, u""},
      // The last number a name may carry; one more ends the sequence.
      {u"/s/img2147483646.png", 1, true, true, u"/s/img2147483647.png"},
      {u"/s/img2147483647.png", 1, true, false, u""},
      {u"/s/img2147483640.png", 2147483647, true, false, u""},
      {u"/s/img99999999999999999999.png", 1, true, false, u""},
      {u"/s/img0003.png", -3, true, true, u"/s/img0000.png"},
      {u"/s/img0003.png", -5, true, false, u""},
  };
  for (const Case& c : cases) {
    const std::string name = yulcore::ToUTF8(c.path) + " by " + std::to_string(c.step);
    EXPECT_EQ(QV::NumberedStills::IsIncrementalFilePath(c.path), c.incremental) << name;
    // A non-empty start value shows that a refused step clears the output. Step 0 also answers
    // false, yet hands the path back unchanged.
    std::u16string out = u"before";
    EXPECT_EQ(QV::NumberedStills::IncrementFilePath(c.path, out, c.step), c.stepped) << name;
    EXPECT_EQ(out, c.out) << name;
  }
}

TEST(NumberedStills, GeneratesNamesPaddedToTheHighestNumber) {
  struct Case {
    std::int32_t number;
    std::int32_t highest;
    const char16_t* out;
  };
  // The highest number sets the minimum width: 120 has three digits, so 7 becomes 007. It never
  // shortens a number, so 1234 stays whole beside 99.
  const Case cases[] = {{7, 120, u"/a/shot007.png"},
                        {7, 0, u"/a/shot7.png"},
                        {1234, 99, u"/a/shot1234.png"},
                        {2147483647, 2147483647, u"/a/shot2147483647.png"}};
  for (const Case& c : cases) {
    std::u16string out;
    QV::NumberedStills::GenerateNumberedFileName(u"/a/shot.png", c.number, c.highest, out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(NumberedStills, CountsTheFramesThatFollowOnDisk) {
  const std::filesystem::path folder = kelvra::testkit::TempDir();
  for (const char* name :
       {"frame.png", "f001.png", "f002.png", "f004.png", "big2147483646.png", "big2147483647.png"}) {
    ASSERT_TRUE(kelvra::testkit::WriteFile((folder / name).string(), "x"));
  }
  struct Case {
    const char* name;
    std::int32_t count;
  };
  // Counting starts with the named file and stops at the first gap: f001 finds f002 but no f003,
  // which gives 2. A file without a number counts as itself, and the run from 2147483646 ends at
  // the largest 32-bit value.
  const Case cases[] = {{"missing001.png", 0}, {"frame.png", 1}, {"f001.png", 2},
                        {"f004.png", 1},       {"f002.png", 1},  {"big2147483646.png", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(QV::NumberedStills::CountNumberedStillsFrames(U((folder / c.name).string())), c.count)
        << c.name;
  }
}

}  // namespace
