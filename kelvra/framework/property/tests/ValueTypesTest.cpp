/*
 * Checks how property values turn into text and back, type by type. FormatValue and ParseValue
 * wrap the two-pass protocol of Type: a call without a destination measures, then a second call
 * writes into a buffer of that size. The table test sends each row through both directions. The
 * other tests mostly call a Type directly, to reach what the helpers hide: sizes, attributes,
 * result codes and untouched buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/property/ResultCodes.h"
#include "framework/property/Type.h"
#include "framework/property/TypeIds.h"

namespace {

using namespace qd::property;

// Lengths are in UTF-16 units and leave out the terminator. For the int32 -5 the first call
// reports 2, the buffer gets 3 units, and the second call must bring the capacity down from 3 to
// 2.
std::u16string FormatValue(QDAtom id, const std::vector<unsigned char>& bytes) {
  Type* t = FindType(id);
  EXPECT_NE(t, nullptr) << id;
  // EXPECT_NE does not end the function, so this return keeps a missing type from being
  // dereferenced.
  if (t == nullptr) return u"";
  std::int32_t length = 0;
  EXPECT_EQ(t->Format(nullptr, &length, bytes.data(), static_cast<std::int32_t>(bytes.size())), kOk);
  std::u16string text(static_cast<std::size_t>(length) + 1, u'?');
  std::int32_t capacity = length + 1;
  EXPECT_EQ(t->Format(text.data(), &capacity, bytes.data(), static_cast<std::int32_t>(bytes.size())), kOk);
  EXPECT_EQ(capacity, length) << "measuring and writing agree";
  text.resize(static_cast<std::size_t>(capacity));
  return text;
}

// The id must belong to a registered type, since the lookup is not checked here. If measuring
// fails, the second pass is skipped and its code is the one reported; callers that pass no result
// see only the bytes.
std::vector<unsigned char> ParseValue(QDAtom id, const std::u16string& text, std::int32_t* result = nullptr,
                                      const AttributeList* attributes = nullptr) {
  Type* t = FindType(id);
  std::int32_t size = 0;
  std::int32_t r = t->Parse(text.c_str(), nullptr, &size, attributes);
  std::vector<unsigned char> out(static_cast<std::size_t>(std::max(size, 0)));
  // Here size goes in as the measured capacity and comes out as the number of bytes in use, which
  // the resize below applies.
  if (r == kOk) r = t->Parse(text.c_str(), out.data(), &size, attributes);
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  if (result != nullptr) *result = r;
  return out;
}

// Copies the values in the machine's own byte order. Name T explicitly, because it sets the stored
// width: Bytes<float>({1, 2, 3}) gives 12 bytes.
template <typename T>
std::vector<unsigned char> Bytes(std::initializer_list<T> values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::size_t at = 0;
  for (T v : values) {
    std::memcpy(out.data() + at, &v, sizeof(T));
    at += sizeof(T);
  }
  return out;
}

TEST(ValueTypes, RegistryHoldsTheFortyTypes) {
  int found = 0;
  // Each id adds 0 or 1. The loop tries 49 ids and expects 40 types, so nine ids must give null.
  for (QDAtom id = 0; id <= 48; ++id) found += FindType(id) != nullptr;
  EXPECT_EQ(found, 40);
  EXPECT_EQ(FindType(kTypeInt32)->Id(), kTypeInt32);
  EXPECT_EQ(FindType(kTypePropertySet), nullptr);
  EXPECT_EQ(FindType(kTypePointer), nullptr);
  EXPECT_TRUE(FindType(kTypeData)->IsRawData());
  EXPECT_FALSE(FindType(kTypeString)->IsRawData());
}

// Format, then parse back to the same bytes, with the texts the stored files
// rely on.
TEST(ValueTypes, FormatsAndReadsBackEveryType) {
  struct Case {
    QDAtom id;
    // The stored bytes, which can run opposite to the text: the colour #102030 is held as 30 20
    // 10, and the GUID's leading 5EE9F454 as 54 F4 E9 5E.
    std::vector<unsigned char> value;
    // The exact text written, not just one that parses. Unsigned 32-bit and 64-bit values print as
    // signed, so 4294967295 becomes -1 and must parse back to the same bits, while 65535 in 16
    // bits stays as it is. Raw bytes have a blank after each one, the last included.
    std::u16string text;
  };
  const Case cases[] = {
      {kTypeInt32, Bytes<std::int32_t>({-5}), u"-5"},
      {kTypeInt8, Bytes<std::int8_t>({-128}), u"-128"},
      {kTypeInt16, Bytes<std::int16_t>({32767}), u"32767"},
      {kTypeInt64, Bytes<std::int64_t>({-9000000000LL}), u"-9000000000"},
      {kTypeUInt8, Bytes<std::uint8_t>({255}), u"255"},
      {kTypeUInt16, Bytes<std::uint16_t>({65535}), u"65535"},
      {kTypeUInt32, Bytes<std::uint32_t>({4294967295u}), u"-1"},
      {kTypeUInt64, Bytes<std::uint64_t>({18446744073709551615ull}), u"-1"},
      {kTypeUnsigned, Bytes<std::uint32_t>({7}), u"7"},
      {kTypeRscString, Bytes<std::uint32_t>({1234}), u"1234"},
      {kTypeFloat32, Bytes<float>({0.1f}), u"0.10000000149011611938"},
      {kTypeFloat64, Bytes<double>({0.5}), u"0.5"},
      {kTypeFloat, Bytes<double>({-2.25}), u"-2.25"},
      {kTypeRangeUInt32, Bytes<std::uint32_t>({7, 9}), u"[7, 9]"},
      {kTypeRangeUInt16, Bytes<std::uint16_t>({1, 65535}), u"[1, 65535]"},
      {kTypeRangeInt8, Bytes<std::int8_t>({-3, 4}), u"[-3, 4]"},
      {kTypeRangeInt32, Bytes<std::int32_t>({-5, 7}), u"[-5, 7]"},
      {kTypeRangeInt64, Bytes<std::int64_t>({-1, 5000000000LL}), u"[-1, 5000000000]"},
      {kTypeRangeUInt64, Bytes<std::uint64_t>({1, 18446744073709551615ull}), u"[1, -1]"},
      {kTypeRangeUnsigned, Bytes<std::uint32_t>({0, 4294967295u}), u"[0, -1]"},
      {kTypeVector3, Bytes<float>({1, 2, 3}), u"(1, 2, 3)"},
      {kTypeVector2, Bytes<float>({0.5f, -1}), u"(0.5, -1)"},
      {kTypeQuaternion, Bytes<float>({1, 0, 0, 0}), u"(1, 0, 0, 0)"},
      {kTypeMatrix33, Bytes<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}), u"((1, 0, 0), (0, 1, 0), (0, 0, 1))"},
      {kTypeArgb32, Bytes<std::uint32_t>({0x80FF0000u}), u"#80FF0000"},
      {kTypeRgb24, std::vector<unsigned char>{0x30, 0x20, 0x10}, u"#102030"},
      {kTypeGuid,
       std::vector<unsigned char>{0x54, 0xF4, 0xE9, 0x5E, 0xB5, 0xB1, 0x0B, 0x44, 0x91, 0xAC, 0x9A, 0xCE,
                                  0x91, 0xDC, 0x47, 0x90},
       u"{5EE9F454-B1B5-440B-91AC-9ACE91DC4790}"},
      {kTypeBoolean, Bytes<std::uint32_t>({7}), u"true"},
      {kTypeBoolean, Bytes<std::uint32_t>({8}), u"false"},
      {kTypeString, std::vector<unsigned char>{'a', 'b', 0xE9}, u"ab\u00e9"},
      {kTypeWcString, Bytes<char16_t>({u'h', u'\u20ac'}), u"h\u20ac"},
      {kTypeData, std::vector<unsigned char>{0x0A, 0xFF}, u"0A FF "},
      {kTypeUnknown, std::vector<unsigned char>{0x01}, u"01 "},
      {kTypeAtom, Bytes<std::uint32_t>({16}), u"INT32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValue(c.id, c.value), c.text) << "type " << c.id;
    std::int32_t r = 0;
    EXPECT_EQ(ParseValue(c.id, c.text, &r), c.value) << "type " << c.id;
    EXPECT_EQ(r, kOk) << "type " << c.id;
  }
}

TEST(ValueTypes, LenientTextsReadBack) {
  // Number prefixes count: 0x10 is hexadecimal and 020 octal, so both ends are 16.
  EXPECT_EQ(ParseValue(kTypeRangeUInt32, u"[0x10, 020]"), Bytes<std::uint32_t>({16, 16}));
  EXPECT_EQ(ParseValue(kTypeVector3, u"(1,2,3)"), Bytes<float>({1, 2, 3}));
  EXPECT_EQ(ParseValue(kTypeVector3, u"1 2 3"), Bytes<float>({1, 2, 3}));
  EXPECT_EQ(ParseValue(kTypeArgb32, u"#80ff0000"), Bytes<std::uint32_t>({0x80FF0000u}));
  EXPECT_EQ(ParseValue(kTypeBoolean, u"TRUE"), Bytes<std::uint32_t>({7}));
  // A word other than true is no error here; it is stored as 8, the value that formats as false.
  EXPECT_EQ(ParseValue(kTypeBoolean, u"yes"), Bytes<std::uint32_t>({8}));
  // Digits pair up when nothing separates them, and a blank ends a byte early, so a lone A becomes
  // 0A.
  for (const char16_t* text : {u"0a ff", u"0AFF", u"A FF"}) {
    // The failure message copies five units from each text, so a literal added to this list needs
    // at least four characters plus its terminator.
    EXPECT_EQ(ParseValue(kTypeData, text), (std::vector<unsigned char>{0x0A, 0xFF}))
        << std::string(text, text + 5);
  }
  // A short colour stores nothing and still succeeds.
  Type* argb = FindType(kTypeArgb32);
  // The pattern shows that nothing was written. The result code alone cannot tell a caller that
  // the colour was dropped.
  std::uint32_t untouched = 0x12345678;
  std::int32_t size = 4;
  EXPECT_EQ(argb->Parse(u"#80FF", &untouched, &size, nullptr), kOk);
  EXPECT_EQ(untouched, 0x12345678u);
  // Measuring an atom name without a destination.
  std::uint32_t atom = kTypeRangeUnsigned;
  std::int32_t length = 0;
  EXPECT_EQ(FindType(kTypeAtom)->Format(nullptr, &length, &atom, 4), kOk);
  EXPECT_EQ(length, 14);
}

TEST(ValueTypes, WidthAttributes) {
  Type* integer = FindType(kTypeInteger);
  AttributeList list;
  // Only the size passed with the value varies here: 8 bytes need a type attribute, 4 are the
  // default and need none, and 3 have no name.
  std::int64_t eight = 0;
  EXPECT_EQ(integer->GetAttributes(&eight, 8, &list), kOk);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(std::u16string(list.Get("type")), u"int64");
  // The list still holds the int64 entry from the call above, so a count of 0 shows that
  // GetAttributes clears it first.
  EXPECT_EQ(integer->GetAttributes(&eight, 4, &list), kOk);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(integer->GetAttributes(&eight, 3, &list), kErrNoWidthName);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(FindType(kTypeFloat32)->GetAttributes(&eight, 6, &list), kErrBadFloatSize);

  AttributeList int16;
  int16.SetNarrow("TYPE", "int16");
  std::int32_t r = 0;
  // The attribute decides the width: as int16, -5 is FFFB, stored low byte first.
  EXPECT_EQ(ParseValue(kTypeInteger, u"-5", &r, &int16), (std::vector<unsigned char>{0xFB, 0xFF}));
  EXPECT_EQ(r, kOk);
  AttributeList int12;
  int12.SetNarrow("TYPE", "int12");
  // Starts at 99 so that the 0 checked below can only come from Parse.
  std::int32_t size = 99;
  EXPECT_EQ(integer->Parse(u"-5", nullptr, &size, &int12), kErrUnknownWidth);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ParseValue(kTypeInteger, u"-5").size(), 4u);
}

TEST(ValueTypes, AttributeListLimits) {
  AttributeList list;
  // Ten names fill the list. After that a new name is refused, but an existing one can still be
  // replaced, and N3 matches n3 because case is ignored.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.SetNarrow(("n" + std::to_string(i)).c_str(), "v"), kOk);
  EXPECT_EQ(list.SetNarrow("eleventh", "v"), kErrAttributeListFull);
  EXPECT_EQ(list.SetNarrow("N3", "replaced"), kOk);
  EXPECT_EQ(std::u16string(list.Get("n3")), u"replaced");
  // A name without a value is kept with empty text, which differs from the null that an absent
  // name gives.
  EXPECT_EQ(list.SetPair(u"n4"), kOk);
  EXPECT_EQ(std::u16string(list.Get("n4")), u"");
  EXPECT_EQ(list.Get("absent"), nullptr);
}

TEST(ValueTypes, DeclarationsAreBuiltOnceOrFixed) {
  const char* first = nullptr;
  const char* again = nullptr;
  FindType(kTypeArgb32)->GetDTD(&first);
  FindType(kTypeArgb32)->GetDTD(&again);
  EXPECT_STREQ(first, "<!ELEMENT ARGB32 (#PCDATA)>");
  // Compares addresses, not text: both calls must return the same stored string.
  EXPECT_EQ(first, again);
  FindType(kTypeUInt32)->GetDTD(&first);
  EXPECT_STREQ(first, "<!ELEMENT size_t (#PCDATA)><!ATTLIST size_t type CDATA 'size_t'>");
  EXPECT_STREQ(FindType(kTypeInt16)->TypeName(), "int16");
}

// Texts that the fixed forms would read past their end are refused.
TEST(ValueTypes, ShortGuidAndLongAtomTextsAreRefused) {
  unsigned char guid[16] = {};
  std::int32_t size = 16;
  EXPECT_NE(FindType(kTypeGuid)->Parse(u"{5EE9F454-B1B5}", guid, &size, nullptr), kOk);
  // Tests both sides of the limit: 128 characters are refused and 127 accepted.
  std::u16string longName(128, u'x');
  std::uint32_t atom = 0;
  size = 4;
  EXPECT_EQ(FindType(kTypeAtom)->Parse(longName.c_str(), &atom, &size, nullptr), kErrNameTooLong);
  longName.resize(127);
  EXPECT_EQ(FindType(kTypeAtom)->Parse(longName.c_str(), &atom, &size, nullptr), kOk);
  // Parsing into a buffer that is too small is refused, not overrun.
  std::uint8_t tiny = 0;
  // An int64 needs 8 bytes, but only this one is offered.
  size = 1;
  EXPECT_EQ(FindType(kTypeInt64)->Parse(u"5", &tiny, &size, nullptr), kErrInvalidArgument);
}

}  // namespace
