#include <gtest/gtest.h>

#include "yulcore/Utf16.h"

namespace {

TEST(Utf16Test, RoundTripsAndReplacesBrokenInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case valid[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x8E\xA5", u"\U0001F3A5"},
  };
  for (const Case& c : valid) {
    EXPECT_EQ(yulcore::ToUTF16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(yulcore::ToUTF8(c.utf16), c.utf8) << c.utf8;
  }
  const Case broken[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                // not a lead byte
      {"\xC3", u"\uFFFD"},          // truncated at the end
      {"\xE2\x82z", u"\uFFFDz"},    // continuation missing
      {"\xC0\xAF", u"\uFFFD"},      // overlong
      {"\xED\xA0\x80", u"\uFFFD"},  // encoded surrogate
  };
  for (const Case& c : broken) EXPECT_EQ(yulcore::ToUTF16(c.utf8), c.utf16);
  EXPECT_EQ(yulcore::ToUTF8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
