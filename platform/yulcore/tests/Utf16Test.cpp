#include <gtest/gtest.h>

#include "yulcore/Utf16.h"

using yulcore::utility::UTF16to8;
using yulcore::utility::UTF8to16;

TEST(Utf16Test, RoundTripsEveryPlane) {
  const std::u16string text = u"Take 'one' \u00e9\u4e2d\U0001F3AC end";
  EXPECT_EQ(UTF16to8(text), "Take 'one' \xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xac end");
  EXPECT_EQ(UTF8to16(UTF16to8(text)), text);
}

TEST(Utf16Test, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       u"a\ufffdb"},                            // byte that never starts a sequence
      {"\xc3", u"\ufffd"},                      // truncated sequence
      {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong form of '/'
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8to16(c.utf8), c.utf16);
  EXPECT_EQ(UTF16to8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
}
