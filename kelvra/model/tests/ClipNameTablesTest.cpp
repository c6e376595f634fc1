/*
 * These tests pin the tables that turn numeric codes into the text written to XMP or shown to the
 * user, and the helpers that build clip names and paths. Most tests loop over rows of input and
 * expected output and stream the input into the failure message, so a failing row can be found.
 * The pure lookups need no setup. The MIME type and duration display tests work on one clip from
 * cliptest::MakeClip, and there each expectation depends on the status and format or duration set
 * just before it.
 */
#include <gtest/gtest.h>

#include "model/ClipNameTables.h"
#include "model/ClipNaming.h"
#include "model/StringUtility.h"
#include "model/testkit/ClipTestSupport.h"

namespace {

using namespace kelvra::ui;

TEST(ClipNameTables, T1TimeFormats) {
  const std::pair<std::int32_t, const char16_t*> rows[] = {
      {100, u"24Timecode"},       {101, u"25Timecode"},
      {102, u"2997DropTimecode"}, {103, u"2997NonDropTimecode"},
      {104, u"30Timecode"},       {105, u"50Timecode"},
      {106, u"5994DropTimecode"}, {107, u"5994NonDropTimecode"},
      {108, u"60Timecode"},       {109, u"Frames"},
      {110, u"23976Timecode"},    {111, u"16mmFeetFrames"},
      {112, u"35mmFeetFrames"},   {200, u"AudioSamplesTimecode"},
      {201, u"AudioMsTimecode"},  {999, u"InvalidTimecode"},
      {113, u"InvalidTimecode"},
  };
  // Codes 113 and 999 lie outside the listed ones, 113 directly after the last of the first run,
  // and both must end in InvalidTimecode.
  for (const auto& [code, text] : rows) EXPECT_EQ(GetXMPTimeFormatName(code), text) << code;
}

TEST(ClipNameTables, T2FieldOrderT3SampleTypesT4Depth) {
  // The two mappings undo each other for known values: order 0 gives type 1, and type 1 gives
  // order 0 again. Their fallbacks differ: an unknown order becomes type 3, while an unknown type,
  // 3 included, becomes order -1.
  const std::int32_t orders[][2] = {{0, 1}, {1, 2}, {2, 0}, {-1, 3}, {7, 3}};
  for (const auto& o : orders) EXPECT_EQ(FieldOrderToFieldType(o[0]), o[1]) << o[0];
  const std::int32_t types[][2] = {{0, 2}, {1, 0}, {2, 1}, {3, -1}, {-5, -1}};
  for (const auto& t : types) EXPECT_EQ(FieldTypeToFieldOrder(t[0]), t[1]) << t[0];
  EXPECT_EQ(GetXMPFieldOrderName(FieldOrderToFieldType(-1)), u"") << "unknown order: nothing written";
  EXPECT_EQ(GetXMPFieldOrderName(1), u"Upper");
  const std::pair<std::int32_t, const char16_t*> samples[] = {
      {1, u"8Int"},       {2, u"8Int"},   {3, u"16Int"},  {11, u"16Int"},  {4, u"24Int"},
      {12, u"24Int"},     {5, u"32Int"},  {13, u"32Int"}, {6, u"32Float"}, {14, u"32Float"},
      {7, u"Compressed"}, {8, u"Packed"}, {9, u"Other"},  {0, u"Other"},
  };
  for (const auto& [code, text] : samples) EXPECT_EQ(GetXMPAudioSampleTypeName(code), text) << code;
  // Bit depths share the codes of the sample table above: 16 bits give 3, which reads 16Int, and
  // an unlisted depth such as 12 gives 9, which reads Other.
  EXPECT_EQ(AudioBitsToSampleType(16), 3);
  EXPECT_EQ(AudioBitsToSampleType(12), 9);
  EXPECT_EQ(GetVideoPixelDepthName(8), u"8Int");
  EXPECT_EQ(GetVideoPixelDepthName(10), u"Other");
}

TEST(ClipNameTables, T5AlertTypes) {
  EXPECT_EQ(GetAlertTypeKey(0), "AlertVideoTooLow");
  EXPECT_EQ(GetAlertTypeKey(12), "AlertUserNote");
  EXPECT_EQ(GetAlertTypeKey(13), "AlertFramesDropped");
  EXPECT_EQ(GetAlertTypeKey(14), "AlertUnknown");
  EXPECT_EQ(GetAlertTypeFromKey("AlertFramesDropped"), 13);
  EXPECT_EQ(GetAlertTypeDisplayName(13), "Dropped Frames Alert");
  EXPECT_EQ(GetAlertTypeFromKey("AlertAudioNoSignalRight"), 11);
  EXPECT_EQ(GetAlertTypeFromKey("alertusernote"), -1) << "case matters";
  // AlertUnknown is the fallback text for a code outside the table, not a key of its own, so
  // looking it up does not lead back to 14.
  EXPECT_EQ(GetAlertTypeFromKey("AlertUnknown"), -1);
  EXPECT_EQ(GetAlertTypeDisplayName(3), "Audio Clipping Alert (Right Channel)");
  EXPECT_EQ(GetAlertTypeDisplayName(99), "Unknown Alert Type");
}

TEST(ClipNameTables, T6MimeTypes) {
  struct Row {
    std::uint32_t status;
    std::int32_t format;
    const char* mime;
  };
  // Status 1 yields an empty type even with format 200, which yields RDF under status 3. Status 7
  // still reports the type of its format.
  const Row rows[] = {{3, 200, "application/rdf+xml"}, {3, -1, "application/rdf+xml"},
                      {3, 0, "video/x-msvideo"},       {4, 1, "video/x-msvideo"},
                      {3, 2, "video/quicktime"},       {1, 200, ""},
                      {7, 2, "video/quicktime"}};
  const auto clip = cliptest::MakeClip();
  for (const Row& r : rows) {
    clip->SetStatus(r.status, false);
    clip->SetFileFormat(r.format);
    EXPECT_EQ(clip->GetXMPMimeType(), r.mime) << r.status << " " << r.format;
  }
}

TEST(ClipNameTables, T7Durations) {
  struct Row {
    std::int64_t duration, frame;
    const char* value;
    const char* scale;
    bool known;
  };
  // The value is the duration counted in frames and the scale is one frame in seconds. At
  // 254016000000 ticks a second, 10160640000 ticks are 1/25 second, so two seconds give 50. A
  // frame of 8475667200 ticks is 1001/30000 second, and 1001/30 seconds hold 1000 of them. A
  // fifteenth of a second has no listed scale: the count 30 is still delivered, but the scale is
  // empty and the result false.
  const Row rows[] = {
      {2 * 254016000000, 10160640000, "50", "1/25", true},
      {2 * 254016000000, 10160640000 + 7, "50", "1/25", true},  // snapped
      {1001 * 254016000000 / 30, 8475667200, "1000", "1001/30000", true},
      {2 * 254016000000, 254016000000 / 15, "30", "", false},
      {254016000000, 10584000000, "24", "1/24", true},
      {254016000000, 5080320000, "50", "1/50", true},
  };
  for (const Row& r : rows) {
    // Both strings start as "x", so an output the call leaves untouched fails the comparison, even
    // where the expected scale is empty.
    std::string value = "x", scale = "x";
    EXPECT_EQ(GetXMPDurationValue(r.duration, r.frame, &value, &scale), r.known) << r.frame;
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(scale, r.scale);
  }
}

TEST(ClipNameTables, T8AspectT9ChannelsT10Formats) {
  const std::pair<std::int32_t, const char16_t*> aspects[] = {
      {0, u"1/1"},  {1, u"10/11"},  {2, u"40/33"},  {3, u"768/702"}, {4, u"1024/702"},
      {5, u"4/3"},  {6, u"1/1"},    {7, u"3/2"},    {8, u"4/3"},     {9, u"4/3"},
      {10, u"4/3"}, {-1, u"10/11"}, {11, u"10/11"},
  };
  for (const auto& [code, text] : aspects) EXPECT_EQ(GetPixelAspectRatioText(code), text) << code;
  // Several codes share the text 4/3, so text and code do not map one to one. The pair 3/2 belongs
  // to code 7 alone, and an unlisted pair gives -1, not the 10/11 that unknown codes fall back to.
  EXPECT_EQ(PixelAspectRatioFromPair(3, 2), 7);
  EXPECT_EQ(PixelAspectRatioFromPair(16, 9), -1);
  EXPECT_EQ(GetAudioChannelTypeName(1), u"Mono");
  EXPECT_EQ(GetAudioChannelTypeName(2), u"Stereo");
  EXPECT_EQ(GetAudioChannelTypeName(6), u"6 channels");
  // The extension must match as a whole, whatever its case: m2t is known but m2ts is not. A dot in
  // a folder name, as in a.b, does not start an extension.
  const std::pair<const char16_t*, XMP_FileFormat> formats[] = {
      {u"/m/A.MOV", kXMP_MOVFile},     {u"/m/a.avi", kXMP_AVIFile},
      {u"/m/a.m2t", kXMP_MPEGFile},    {u"/m/a.m2ts", kXMP_UnknownFile},
      {u"/m/noext", kXMP_UnknownFile}, {u"C:\\a.b\\noext", kXMP_UnknownFile},
      {u"/m/s.xmp", kXMP_XMLFile},     {u"/m/p.ps", kXMP_PostScriptFile},
      {u"/m/p.JPEG", kXMP_JPEGFile},
  };
  for (const auto& [path, format] : formats) EXPECT_EQ(GetXMPFileFormatForPath(path), format);
  EXPECT_EQ(kXMP_PostScriptFile, 0x50532020u) << "'PS  ', two blanks";
  EXPECT_EQ(kXMP_MPEGFile, 0x4D504547u);
}

TEST(ClipNameTables, NumberAndTextHelpers) {
  // Leading blanks are skipped and reading stops at the first character that is no digit; text
  // without leading digits gives 0.
  EXPECT_EQ(StringToInt64("  42x"), 42);
  EXPECT_EQ(StringToInt64("x42"), 0);
  EXPECT_EQ(StringToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(Int64ToString(-5), "-5");
  // 4000000000 exceeds the largest signed 32-bit value, so a signed conversion would print a
  // negative number.
  EXPECT_EQ(LongToString(4000000000u), u"4000000000");
  EXPECT_EQ(IntToUTF16(-7), u"-7");
  std::u16string text = u"Take_03";
  // The separator in front of the suffix goes with it, so Take_03 becomes Take, not Take_. A
  // suffix that makes up the whole text is refused, since nothing would remain, and so is an empty
  // one.
  EXPECT_TRUE(StripSuffix(text, u"03"));
  EXPECT_EQ(text, u"Take");
  text = u"03";
  EXPECT_FALSE(StripSuffix(text, u"03"));
  EXPECT_FALSE(StripSuffix(text, u""));
}

TEST(ClipNaming, NamesAndLegalFileNames) {
  struct Row {
    const char16_t* base;
    std::int32_t shot, take, count;
    std::uint32_t mode;
    const char16_t* name;
  };
  // Shot and take are padded to two digits but not cut, so 150 stays 150. Shot 0 is left out, and
  // take 1 is left out unless the mode is 1 or the count is not zero, which also adds the
  // exclamation mark. A blank ending the base is not doubled.
  const Row rows[] = {
      {u"Interview", 3, 1, 0, 0, u"Interview 03"},
      {u"Interview", 3, 2, 0, 0, u"Interview 03 (02)"},
      {u"Interview", 3, 1, 0, 1, u"Interview 03 (01)"},
      {u"Interview", 12, 1, 1, 0, u"Interview 12 (!01)"},
      {u"Interview", 150, 1, 0, 0, u"Interview 150"},
      {u"Interview ", 3, 1, 0, 0, u"Interview 03"},
      {u"", 1, 1, 0, 0, u"01"},
      {u"Interview", 0, 2, 0, 0, u"Interview (02)"},
      {u"Shot", 0, 120, 0, 0, u"Shot (120)"},
      {u"Interview", 3, 100, 0, 0, u"Interview 03 (100)"},
  };
  // BuildClipName expects the take before the shot, the reverse of the order in Row.
  for (const Row& r : rows) EXPECT_EQ(BuildClipName(r.base, r.take, r.shot, r.count, r.mode), r.name);
  std::u16string legal;
  // The failure code reports that the name had to change; the legal name is delivered all the
  // same. The outer blanks, the colon and the final dot are dropped, and the slash becomes an
  // underscore.
  EXPECT_EQ(MakeLegalFileName(u"  a/b:c.", legal), CClipInfo::kFail);
  EXPECT_EQ(legal, u"a_bc");
  EXPECT_EQ(MakeLegalFileName(u"Interview 03 (02)", legal), 0);
  EXPECT_EQ(kelvra::utility::StripExtension(u"Shot 1.avi", u".avi"), u"Shot 1");
  // Unlike the format lookup by path, this comparison respects case.
  EXPECT_EQ(kelvra::utility::StripExtension(u"Shot 1.avi", u".AVI"), u"Shot 1.avi");
  std::u16string path = u"C:\\x.d\\clip";
  EXPECT_TRUE(kelvra::utility::SetFileExtension(path, u".xmp"));
  EXPECT_EQ(path, u"C:\\x.d\\clip.xmp");
  // A path that already carries the extension is reported as not changed.
  EXPECT_FALSE(kelvra::utility::SetFileExtension(path, u".xmp"));
}

TEST(ClipNameTables, ShotListDuration) {
  const auto clip = cliptest::MakeClip();
  EXPECT_EQ(clip->GetDurationDisplayString(), u"-") << "a placeholder";
  clip->SetStatus(3, false);
  // Ninety frames of 1/25 second are 3 seconds and 15 frames, hence 00:00:03:15 once the frame
  // duration is known. Until then the text stays a dash.
  clip->SetDuration(90 * 10160640000);
  EXPECT_EQ(clip->GetDurationDisplayString(), u"-") << "no frame duration";
  clip->SetFrameDuration(10160640000);
  EXPECT_EQ(clip->GetDurationDisplayString(), u"00:00:03:15");
  clip->SetStatus(7, false);
  EXPECT_EQ(clip->GetDurationDisplayString(), u"-");
}

}  // namespace
