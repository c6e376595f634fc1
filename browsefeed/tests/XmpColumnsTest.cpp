/*
 * Checks how XMP metadata becomes the text shown in browser columns. Most tests wrap a fragment
 * with Packet, read it through a mask of wanted fields and compare the resulting text; the last
 * one goes through a sidecar file on disk. Two kinds of "nothing" are kept apart throughout: a
 * packet that was read gives a wanted metadata field an empty string if it has no usable value,
 * while input that can't be read gives a row with no entries.
 */
#include <gtest/gtest.h>

#include "FieldValuePrinter.h"
#include "KWBFoundation/StringUtils.h"
#include "browsefeed/XmpColumns.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TimeDisplay.h"

namespace {

using QBF::FieldValue;

// A packet whose rdf:Description holds `body`.
std::string Packet(const std::string& body) {
  // `body` goes in as raw markup without escaping, so a case can supply elements, attributes or
  // entity references. It may use just the prefixes declared here: dc, xmpDM, exif, stDim and rdf.
  return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/")"
         R"( xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/" xmlns:exif="http://ns.adobe.com/exif/1.0/")"
         R"( xmlns:stDim="http://ns.adobe.com/xap/1.0/sType/Dimensions#">)" +
         body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Masks a single field and returns its text. The two bracketed markers keep a missing entry and a
// value of another kind distinct from an empty string, which is a valid result in many cases.
std::string Read(const std::string& field, const std::string& body) {
  const QBF::ContentRow row = QBF::ReadXmpFieldsFromPacket(Packet(body), QBF::MakeXmpFieldMask({field}));
  auto found = row.find(field);
  if (found == row.end()) return "<absent>";
  return found->second.Text() ? *found->second.Text() : "<not text>";
}

// Builds the expected text from the media library itself, frames times ticks per frame, so the
// tests check the choice of rate and the frame count, not the timecode layout.
std::string Timecode(std::int64_t frames, const yulmediatypes::FrameRate& rate, int display) {
  return KWB::MakeStdString(
      yulmediatypes::TimeToTimecode(frames * rate.GetTicksPerFrame(), rate, display, 0));
}

// Fractions are divided out to four decimals, 25/2 giving 12.5000 and 1000/10 giving 100.0000, but
// 0/1 and 5/0 stay as written. Keywords are matched by case: "True" gives Yes while "true" gives
// nothing, and "movie" is known while "MOVIE" is Unknown.
TEST(XmpColumns, ValueRules) {
  // Shown as "Ana" alone, since creator takes the first entry of its list, whereas relation joins
  // its entries with ";".
  const std::string seq2 = "<rdf:Seq><rdf:li>Ana</rdf:li><rdf:li>Ben</rdf:li></rdf:Seq>";
  struct Case {
    const char* field;
    std::string body;
    // Expected text, where "" means an entry that is present but empty. A frame size without its
    // unit and a duration with a scale of 1/48 both end that way. So does the duration of
    // 9000000000000000000 frames: the number still fits in 64 bits, but the time it stands for
    // does not. frameCount does no such check and joins its two parts with " @ " even when both
    // are missing.
    std::string shown;
  } cases[] = {
      {"Name", R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Take 4</rdf:li></rdf:Alt></dc:title>)",
       "Take 4"},
      {"Name", "", ""},
      {"creator", "<dc:creator>" + seq2 + "</dc:creator>", "Ana"},
      {"relation", "<dc:relation><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:relation>",
       "a;b"},
      {"good", "<xmpDM:good>True</xmpDM:good>", "Yes"},
      {"good", "<xmpDM:good>False</xmpDM:good>", "No"},
      {"good", "<xmpDM:good>true</xmpDM:good>", ""},
      {"fileDataRate", "<xmpDM:fileDataRate>25/2</xmpDM:fileDataRate>", "12.5000MB/sec"},
      {"fileDataRate", "<xmpDM:fileDataRate>12</xmpDM:fileDataRate>", "12MB/sec"},
      {"fileDataRate", "<xmpDM:fileDataRate>0/1</xmpDM:fileDataRate>", "0/1MB/sec"},
      {"fileDataRate", "", ""},
      {"GPSAltitude", "<exif:GPSAltitude>1000/10</exif:GPSAltitude>", "100.0000"},
      {"GPSAltitude", "<exif:GPSAltitude>5/0</exif:GPSAltitude>", "5/0"},
      {"videoFrameSize", R"(<xmpDM:videoFrameSize stDim:w="1920" stDim:h="1080" stDim:unit="pixel"/>)",
       "1920 x 1080 pixel"},
      {"videoFrameSize", R"(<xmpDM:videoFrameSize stDim:w="1920" stDim:h="1080"/>)", ""},
      {"videoPixelAspectRatio", "<xmpDM:videoPixelAspectRatio>10:0</xmpDM:videoPixelAspectRatio>", "10/0"},
      {"videoPixelAspectRatio", "<xmpDM:videoPixelAspectRatio>square</xmpDM:videoPixelAspectRatio>",
       "square"},
      {"videoPixelAspectRatio", "<xmpDM:videoPixelAspectRatio>10:11</xmpDM:videoPixelAspectRatio>",
       KWB::MakeStdString(yulmediatypes::PixelAspectRatio{10, 11}.GetDisplayString())},
      {"projectRef", R"(<xmpDM:projectRef xmpDM:type="movie" xmpDM:path="/p/a.kvproj"/>)",
       "Project path: /p/a.kvproj Project type: Movie"},
      {"projectRef", R"(<xmpDM:projectRef xmpDM:type="MOVIE"/>)", "Project type: Unknown"},
      {"startTimecode",
       R"(<xmpDM:startTimecode xmpDM:timeValue="01:00:00:00" xmpDM:timeFormat="25Timecode"/>)",
       "01:00:00:00"},
      {"duration", R"(<xmpDM:duration xmpDM:value="250" xmpDM:scale="1/25"/>)",
       Timecode(250, yulmediatypes::kFrameRate_VideoPAL, 101)},
      {"duration", R"(<xmpDM:duration xmpDM:value="250" xmpDM:scale="1/48"/>)", ""},
      {"duration", R"(<xmpDM:duration xmpDM:value="9000000000000000000" xmpDM:scale="1/25"/>)", ""},
      {"duration", "", ""},
      {"frameCount", R"(<xmpDM:duration xmpDM:value="250" xmpDM:scale="1/25"/>)", "250 @ 1/25"},
      {"frameCount", "", " @ "},
      {"scene", "<xmpDM:scene>12A</xmpDM:scene>", "12A"},
  };
  // EXPECT and not ASSERT, so one wrong rule doesn't hide the cases after it; the message names
  // the field and the fragment.
  for (const Case& c : cases) EXPECT_EQ(Read(c.field, c.body), c.shown) << c.field << " of " << c.body;
}

TEST(XmpColumns, MaskAndRows) {
  const auto mask = QBF::MakeXmpFieldMask({"Path", "ExtraPath", "duration", "26"});
  // Four names set three bits, so one of them is no column of the mask. Of the three, only
  // duration ends up in the row below: being in the mask does not guarantee an entry.
  EXPECT_EQ(mask.count(), 3u);
  const QBF::ContentRow row =
      QBF::ReadXmpFieldsFromPacket(Packet(R"(<xmpDM:duration xmpDM:value="25" xmpDM:scale="1/25"/>)"), mask);
  EXPECT_EQ(row.size(), 1u);
  EXPECT_EQ(row.count("duration"), 1u);
  // Input that doesn't parse gives no entries, not even an empty duration.
  EXPECT_TRUE(QBF::ReadXmpFieldsFromPacket("not xmp at all", mask).empty());
  EXPECT_EQ(QBF::GetXmpFieldList().size(), 72u);
  // Column numbers start at 1 and the table at 0, hence the subtraction: column 70 is at index 69.
  EXPECT_STREQ(QBF::XmpColumnTable[70 - 1].labelKey,
               "$$$/Corvane/Provider/XMPFilesMetadata/Column/altitudeRef=Altitude Ref.");
}

// Outside entities and entity bombs in a packet are refused, never expanded.
TEST(XmpColumns, HostilePackets) {
  // The DOCTYPE has to stand ahead of the packet, as XML allows it only before the root element.
  const std::string xxe = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>)" +
                          Packet("<xmpDM:scene>&e;</xmpDM:scene>");
  // empty() is stricter than comparing the scene with "": a packet that was accepted with the
  // entity merely dropped would still have a scene entry.
  EXPECT_TRUE(QBF::ReadXmpFieldsFromPacket(xxe, QBF::MakeXmpFieldMask({"scene"})).empty());
  std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">)";
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY " + std::string(1, char('a' + i)) + " \"" + std::string(10, '&') + "\">";
  bomb += "]>" + Packet("<xmpDM:scene>&j;</xmpDM:scene>");
  EXPECT_TRUE(QBF::ReadXmpFieldsFromPacket(bomb, QBF::MakeXmpFieldMask({"scene"})).empty());
}

TEST(XmpColumns, Durations) {
  const auto pal = [](std::int64_t f) { return Timecode(f, yulmediatypes::kFrameRate_VideoPAL, 101); };
  EXPECT_EQ(QBF::FormatXmpDuration(250, "1/25"), pal(250));
  EXPECT_EQ(QBF::FormatXmpDuration(0, "1/25"), pal(0));
  // Negative counts are refused, while zero just above is a valid duration with its own timecode.
  EXPECT_EQ(QBF::FormatXmpDuration(-1, "1/25"), "");
  EXPECT_EQ(QBF::FormatXmpDuration((std::int64_t{1} << 31) + 1, "1/25"), "");
  // The cast comes before the shift because 1 << 31 doesn't fit in a 32-bit int. A frame at 1/24
  // also lasts longer than one at 1/25, so the same count covers more time.
  EXPECT_EQ(QBF::FormatXmpDuration(std::int64_t{1} << 31, "1/24"), "")
      << "2^31 frames of film overflow media time";
  // The two scales differ slightly, 100/2997 against 1001/30000 of a second, but have to be taken
  // for the same frame rate and so give the same text.
  EXPECT_EQ(QBF::FormatXmpDuration(1800, "100/2997"), QBF::FormatXmpDuration(1800, "1001/30000"));
  EXPECT_EQ(QBF::FormatXmpDuration(1, "1/48"), "");

  // Marker values: a refused split must leave both outputs as they were.
  std::int64_t frames = -7;
  std::string scale = "keep";
  // This is the text the frameCount column shows when a packet has no duration, so it must be
  // refused and not read as zero frames.
  EXPECT_FALSE(QBF::SplitFrameCount(" @ ", frames, scale));
  EXPECT_FALSE(QBF::SplitFrameCount("1234", frames, scale));
  EXPECT_EQ(frames, -7);
  EXPECT_EQ(scale, "keep");
  EXPECT_TRUE(QBF::SplitFrameCount("1234 @ 1001/30000", frames, scale));
  EXPECT_EQ(frames, 1234);
  EXPECT_EQ(scale, "1001/30000");
  // A count that is no number still splits: it becomes 0, the scale is taken over and the result
  // is true. Callers can't tell it from a real count of 0.
  EXPECT_TRUE(QBF::SplitFrameCount("x @ 1/25", frames, scale));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(scale, "1/25");
}

// A media file's sidecar, as exiftool reads it too.
TEST(XmpColumns, SidecarOfAMediaFile) {
  const std::string media = kelvra::testkit::TempPath("00001.MTS");
  // The media file is filler without any XMP, so the values below can only come from the sidecar.
  // That is found by replacing the extension: 00001.MTS leads to 00001.xmp.
  ASSERT_TRUE(kelvra::testkit::WriteFile(media, std::string(188, '\x47')));
  ASSERT_TRUE(kelvra::testkit::WriteFile(
      kelvra::testkit::TempPath("00001.xmp"),
      Packet(R"(<xmpDM:scene>12A</xmpDM:scene><xmpDM:shotName>Wide</xmpDM:shotName>)"
             R"(<dc:creator><rdf:Seq><rdf:li>Ana</rdf:li></rdf:Seq></dc:creator>)")));
  const QBF::ContentRow row =
      QBF::ReadXmpFieldsFromFile(media, QBF::MakeXmpFieldMask({"scene", "shotName", "creator", "camera"}));
  // "camera" was asked for but isn't in the sidecar, so it is present and empty. A media file that
  // doesn't exist, as below, gives no entries.
  EXPECT_EQ(row,
            (QBF::ContentRow{{"scene", "12A"}, {"shotName", "Wide"}, {"creator", "Ana"}, {"camera", ""}}));
  EXPECT_TRUE(
      QBF::ReadXmpFieldsFromFile(kelvra::testkit::TempPath("missing.MTS"), QBF::MakeXmpFieldMask({"scene"}))
          .empty());
  // An optional cross-check: without exiftool on the machine the test ends here and still passes.
  if (kelvra::testkit::HaveTool("exiftool")) {
    const std::string judged =
        kelvra::testkit::RunTool("exiftool -s3 -XMP-xmpDM:Scene -XMP-xmpDM:ShotName " +
                                 kelvra::testkit::Quote(kelvra::testkit::TempPath("00001.xmp")));
    // With -s3 exiftool prints bare values, one to a line, in the order the tags were asked for.
    EXPECT_EQ(judged, "12A\nWide\n");
  }
}

}  // namespace
