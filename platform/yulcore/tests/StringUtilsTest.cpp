// Case folding, upper case and numbers as text.
#include <gtest/gtest.h>

#include <clocale>

#include "yulcore/StringUtils.h"

namespace yulcore::utility {
namespace {

// Folding and upper case may lengthen a text: the sharp s turns into two letters, so "Straße"
// grows from 6 units to 7. A character outside the 16-bit range, stored as a surrogate pair,
// passes through whole.
TEST(StringUtils, CaseFoldingAndUpperCaseFollowUnicode) {
  const struct {
    std::u16string text;
    std::u16string folded;
    std::u16string upper;
  } cases[] = {
      {u"Clip.MOV", u"clip.mov", u"CLIP.MOV"},
      {u"Stra\u00dfe", u"strasse", u"STRASSE"},
      {u"\u00c9t\u00e9 \u03a3\u03bf\u03c6\u03af\u03b1", u"\u00e9t\u00e9 \u03c3\u03bf\u03c6\u03af\u03b1",
       u"\u00c9T\u00c9 \u03a3\u039f\u03a6\u038a\u0391"},
      {u"\U0001F3AC take", u"\U0001F3AC take", u"\U0001F3AC TAKE"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldCase(c.text), c.folded);
    EXPECT_EQ(ToUpperCase(c.text), c.upper);
  }
  EXPECT_EQ(FoldCase(u"STRASSE"), FoldCase(u"stra\u00dfe"));
  // An unpaired surrogate is carried, not lost.
  EXPECT_EQ(ToUpperCase(std::u16string(u"a\xD800") + u"b"), std::u16string(u"A\xD800") + u"B");
}

TEST(StringUtils, NumbersUseAPointWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because the next setlocale call may overwrite the string behind the returned pointer.
  const std::string saved = before != nullptr ? before : "C";
  // If the machine lacks this locale, the call changes nothing and the checks run under the
  // current one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(NumberToString(23.976023976, 3), u"23.976");
  EXPECT_EQ(NumberToString(29.97002997, 2), u"29.97");
  EXPECT_EQ(NumberToString(25.0, 2), u"25.00");
  EXPECT_EQ(NumberToString(0.125, 0), u"0");
  EXPECT_EQ(NumberToString(-1.5, 1), u"-1.5");
  // This is -(2^53 + 1), which a double cannot hold; a detour through one would end in 992.
  EXPECT_EQ(NumberToString(std::int64_t{-9007199254740993}), u"-9007199254740993");
  EXPECT_EQ(NumberToString(std::int64_t{0}), u"0");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace yulcore::utility
