/*
 * Checks the printf-like formatting engines, narrow and wide, and the number and wide-text helpers
 * beside them. F and W forward their variable arguments to an engine, which hands its output one
 * value at a time to the Collect callback; the gathered text is then compared with a literal. The
 * expectations pin rules that differ from standard printf, such as a width that also cuts. Later
 * tests use a callback that stops early, buffers that are too small, and numbers at the limits of
 * their types.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/os/Format.h"

namespace {

struct Output {
  std::string bytes;
  std::u16string units;
};

// Serves both engines: each value is stored as a byte and as a 16-bit unit, and F or W picks the
// string that fits its engine. Returning the value lets the engine go on, whereas -1 would stop
// it.
std::int32_t Collect(std::int32_t c, void* context) {
  auto* out = static_cast<Output*>(context);
  out->bytes.push_back(static_cast<char>(c));
  out->units.push_back(static_cast<char16_t>(c));
  return c;
}

// Formats with the narrow engine; `count` receives the engine's result.
std::string F(int* count, const char* format, ...) {
  Output out;
  va_list args;
  va_start(args, format);
  int n = qd::os::FormatEngine(format, args, &Collect, &out);
  va_end(args);
  if (count) *count = n;
  return out.bytes;
}

std::u16string W(const char16_t* format, ...) {
  Output out;
  va_list args;
  va_start(args, format);
  qd::os::FormatEngineWide(format, args, &Collect, &out);
  va_end(args);
  return out.units;
}

// For texts and numbers the width is the most that is printed: "%2d" of 123 gives "12". A short
// value is still padded up to it, so "%05d" of -42 puts two zeros before the three characters
// "-42" and gives "00-42".
TEST(FormatTest, NarrowEngineCases) {
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  };
  // Characters above 0x7F are written in groups of seven bits, lowest first, with the high bit set
  // on all but the last byte. 0x20AC gives 0x2C | 0x80 = 0xAC, then 0x20AC >> 7 = 0x41; 0xFFFF
  // needs three bytes, FF FF 03.
  const Case cases[] = {
      {"percent", F(nullptr, "100%%"), "100%"},
      {"unknown letter prints nothing and takes no argument", F(nullptr, "a%qb%d", 7), "ab7"},
      {"trailing percent ends output", F(nullptr, "ab%"), "ab"},
      {"null text", F(nullptr, "[%s]", static_cast<const char*>(nullptr)), "[null]"},
      {"width is a maximum for texts", F(nullptr, "%5s", "abcdefgh"), "abcde"},
      {"precision pads texts on the left", F(nullptr, "%3.3s", "a"), "  a"},
      {"texts stay left without a precision", F(nullptr, "%4s|", "ab"), "ab  |"},
      {"left-justified text", F(nullptr, "%-4s|", "ab"), "ab  |"},
      {"number padded with spaces", F(nullptr, "%5d", 42), "   42"},
      {"left-justified number", F(nullptr, "%-5d|", 42), "42   |"},
      {"width is a maximum for numbers", F(nullptr, "%2d", 123), "12"},
      {"timecode field", F(nullptr, "%2.2d:%2.2d", 5, 59), "05:59"},
      {"zero flag", F(nullptr, "%08X", 0x12AB), "000012AB"},
      {"zero padding precedes the sign", F(nullptr, "%05d", -42), "00-42"},
      {"u prints signed", F(nullptr, "%u", 0xFFFFFFFFu), "-1"},
      {"hex is upper case", F(nullptr, "%x", 255), "FF"},
      {"64-bit hex", F(nullptr, "%llx", 1ull << 32), "100000000"},
      {"I64 length", F(nullptr, "%I64d", -5000000000ll), "-5000000000"},
      {"single l is skipped", F(nullptr, "%ld", 12L), "12"},
      {"star width", F(nullptr, "%*d", 4, 7), "   7"},
      {"range", F(nullptr, "[%d, %d]", -1, 10), "[-1, 10]"},
      {"c below 0x20 is a space", F(nullptr, "<%c>", 10), "< >"},
      {"c above 0x7F is group encoded", F(nullptr, "%c", 0xE9), "\xE9\x01"},
      {"wide text in narrow output", F(nullptr, "%S", u"\u20AC\uFFFF"), "\xAC\x41\xFF\xFF\x03"},
      {"g with 20 digits", F(nullptr, "%.20g", 0.1), "0.10000000000000000555"},
      {"left-justified float", F(nullptr, "%-10f|", 3.14), "3.140000  |"},
      {"float width", F(nullptr, "%8.2f", 3.14159), "    3.14"},
      {"plain e", F(nullptr, "%e", 1500.0), "1.500000e+03"},
      {"guid", F(nullptr, "{%08X-%04X-%04X-%02X%02X}", 0x5EE9F454, 0xB1B5, 0x440B, 0x91, 0xAC),
       "{5EE9F454-B1B5-440B-91AC}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FormatTest, CountsBytesOfEncodedCharactersAndGroupsThemInWidths) {
  int count = 0;
  F(&count, "%c", 0xE9);
  // The result counts the bytes handed to the callback, not characters: 0xE9 leaves as E9 01.
  EXPECT_EQ(count, 2);
  // An encoded run and the byte after it are one character for the width.
  EXPECT_EQ(F(&count, "%2s", "\xE9\x01\xE9\x01z"), "\xE9\x01\xE9\x01");
  EXPECT_EQ(count, 4);
}

// Here %s takes 16-bit text and %S narrow text, the reverse of the narrow engine. %S also decodes
// byte groups: E9 01 becomes 0x69 + (1 << 7) = 0xE9.
TEST(FormatTest, WideEngineCases) {
  EXPECT_EQ(W(u"%s=%d", u"x", 5), u"x=5");
  EXPECT_EQ(W(u"%S!", "ascii"), u"ascii!");
  EXPECT_EQ(W(u"%S", "\xE9\x01"), u"\u00E9");
  EXPECT_EQ(W(u"%5s|", u"abcdefg"), u"abcde|");
  EXPECT_EQ(W(u"%2.2d", 7), u"07");
  EXPECT_EQ(W(u"%c", 0x20AC), u"\u20AC");
  EXPECT_EQ(W(u"%s", static_cast<const char16_t*>(nullptr)), u"null");
}

std::int32_t StopAfterThree(std::int32_t c, void* context) {
  auto* n = static_cast<int*>(context);
  // The counter is compared before it is raised, so calls one to three pass and the fourth returns
  // -1.
  return (*n)++ < 3 ? c : -1;
}

std::int32_t CallEngine(const char* format, ...) {
  int calls = 0;
  va_list args;
  va_start(args, format);
  std::int32_t n = qd::os::FormatEngine(format, args, &StopAfterThree, &calls);
  va_end(args);
  return n;
}

TEST(FormatTest, BuffersCutAndTerminateAndCallbacksStop) {
  char buffer[4];
  // The result leaves out the terminator: four bytes hold "abc" and a zero, so 3 comes back.
  EXPECT_EQ(qd::os::FormatString(buffer, sizeof buffer, "%s", "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  // The 'x' shows that a buffer of one really receives the terminator.
  char one[1] = {'x'};
  EXPECT_EQ(qd::os::FormatString(one, 1, "abc"), 0);
  EXPECT_EQ(one[0], 0);
  char16_t wide[5];
  EXPECT_EQ(qd::os::FormatWideString(wide, 5, u"%d", 123456), 4);
  EXPECT_EQ(std::u16string(wide), u"1234");
  // The value refused by the fourth call is not counted, and the text after %s is not printed
  // either.
  EXPECT_EQ(CallEngine("%s and more", "abcdef"), 3);
}

TEST(FormatTest, NumberHelpers) {
  // Base 2 of a 64-bit value needs 64 digits and a terminator, so 70 is enough for the calls
  // below.
  char buffer[70];
  // Only base 10 prints a sign here; base 16 shows the 32-bit pattern, 2^32 - 255 = FFFFFF01.
  EXPECT_STREQ(QDItoA(-255, buffer, 16), "FFFFFF01");
  EXPECT_STREQ(QDItoA(-255, buffer, 10), "-255");
  EXPECT_STREQ(QDItoA(0, buffer, 2), "0");
  // The smallest value has no positive counterpart in its type, so a conversion that simply
  // negates it would overflow.
  EXPECT_STREQ(QDItoA(INT_MIN, buffer, 10), "-2147483648");
  EXPECT_STREQ(QDI64toA(LLONG_MIN, buffer, 10), "-9223372036854775808");
  EXPECT_STREQ(QDI64toA(-1, buffer, 2), std::string(64, '1').c_str());
  EXPECT_STREQ(QDItoA(35, buffer, 36), "Z");
  char16_t wide[70];
  EXPECT_EQ(std::u16string(QDItoW(-42, wide, 10)), u"-42");
  EXPECT_EQ(std::u16string(QDI64toW(1ll << 40, wide, 16)), u"10000000000");

  EXPECT_EQ(QDWtoI64(u"-12"), -12);
  EXPECT_EQ(QDWtoI64(u""), 0);
  // Each unit is taken as its distance from '0', so 'a' adds 49 and the result is 59.
  EXPECT_EQ(QDWtoI64(u"1a"), 10 + ('a' - '0'));  // no digit check
  EXPECT_EQ(QDWcsLen(u"abc"), 3u);
  EXPECT_EQ(QDWcsCmp(u"abc", u"abd"), -1);
  // Read as a signed 16-bit value, 0xFFFF would be -1 and sort before 'a'.
  EXPECT_EQ(QDWcsCmp(u"\uFFFF", u"a"), 1);  // unsigned units
  EXPECT_EQ(QDWcsCmp(u"ab", u"ab"), 0);
  EXPECT_EQ(QDWcsCmp(u"a", u"ab"), -1);
  EXPECT_TRUE(QDIsWSpace(u'\t'));
  EXPECT_FALSE(QDIsWSpace(u'x'));
  EXPECT_TRUE(QDIsWXDigit(u'F'));
  EXPECT_FALSE(QDIsWXDigit(u'g'));
}

}  // namespace
