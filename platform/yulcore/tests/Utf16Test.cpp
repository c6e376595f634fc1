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
      // Runs of ASCII between other characters, and a NUL inside.
      {"take x\xC3\xA9yz\xF0\x9F\x8E\xA5w long run", u"take x\u00E9yz\U0001F3A5w long run"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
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

// Text that only has to come back unit for unit (a file the user wrote,
// an XML document) keeps half a surrogate pair as three bytes of its own.
TEST(Utf16Test, UnpairedHalvesKeptOnRequest) {
  using yulcore::UnpairedSurrogates;
  const std::u16string text = {u'a', char16_t(0xDC00), char16_t(0xD83C), char16_t(0xDFA5), char16_t(0xD800)};
  EXPECT_EQ(yulcore::ToUTF8(text, UnpairedSurrogates::kKeep), "a\xED\xB0\x80\xF0\x9F\x8E\xA5\xED\xA0\x80");
  EXPECT_EQ(yulcore::ToUTF8(text), "a\xEF\xBF\xBD\xF0\x9F\x8E\xA5\xEF\xBF\xBD");
  std::size_t i = 1;
  EXPECT_EQ(yulcore::NextCodePoint(text, i), 0xDC00u);
  EXPECT_EQ(yulcore::NextCodePoint(text, i), 0x1F3A5u);
  EXPECT_EQ(i, 4u);
}

// The short forms convert as ToUTF8 and ToUTF16 do, a null pointer being the
// empty text; the 8-bit forms keep one byte a unit and are not UTF-8.
TEST(Utf16Test, ShortFormsAndEightBitText) {
  EXPECT_EQ(yulcore::Narrow(u"caf\u00E9 \U0001F3A5"), "caf\xC3\xA9 \xF0\x9F\x8E\xA5");
  EXPECT_EQ(yulcore::Narrow(std::u16string(u"a/b")), "a/b");
  EXPECT_EQ(yulcore::Narrow(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(yulcore::Widen("caf\xC3\xA9"), u"caf\u00E9");
  EXPECT_EQ(yulcore::Widen(static_cast<const char*>(nullptr)), u"");

  using yulcore::utility::Latin1ToUTF16;
  using yulcore::utility::UTF16ToLatin1;
  EXPECT_EQ(Latin1ToUTF16("caf\xE9\xFF"), u"caf\u00E9\u00FF");
  EXPECT_EQ(Latin1ToUTF16("\xC3\xA9"), u"\u00C3\u00A9");
  EXPECT_EQ(UTF16ToLatin1(u"caf\u00E9"), "caf\xE9");
  EXPECT_EQ(UTF16ToLatin1(u"\u20AC"), "\xAC");  // the low byte only
  EXPECT_EQ(UTF16ToLatin1(Latin1ToUTF16(std::string("\0\x80\xFF", 3))), std::string("\0\x80\xFF", 3));
}

// Valid UTF-8 is what ToUTF16 reads without a replacement of its own; text
// that is not keeps every byte as one unit.
TEST(Utf16Test, ValidUTF8AndTheLatin1Fallback) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    std::u16string read;
  } cases[] = {
      {"ASCII", "A001", true, u"A001"},
      {"two, three and four bytes", "\xC3\xA9\xE5\x8D\xB7\xF0\x9F\x8E\xA5", true, u"\u00E9\u5377\U0001F3A5"},
      {"a replacement character written", "\xEF\xBF\xBD", true, u"\uFFFD"},
      {"a Latin-1 byte", "caf\xE9", false, u"caf\u00E9"},
      {"a truncated sequence", "\xE5\x8D", false, u"\u00E5\u008D"},
      {"an overlong form", "\xC0\xAF", false, u"\u00C0\u00AF"},
      {"a surrogate", "\xED\xA0\x80", false, u"\u00ED\u00A0\u0080"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\u00F4\u0090\u0080\u0080"},
      {"a stray continuation byte", "a\x80", false, u"a\u0080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(yulcore::IsValidUTF8(c.text), c.valid);
    EXPECT_EQ(yulcore::utility::UTF8OrLatin1ToUTF16(c.text), c.read);
    if (!c.valid) {
      EXPECT_NE(yulcore::ToUTF16(c.text).find(u'\uFFFD'), std::u16string::npos);
    }
  }
}

}  // namespace
