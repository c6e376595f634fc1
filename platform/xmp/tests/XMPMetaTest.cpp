/*
 * Checks the XMP metadata object in memory and through its serialized text, without opening a
 * media file. One helper builds a sample holding simple values, arrays, localized text, structs
 * and dates, and another asserts those values. The round-trip and option tests run the second
 * helper on parsed packets, so a value lost in writing or reading shows up there. The editing and
 * merging tests start from the same sample and count on its exact contents, so changing an item
 * there shifts their expected counts and indexes. Namespaces, iteration and date text are tested
 * with data of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "xmp/XMP.h"

namespace {

// A packet with one of each kind of value, written through the API.
SXMPMeta MakeSample() {
  SXMPMeta meta;
  // The angle brackets, ampersand and quotes have special meaning in XML, so this value survives a
  // round trip only if the serializer escapes it and the parser undoes that.
  meta.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Kelvra <test> & \"quotes\"");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "one");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "two");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:creator", kXMP_PropArrayIsOrdered, "First");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:creator", kXMP_PropArrayIsOrdered, "Second");
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", "Hello");
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "de", "de-DE", "Hallo");
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", "1/1");
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", "90");
  XMP_DateTime withZone;
  // One date carries a zone and the other has none but has half a second. Together they show that
  // a missing zone stays missing instead of turning into UTC, and that fractions are kept.
  SXMPUtils::ConvertToDate("2024-05-06T10:11:12+02:00", &withZone);
  meta.SetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", withZone);
  XMP_DateTime local;
  SXMPUtils::ConvertToDate("2024-05-06T10:11:12.5", &local);
  meta.SetProperty_Date(kXMP_NS_XMP, "xmp:ModifyDate", local);
  // A null value with the struct option appends an empty struct as the new item. The two calls
  // below then reach it through last(), so they must follow this append and come before any
  // further one.
  meta.AppendArrayItem(kXMP_NS_Script, "xmpScript:dialogSequence", kXMP_PropArrayIsOrdered, nullptr,
                       kXMP_PropValueIsStruct);
  meta.SetStructField(kXMP_NS_Script, "xmpScript:dialogSequence[last()]", kXMP_NS_Script, "character",
                      "ANNA");
  meta.SetStructField(kXMP_NS_Script, "xmpScript:dialogSequence[last()]", kXMP_NS_Script, "dialog", "Hi.");
  return meta;
}

// Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this helper,
// and the calling test carries on with its next statement.
void ExpectSample(const SXMPMeta& meta) {
  std::string v, lang;
  XMP_OptionBits opts = 0;
  ASSERT_TRUE(meta.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, &opts));
  EXPECT_EQ(v, "Kelvra <test> & \"quotes\"");
  EXPECT_EQ(meta.CountArrayItems(kXMP_NS_DC, "dc:subject"), 2);
  // Passing null for the value asks for the option bits alone. The mask keeps just the array-form
  // bits, so this proves that dc:subject is still a plain unordered array and did not become
  // ordered or alternative.
  ASSERT_TRUE(meta.GetProperty(kXMP_NS_DC, "dc:subject", nullptr, &opts));
  EXPECT_EQ(opts & kXMP_PropArrayFormMask, XMP_OptionBits(kXMP_PropValueIsArray));
  ASSERT_TRUE(meta.GetArrayItem(kXMP_NS_DC, "dc:subject", 2, &v, nullptr));
  EXPECT_EQ(v, "two");
  ASSERT_TRUE(meta.GetProperty(kXMP_NS_DC, "dc:creator[last()]", &v, nullptr));
  EXPECT_EQ(v, "Second");
  ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "de", "de-DE", &lang, &v, nullptr));
  EXPECT_EQ(lang, "de-DE");
  EXPECT_EQ(v, "Hallo");
  // No fr-FR title exists, so the lookup falls back to the x-default item. The returned language
  // names the item that was chosen, not the one asked for.
  ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", "fr-FR", &lang, &v, nullptr));
  EXPECT_EQ(lang, "x-default");
  EXPECT_EQ(v, "Hello");
  ASSERT_TRUE(meta.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", &v, nullptr));
  EXPECT_EQ(v, "90");
  XMP_DateTime dt;
  ASSERT_TRUE(meta.GetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", &dt, nullptr));
  EXPECT_EQ(dt.hour, 10);
  EXPECT_TRUE(dt.hasTimeZone);
  EXPECT_EQ(dt.tzSign, kXMP_TimeEastOfUTC);
  EXPECT_EQ(dt.tzHour, 2);
  ASSERT_TRUE(meta.GetProperty_Date(kXMP_NS_XMP, "xmp:ModifyDate", &dt, nullptr));
  EXPECT_FALSE(dt.hasTimeZone);
  // The fraction .5 of a second is held as 500,000,000 nanoseconds.
  EXPECT_EQ(dt.nanoSecond, 500000000);
  ASSERT_TRUE(meta.GetStructField(kXMP_NS_Script, "xmpScript:dialogSequence[1]", kXMP_NS_Script, "character",
                                  &v, nullptr));
  EXPECT_EQ(v, "ANNA");
}

TEST(XMPMetaTest, ValuesSurviveSerializeAndParse) {
  SXMPMeta meta = MakeSample();
  ExpectSample(meta);
  std::string packet;
  meta.SerializeToBuffer(&packet);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(packet.rfind("<?xpacket begin=", 0), 0u);
  EXPECT_NE(packet.find("<?xpacket end=\"w\"?>"), std::string::npos);
  EXPECT_GE(packet.size(), 2048u);
  SXMPMeta back(packet.data(), static_cast<XMP_StringLen>(packet.size()));
  ExpectSample(back);
  // Serialising the re-read object gives the same bytes.
  std::string again;
  back.SerializeToBuffer(&again);
  // Comparing bytes is stricter than comparing values: property order, prefixes and padding must
  // also come out the same after a parse.
  EXPECT_EQ(again, packet);
}

TEST(XMPMetaTest, SerializeOptions) {
  SXMPMeta meta = MakeSample();
  std::string bare, exact, readOnly;
  meta.SerializeToBuffer(&bare, kXMP_OmitPacketWrapper);
  EXPECT_EQ(bare.find("xpacket"), std::string::npos);
  EXPECT_EQ(bare.rfind("<x:xmpmeta", 0), 0u);
  // With the exact-length option the number is the size of the whole packet, so the output is
  // padded up to 8000 bytes. The sample cannot fit in 100 bytes, and the call further down must
  // therefore throw rather than cut the packet short.
  meta.SerializeToBuffer(&exact, kXMP_ExactPacketLength, 8000);
  EXPECT_EQ(exact.size(), 8000u);
  meta.SerializeToBuffer(&readOnly, kXMP_ReadOnlyPacket, 10);
  EXPECT_NE(readOnly.find("<?xpacket end=\"r\"?>"), std::string::npos);
  EXPECT_THROW(meta.SerializeToBuffer(&exact, kXMP_ExactPacketLength, 100), XMP_Error);
  SXMPMeta parsedBare(bare.data(), static_cast<XMP_StringLen>(bare.size()));
  ExpectSample(parsedBare);
}

TEST(XMPMetaTest, ArrayPathsDeleteAndErrors) {
  SXMPMeta meta = MakeSample();
  std::string v;
  // Indexes count from 1. Starting from [one, two], the insert gives [zero, one, two], the last
  // item then becomes TWO, and deleting item 2 leaves [zero, TWO]. The error cases below rely on
  // these two remaining items.
  meta.SetArrayItem(kXMP_NS_DC, "dc:subject", 1, "zero", kXMP_InsertBeforeItem);
  meta.SetArrayItem(kXMP_NS_DC, "dc:subject", kXMP_ArrayLastItem, "TWO");
  ASSERT_TRUE(meta.GetArrayItem(kXMP_NS_DC, "dc:subject", 1, &v, nullptr));
  EXPECT_EQ(v, "zero");
  ASSERT_TRUE(meta.GetArrayItem(kXMP_NS_DC, "dc:subject", 3, &v, nullptr));
  EXPECT_EQ(v, "TWO");
  meta.DeleteArrayItem(kXMP_NS_DC, "dc:subject", 2);
  EXPECT_EQ(meta.CountArrayItems(kXMP_NS_DC, "dc:subject"), 2);
  EXPECT_FALSE(meta.GetArrayItem(kXMP_NS_DC, "dc:subject", 9, &v, nullptr));
  meta.DeleteProperty(kXMP_NS_DM, "xmpDM:duration");
  EXPECT_FALSE(meta.DoesPropertyExist(kXMP_NS_DM, "xmpDM:duration"));

  struct Bad {
    const char* ns;
    const char* path;
    const char* value;
    XMP_Int32 id;
  };
  // Each row pairs a set that must fail with the error id it must raise. With two subjects left,
  // index 3 would be the next free one, so 5 is out of range. The control-character literal is
  // split in two because C++ would otherwise read the "c" of "char" as another hex digit of the
  // escape.
  const Bad bad[] = {
      {kXMP_NS_DC, "dc:subject[5]", "x", kXMPErr_BadIndex},            // beyond count + 1
      {kXMP_NS_DC, "dc:subject/dc:field", "x", kXMPErr_BadXPath},      // field of an array
      {kXMP_NS_DC, "dc:subject", "x", kXMPErr_BadXPath},               // value on an array
      {kXMP_NS_DC, "nope:thing", "x", kXMPErr_BadSchema},              // unknown prefix
      {kXMP_NS_XMP, "dc:title", "x", kXMPErr_BadSchema},               // prefix and schema disagree
      {kXMP_NS_DC, "dc:title[0]", "x", kXMPErr_BadXPath},              // items count from 1
      {kXMP_NS_DC, "dc:subject[99999999999]", "x", kXMPErr_BadXPath},  // index overflow
      {kXMP_NS_DC, "dc:format",
       "bad\x01"
       "char",
       kXMPErr_BadValue},                                        // control character
      {kXMP_NS_DC, "dc:format", "bad\xC3", kXMPErr_BadUnicode},  // cut UTF-8
  };
  for (const Bad& b : bad) {
    try {
      meta.SetProperty(b.ns, b.path, b.value);
      // Reached only if the set did not throw. ADD_FAILURE records the failure without stopping,
      // so the remaining rows still run.
      ADD_FAILURE() << b.path << " was accepted";
    } catch (const XMP_Error& e) {
      EXPECT_EQ(e.GetID(), b.id) << b.path << ": " << e.GetErrMsg();
    }
  }
  // A failed set leaves nothing half-made behind.
  EXPECT_FALSE(meta.DoesPropertyExist(kXMP_NS_DC, "dc:format"));
}

TEST(XMPMetaTest, CloneIsIndependentAndMergeAddsWhatIsMissing) {
  SXMPMeta a = MakeSample();
  SXMPMeta b = a.Clone();
  b.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "changed");
  std::string v;
  a.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, nullptr);
  EXPECT_EQ(v, "Kelvra <test> & \"quotes\"");

  // The source overlaps the sample on purpose: a differing simple value, a subject already
  // present, a new subject, a new title language and a struct field with another value. Label is
  // wholly new.
  SXMPMeta src;
  src.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "other");
  src.SetProperty(kXMP_NS_XMP, "xmp:Label", "Red");
  src.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "two");
  src.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "three");
  src.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "fr-FR", "Bonjour");
  src.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", "12");

  // A move hands the tree over; the object moved from stays usable.
  SXMPMeta moved;
  moved.SetProperty(kXMP_NS_XMP, "xmp:Label", "Old");
  // The move takes a clone because the original is still needed for the merges below.
  SXMPMeta from = a.Clone();
  moved = std::move(from);
  EXPECT_TRUE(moved.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, nullptr));
  // Label was set on the target before the move, so its absence shows that assignment replaces the
  // old tree instead of merging into it.
  EXPECT_FALSE(moved.DoesPropertyExist(kXMP_NS_XMP, "xmp:Label"));
  from.SetProperty(kXMP_NS_XMP, "xmp:Rating", "3");
  EXPECT_FALSE(moved.DoesPropertyExist(kXMP_NS_XMP, "xmp:Rating"));
  SXMPMeta constructed(std::move(moved));
  EXPECT_TRUE(constructed.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, nullptr));

  SXMPMeta keep = a.Clone();
  // Without options, existing values win and only gaps are filled. Subjects go from one, two to
  // three items because "two" is already there, titles gain fr-FR beside x-default and de-DE, and
  // the duration value stays 90.
  SXMPUtils::AppendProperties(src, &keep);
  keep.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, nullptr);
  EXPECT_EQ(v, "Kelvra <test> & \"quotes\"");
  keep.GetProperty(kXMP_NS_XMP, "xmp:Label", &v, nullptr);
  EXPECT_EQ(v, "Red");
  EXPECT_EQ(keep.CountArrayItems(kXMP_NS_DC, "dc:subject"), 3);
  EXPECT_EQ(keep.CountArrayItems(kXMP_NS_DC, "dc:title"), 3);
  keep.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", &v, nullptr);
  EXPECT_EQ(v, "90");

  SXMPMeta replace = a.Clone();
  // Replacing works field by field inside a struct: value changes from 90 to 12, while scale,
  // which the source does not have, keeps 1/1.
  SXMPUtils::AppendProperties(src, &replace, kXMPUtil_ReplaceOldValues);
  replace.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &v, nullptr);
  EXPECT_EQ(v, "other");
  replace.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", &v, nullptr);
  EXPECT_EQ(v, "12");
  replace.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", &v, nullptr);
  EXPECT_EQ(v, "1/1");
}

TEST(XMPMetaTest, NamespaceRegistration) {
  std::string prefix, uri;
  EXPECT_TRUE(SXMPMeta::GetNamespacePrefix(kXMP_NS_Script, &prefix));
  EXPECT_EQ(prefix, "xmpScript:");
  EXPECT_TRUE(SXMPMeta::RegisterNamespace("http://example.com/kelvra/1.0/", "kvTest", &prefix));
  EXPECT_EQ(prefix, "kvTest:");
  // A taken prefix gives a new, unique one.
  EXPECT_FALSE(SXMPMeta::RegisterNamespace("http://example.com/other/", "kvTest", &prefix));
  // Callers must use the prefix handed back, not the one they suggested, since false here means
  // the two differ.
  EXPECT_NE(prefix, "kvTest:");
  // The returned prefix ends in a colon, which is cut off before looking the URI up again.
  EXPECT_TRUE(SXMPMeta::GetNamespaceURI(prefix.substr(0, prefix.size() - 1).c_str(), &uri));
  EXPECT_EQ(uri, "http://example.com/other/");
  EXPECT_THROW(SXMPMeta::RegisterNamespace("http://example.com/x/", "1bad", nullptr), XMP_Error);
}

TEST(XMPMetaTest, IteratorVisitsLeavesInOrder) {
  SXMPMeta meta;
  meta.SetProperty(kXMP_NS_XMP, "xmp:Label", "Red");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "a");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "b");
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", "T");
  std::vector<std::string> paths;
  // Leaf mode leaves out the schema and array nodes, but a qualifier counts as a leaf: the title's
  // xml:lang follows the item it belongs to.
  SXMPIterator leaves(meta, kXMP_IterJustLeafNodes);
  std::string ns, path, value;
  while (leaves.Next(&ns, &path, &value)) paths.push_back(path + "=" + value);
  const std::vector<std::string> expected = {"xmp:Label=Red", "dc:subject[1]=a", "dc:subject[2]=b",
                                             "dc:title[1]=T", "dc:title[1]/?xml:lang=x-default"};
  EXPECT_EQ(paths, expected);

  paths.clear();
  SXMPIterator all(meta, kXMP_NS_DC, kXMP_IterOmitQualifiers);
  XMP_OptionBits opts;
  while (all.Next(&ns, &path, &value, &opts)) {
    paths.push_back(path);
    // Skipping applies to the node just returned, so dc:subject itself is listed and its items are
    // not. The empty path at the head of the expected list is the schema node, and the title's
    // language is missing because qualifiers are omitted.
    if (path == "dc:subject") all.Skip(kXMP_IterSkipSubtree);
  }
  const std::vector<std::string> expectedAll = {"", "dc:subject", "dc:title", "dc:title[1]"};
  EXPECT_EQ(paths, expectedAll);
}

TEST(XMPMetaTest, DateTextAndComparison) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // Text is normalized on the way back: a time without seconds gains :00, and .250 loses its
  // trailing zero. A date given only to the year or month keeps that precision.
  const Case cases[] = {
      {"2024", "2024"},
      {"2024-05", "2024-05"},
      {"2024-05-06", "2024-05-06"},
      {"2024-05-06T10:11", "2024-05-06T10:11:00"},
      {"2024-05-06T10:11:12Z", "2024-05-06T10:11:12Z"},
      {"2024-05-06T10:11:12.250-05:30", "2024-05-06T10:11:12.25-05:30"},
  };
  for (const Case& c : cases) {
    XMP_DateTime dt;
    SXMPUtils::ConvertToDate(c.text, &dt);
    std::string out;
    SXMPUtils::ConvertFromDate(dt, &out);
    EXPECT_EQ(out, c.formatted) << c.text;
  }
  // Covers empty text, a two-digit year, month 13, February 29 in a non-leap year, hour 25, an
  // incomplete zone offset, a space in place of the T, and trailing text after a valid date.
  for (const char* bad : {"", "24-05-06", "2024-13-01", "2023-02-29", "2024-05-06T25:00",
                          "2024-05-06T10:11:12+2", "2024-05-06 10:11", "2024-05-06T10:11:12Zjunk"}) {
    XMP_DateTime dt;
    EXPECT_THROW(SXMPUtils::ConvertToDate(bad, &dt), XMP_Error) << bad;
  }
  auto date = [](const char* text) {
    XMP_DateTime dt;
    SXMPUtils::ConvertToDate(text, &dt);
    return dt;
  };
  // The same instant in two zones is equal; without zones fields are compared.
  EXPECT_EQ(SXMPUtils::CompareDateTime(date("2024-05-06T10:00:00+02:00"), date("2024-05-06T08:00:00Z")), 0);
  // 23:30 at one hour west of UTC is 00:30Z on May 7, twenty minutes after the second date,
  // although its written day is earlier. Comparing the fields without converting zones would give
  // the opposite sign.
  EXPECT_EQ(SXMPUtils::CompareDateTime(date("2024-05-06T23:30:00-01:00"), date("2024-05-07T00:10:00Z")), 1);
  EXPECT_EQ(SXMPUtils::CompareDateTime(date("2024-05-06T10:00:00"), date("2024-05-06T10:00:01")), -1);
  XMP_DateTime now;
  SXMPUtils::CurrentDateTime(&now);
  EXPECT_TRUE(now.hasDate && now.hasTime && now.hasTimeZone);
}

}  // namespace
