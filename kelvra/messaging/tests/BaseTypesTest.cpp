/*
 * Checks the growing text type and the specifier text by themselves, without starting the
 * messaging library. The string tests pin its growth, termination and conversions between UTF-8
 * and UTF-16; the specifier test splits texts into parts and changes single parts in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "messaging/core/SoString.h"
#include "messaging/core/Specifier.h"
#include "messaging/tests/TestSupport.h"

using ZqObjects::SoString;
using Specifier = ZqObjects::Tellwyn::Specifier;

TEST(SoString, GrowsInStepsAndStaysTerminated) {
  SoString s;
  EXPECT_EQ(s.capacity(), 128);
  // The terminator counts: 127 characters plus a NUL fill 128 exactly, while 128 characters need
  // 129 and move to the next step, 256.
  s.assign(std::string(127, 'x').c_str(), 127);
  EXPECT_EQ(s.capacity(), 128);
  s.assign(std::string(128, 'y').c_str(), 128);
  EXPECT_EQ(s.capacity(), 256);
  SoString t;
  for (int i = 0; i < 300; ++i) t.append('a' + i % 26);
  EXPECT_EQ(t.length(), 300);
  EXPECT_EQ(t.capacity() % 128, 0);
  EXPECT_EQ(t.c_str()[300], 0);
  t.append(t);  // appending itself
  EXPECT_EQ(t.length(), 600);
  // Position 300 begins the second copy, so "abc" shows that the original was still intact when it
  // was copied.
  EXPECT_EQ(t.view().substr(300, 3), "abc");
  SoString n;
  // Only the low 32 bits are written: 2^32 + 7 gives 7.
  n.appendUnsigned(4294967296ull + 7);
  EXPECT_EQ(n, "7");
  EXPECT_EQ(SoString().compare(nullptr), 0);
}

TEST(SoString, Utf16Conversions) {
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(SoString::FromUtf16(pair, -1), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {0xD800};
  EXPECT_EQ(SoString::FromUtf16(lone, 1), "\xED\xA0\x80");
  char16_t out[8];
  EXPECT_EQ(SoString("\x80").toUtf16(out, 8), 1);
  EXPECT_EQ(out[0], 0xFFFD);
  // The returned count leaves out the terminator, which is checked at out[2].
  EXPECT_EQ(SoString("\xF0\x9F\x98\x80").toUtf16(out, 8), 2);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  EXPECT_EQ(out[2], 0);
  // A sequence cut off by the end of the text ends the conversion.
  EXPECT_EQ(SoString("a\xE2\x82").toUtf16(out, 8), 1);
}

TEST(Specifier, ReadsItsParts) {
  struct Case {
    const char* text;
    const char *app, *instance, *version, *locale, *endpoint;
  };
  // The first '#' ends the other parts, so "x-1_2" stays whole as an endpoint.
  const Case cases[] = {
      {"App_Two-12.0-en_us#dbg", "app", "two", "12.0", "en_us", "dbg"},
      {"app-en_us", "app", "", "", "en_us", ""},
      {"app-12", "app", "", "12", "", ""},
      {"app#x", "app", "", "", "", "x"},
      {"app#x-1_2", "app", "", "", "", "x-1_2"},
      {"kelvra-5.0", "kelvra", "", "5.0", "", ""},
  };
  for (const Case& c : cases) {
    const Specifier s(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(s.getApp(), c.app);
    EXPECT_EQ(s.getInstance(), c.instance);
    EXPECT_EQ(s.getVersionPart(), c.version);
    EXPECT_EQ(s.getLocale(), c.locale);
    EXPECT_EQ(s.getEndpoint(), c.endpoint);
  }
  Specifier s("App_Two-12.0-en_us#dbg");
  s.setInstance("3");
  EXPECT_EQ(s, "app_3-12.0-en_us#dbg");
  s.setEndpoint("ping");
  EXPECT_EQ(s, "app_3-12.0-en_us#ping");
  EXPECT_TRUE(Specifier(std::string(256, 'a')).empty());
  EXPECT_EQ(Specifier(std::string(255, 'a')).length(), 255);
}
