// Our packets judged by independent tools: exiftool reads what we write and
// writes what we read; xmllint checks that our output is well-formed XML.

#include <gtest/gtest.h>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"

namespace {

using kelvra::testkit::ReadFile;
using kelvra::testkit::RunTool;
using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;

// The length goes along with the data, so a zero byte in the file would not cut the packet short.
SXMPMeta ParseFile(const std::string& path) {
  std::string text = ReadFile(path);
  return SXMPMeta(text.data(), static_cast<XMP_StringLen>(text.size()));
}

XMP_DateTime Date(const char* text) {
  XMP_DateTime dt;
  SXMPUtils::ConvertToDate(text, &dt);
  return dt;
}

// One packet with the kinds of value the tests compare: text that needs escaping, text beyond
// ASCII, an unordered and an ordered array, a title in two languages, a struct, and dates with and
// without a zone. The strings in ExifToolReadsOurPacket repeat these values, so the two change
// together.
SXMPMeta MakePacket() {
  SXMPMeta meta;
  meta.SetProperty(kXMP_NS_XMP, "xmp:Label", "Take 3 <good> & \"clean\"");
  meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", "012");
  meta.SetProperty(kXMP_NS_DM, "xmpDM:shotName", "Grüße – 日本");
  // The option gives the form of the array that the first append creates: plain
  // kXMP_PropValueIsArray makes an rdf:Bag, kXMP_PropArrayIsOrdered below an rdf:Seq.
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "rain");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "night");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:creator", kXMP_PropArrayIsOrdered, "Ann");
  meta.AppendArrayItem(kXMP_NS_DC, "dc:creator", kXMP_PropArrayIsOrdered, "Bo");
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", "Hello");
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "de", "de-DE", "Hallo");
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", "1/1");
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", "90");
  meta.SetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", Date("2024-05-06T10:11:12+02:00"));
  // This date has no zone on purpose: a reader or writer that fills one in is caught by the checks
  // on ModifyDate.
  meta.SetProperty_Date(kXMP_NS_XMP, "xmp:ModifyDate", Date("2024-05-07T08:09:10"));
  return meta;
}

TEST(XMPExifToolTest, ExifToolReadsOurPacket) {
  std::string packet;
  MakePacket().SerializeToBuffer(&packet);
  const std::string path = TempPath("ours.xmp");
  WriteFile(path, packet);

  // Starting from -1 makes a run that sets no status count as failed.
  int status = -1;
  RunTool("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << "xmllint rejects our packet";

  // -X gives XML, which is why the expected label holds &lt; and &quot;; -n turns off exiftool's
  // conversion to readable values, and -struct keeps the duration's fields nested.
  std::string x = RunTool("exiftool -X -n -struct '" + path + "'", &status);
  ASSERT_EQ(status, 0) << x;
  // exiftool can report a problem as a Warning tag and still exit with 0, so the status alone is
  // not enough.
  EXPECT_EQ(x.find("Warning"), std::string::npos) << x;
  // Each string is looked for anywhere in the output. Both items of an array stand in one string,
  // line breaks included, so a swapped order fails.
  const char* expected[] = {
      "<XMP-xmp:Label>Take 3 &lt;good&gt; &amp; &quot;clean&quot;</XMP-xmp:Label>",
      "<XMP-xmpDM:Scene>012</XMP-xmpDM:Scene>",
      "<XMP-xmpDM:ShotName>Grüße – 日本</XMP-xmpDM:ShotName>",
      "<rdf:Bag>\n   <rdf:li>rain</rdf:li>\n   <rdf:li>night</rdf:li>\n  </rdf:Bag>",
      // exiftool lists every array as a Bag; the order is what counts.
      "<rdf:Bag>\n   <rdf:li>Ann</rdf:li>\n   <rdf:li>Bo</rdf:li>\n  </rdf:Bag>",
      "<XMP-dc:Title>Hello</XMP-dc:Title>",
      "<XMP-dc:Title-de-DE>Hallo</XMP-dc:Title-de-DE>",
      // exiftool reads the rational scale as a number: 1/1 is 1.
      "<XMP-xmpDM:Scale>1</XMP-xmpDM:Scale>",
      "<XMP-xmpDM:Value>90</XMP-xmpDM:Value>",
      "<XMP-xmp:CreateDate>2024:05:06 10:11:12+02:00</XMP-xmp:CreateDate>",
      "<XMP-xmp:ModifyDate>2024:05:07 08:09:10</XMP-xmp:ModifyDate>",
  };
  for (const char* e : expected) EXPECT_NE(x.find(e), std::string::npos) << "missing " << e << "\n" << x;
}

TEST(XMPExifToolTest, WeReadWhatExifToolWrites) {
  const std::string path = TempPath("theirs.xmp");
  // exiftool does not write over an existing file with -o, so one left by an earlier run would
  // make this run fail.
  std::remove(path.c_str());
  int status = -1;
  // A list tag given twice adds two items, and the flattened DurationScale and DurationValue
  // become fields of the xmpDM:duration struct. The shell needs the quotes for the spaces in the
  // dates and the markup in the label.
  std::string out =
      RunTool("exiftool -q -o '" + path +
                  "' -XMP-xmp:Label='Take 3 <good> & \"clean\"' -XMP-dc:Subject=rain -XMP-dc:Subject=night"
                  " -XMP-dc:Creator=Ann -XMP-dc:Creator=Bo -XMP-dc:Title=Hello -XMP-dc:Title-de-DE=Hallo"
                  " -XMP-xmpDM:DurationScale=1/1 -XMP-xmpDM:DurationValue=90"
                  " '-XMP-xmp:CreateDate=2024:05:06 10:11:12+02:00' '-XMP-xmp:ModifyDate=2024:05:07 08:09:10'"
                  " 2>&1",
              &status);
  ASSERT_EQ(status, 0) << out;

  SXMPMeta meta = ParseFile(path);
  std::string v, lang;
  ASSERT_TRUE(meta.GetProperty(kXMP_NS_XMP, "xmp:Label", &v, nullptr));
  EXPECT_EQ(v, "Take 3 <good> & \"clean\"");
  ASSERT_EQ(meta.CountArrayItems(kXMP_NS_DC, "dc:subject"), 2);
  // Items count from 1, so 2 is the second subject, "night".
  meta.GetArrayItem(kXMP_NS_DC, "dc:subject", 2, &v, nullptr);
  EXPECT_EQ(v, "night");
  XMP_OptionBits opts = 0;
  // Only the options matter here, so no value is asked for; the ordered bit has to come from the
  // file's rdf:Seq.
  meta.GetProperty(kXMP_NS_DC, "dc:creator", nullptr, &opts);
  EXPECT_TRUE(opts & kXMP_PropArrayIsOrdered);
  ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "de", "de-DE", &lang, &v, nullptr));
  EXPECT_EQ(v, "Hallo");
  ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", &lang, &v, nullptr));
  EXPECT_EQ(v, "Hello");
  ASSERT_TRUE(meta.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", &v, nullptr));
  EXPECT_EQ(v, "90");
  XMP_DateTime dt;
  ASSERT_TRUE(meta.GetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", &dt, nullptr));
  EXPECT_EQ(SXMPUtils::CompareDateTime(dt, Date("2024-05-06T10:11:12+02:00")), 0);
  EXPECT_TRUE(dt.hasTimeZone);
  ASSERT_TRUE(meta.GetProperty_Date(kXMP_NS_XMP, "xmp:ModifyDate", &dt, nullptr));
  // The date was written without a zone and has to stay so, not take on the zone of the machine.
  EXPECT_FALSE(dt.hasTimeZone);
  EXPECT_EQ(SXMPUtils::CompareDateTime(dt, Date("2024-05-07T08:09:10")), 0);
}

TEST(XMPExifToolTest, ExifToolCopyOfOurPacketReadsBackTheSame) {
  const std::string ours = TempPath("copy-src.xmp");
  const std::string copy = TempPath("copy-dst.xmp");
  // As above, exiftool would refuse to write to an existing copy.
  std::remove(copy.c_str());
  std::string packet;
  SXMPMeta original = MakePacket();
  original.SerializeToBuffer(&packet);
  WriteFile(ours, packet);
  int status = -1;
  // -all:all copies each tag into the group it came from, so the properties keep their namespaces.
  std::string out =
      RunTool("exiftool -q -tagsFromFile '" + ours + "' -all:all -o '" + copy + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;

  // Every leaf we wrote comes back with the same value.
  SXMPMeta back = ParseFile(copy);
  // Arrays and structs have no value of their own, so only leaves are visited, and the xml:lang
  // qualifiers of the titles are left out. An item's path carries its index, so the lookup in the
  // copy checks the order too.
  SXMPIterator it(original, kXMP_IterJustLeafNodes | kXMP_IterOmitQualifiers);
  std::string ns, path, value;
  int leaves = 0;
  while (it.Next(&ns, &path, &value)) {
    std::string theirs;
    EXPECT_TRUE(back.GetProperty(ns.c_str(), path.c_str(), &theirs, nullptr)) << path;
    EXPECT_EQ(theirs, value) << path;
    ++leaves;
  }
  // Guards against a loop that compared nothing. MakePacket gives 13 leaves: three texts, two
  // subjects, two creators, two titles, two duration fields and two dates.
  EXPECT_GT(leaves, 10);
}

}  // namespace
