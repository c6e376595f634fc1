/*
 * Runs a table of names through PathUtils::RemoveIllegalFileNameCharacters, which edits the name
 * in place and returns whether it took anything out.
 */
#include <gtest/gtest.h>

#include "KWBFoundation/PathUtils.h"

namespace KWB {
namespace {

// The folder check has to follow the removal: ".:." first loses its colon and only then is "..",
// which is refused whole.
TEST(PathUtilsFileName, TakesOutWhatFileSystemsRefuse) {
  const struct {
    std::u16string in;
    std::u16string out;
    bool removed;
  } rows[] = {
      {u"Day 1 - Scene 4", u"Day 1 - Scene 4", false},
      {u"", u"", false},
      {u"Ta\u0308ge \u65e5\u672c \U0001F3AC", u"Ta\u0308ge \u65e5\u672c \U0001F3AC", false},
      {u"a/b\\c:d*e?f\"g<h>i|j", u"abcdefghij", true},
      {u"tab\there\nline\u007f\u0085", u"tabhereline", true},
      {std::u16string(u"nul\0x", 5), u"nulx", true},
      {u"v1.2.", u"v1.2.", false},
      {u".hidden", u".hidden", false},
      // Names that would mean a folder are refused whole.
      {u".", u"", true},
      {u"..", u"", true},
      {u".:.", u"", true},
  };
  for (const auto& row : rows) {
    // The call changes its argument, so each const row is copied first.
    std::u16string name = row.in;
    EXPECT_EQ(PathUtils::RemoveIllegalFileNameCharacters(name), row.removed) << name.size();
    EXPECT_TRUE(name == row.out) << row.in.size();
  }
}

}  // namespace
}  // namespace KWB
