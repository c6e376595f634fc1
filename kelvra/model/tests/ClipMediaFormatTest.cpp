// A clip's format values taken from its file's media information, and a
// media file linked or merged into a placeholder.
#include <gtest/gtest.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <fstream>

#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yulcore/filesupport/File.h"

namespace {

using namespace cliptest;
using kelvra::ui::CClipInfo;

constexpr std::int64_t kSecond = CClipInfo::kTicksPerSecond;
constexpr std::int64_t kPal = kSecond / 25;
// An NTSC frame lasts 1001/30000 s, about 33.37 ms. Multiplying first keeps the integer division
// from dropping a remainder early.
constexpr std::int64_t kNtsc = kSecond * 1001 / 30000;

// The media bin: the information it gives for every file.
class MediaHost : public TestHost {
 public:
  qd::ctrl::MediaInfo info;
  bool readable = true;
  std::int32_t status = 1;
  std::vector<std::u16string> asked;
  // Gives the same information for whatever path is asked, so a newly linked file also reports the
  // fixture's 20 s.
  bool GetMediaInfo(const std::u16string&, qd::ctrl::MediaInfo& out) override {
    if (readable) out = info;
    return readable;
  }
  // Only records the request and never delivers an answer, which lets a test see the clip as it is
  // while waiting.
  void GetMediaInfoAsync(const std::u16string& path) override { asked.push_back(path); }
  std::int32_t GetImporterStatus(const std::u16string&) override { return status; }
};

// Starts from a zeroed struct, so the time zone and nanoseconds stay unset. The two flags are what
// make the fields count; a plain XMP_DateTime{} is an unknown date.
XMP_DateTime Date(int y, int mo, int d, int h, int mi, int s) {
  XMP_DateTime date{};
  date.year = y, date.month = mo, date.day = d, date.hour = h, date.minute = mi, date.second = s;
  date.hasDate = date.hasTime = true;
  return date;
}

// Leaves out fractions and time zone, so comparisons are to the whole second.
std::string Text(const XMP_DateTime& d) {
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return out;
}

struct ClipMediaFormat : testing::Test {
  MediaHost host;
  FreshUndo undo;
  std::string folder = kelvra::testkit::TempPath("media-format");
  CClipInfoPtr clip;
  void SetUp() override {
    std::filesystem::create_directories(folder);
    // The folder is not emptied between tests and one test deletes this file, so it is written
    // again for each.
    std::ofstream(folder + "/A001.mov") << "movie";
    clip = MakeClip(&host);
    clip->SetImportPath(yulcore::ToUTF16(folder));
    clip->SetFileName(u"A001.mov");
    clip->InitializeXMP(nullptr, "");
    host.info.duration = 20 * kSecond;
    // Three ticks off the exact 1/25 s, so a test expecting kPal proves the rounding to a known
    // rate.
    host.info.frameDuration = kPal + 3;  // snapped to PAL
    host.info.pixelAspectNumerator = 16;
    host.info.pixelAspectDenominator = 15;
    host.info.width = 720;
    host.info.height = 576;
    host.info.fieldType = 2;  // lower field first
  }
};

// Pairs are matched as given, neither reduced nor inverted: 2/2 gets no code although 1/1 is 0,
// and 11/10 gets none although 10/11 is 1. The result for no code is -1.
TEST(PixelAspectRatioCode, EveryPairOfTheTableAndNoOther) {
  const struct {
    std::uint32_t n, d;
    std::int32_t code;
  } cases[] = {{1, 1, 0}, {10, 11, 1},  {40, 33, 2},  {768, 702, 3}, {1024, 702, 4}, {4, 3, 5},
               {3, 2, 7}, {16, 15, -1}, {11, 10, -1}, {0, 0, -1},    {2, 2, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(kelvra::ui::PixelAspectRatioCode(c.n, c.d), c.code) << c.n << "/" << c.d;
}

TEST_F(ClipMediaFormat, TheFormatValuesKeepWhatTheFileCannotSay) {
  // A value the file's 16/15 could not produce, so finding it afterwards shows that it was left
  // alone.
  clip->SetPixelAspectRatio(2.0f);
  clip->SetStartTime(7 * kSecond);
  host.info.mediaStart = 3 * kSecond;
  clip->ApplyMediaFormat(host.info, false, false);
  EXPECT_EQ(clip->GetDuration(), 20 * kSecond);
  EXPECT_EQ(clip->GetFrameDuration(), kPal);
  EXPECT_EQ(clip->GetImageWidth(), 720u);
  // The media's field type 2 becomes the clip's field order 1; the two numberings differ.
  EXPECT_EQ(clip->GetFieldOrder(), 1);
  EXPECT_EQ(clip->GetPixelAspectRatio(), 2.0f) << "16/15 has no code";
  EXPECT_EQ(clip->GetStartTime(), 7 * kSecond) << "a start timecode of its own stays";

  host.info.pixelAspectNumerator = 10;
  host.info.pixelAspectDenominator = 11;
  clip->SetStartTime(0);
  host.info.mediaStart = 0;
  clip->ApplyMediaFormat(host.info, false, false);
  // The clip stores the table's code as a float, here 1 for 10/11, and not the quotient 0.909.
  EXPECT_EQ(clip->GetPixelAspectRatio(), 1.0f);
  EXPECT_EQ(clip->GetStartTime(), 0) << "a start of 0 is never taken";

  // A missing file changes nothing.
  std::filesystem::remove(folder + "/A001.mov");
  // A length that would show at once if it were taken; even the forced call below must ignore it
  // because the file is gone.
  host.info.duration = 99 * kSecond;
  clip->ApplyMediaFormat(host.info, false, true);
  EXPECT_EQ(clip->GetDuration(), 20 * kSecond);
}

TEST_F(ClipMediaFormat, TheRecordDateFromTheMediaOrTheFilesCreationAndOnlyWhenForcedOverADate) {
  // 2026-03-14 at 09:00:30.5 by the camera.
  host.info.creationTime = 20526LL * 86400 + 5000;
  // The day comes from creationTime, 20526 days after 1970-01-01, and the time of day from
  // importerTime. The extra 5000 s above would read 01:23:20, yet the result is 09:00:30, with the
  // half second dropped.
  host.info.importerTime = (9 * 3600 + 30) * kSecond + kSecond / 2;
  clip->ApplyMediaFormat(host.info, false, false);
  EXPECT_EQ(Text(clip->GetCreationTime()), "2026-03-14 09:00:30");

  clip->SetCreationTime(Date(2020, 1, 2, 3, 4, 5));
  // Zero stands for media without a recorded date.
  host.info.creationTime = 0;
  clip->ApplyMediaFormat(host.info, false, false);
  EXPECT_EQ(Text(clip->GetCreationTime()), "2020-01-02 03:04:05") << "a date of its own stays";

  // Forced, a file without a recorded date gives the file's creation time,
  // in local time.
  clip->ApplyMediaFormat(host.info, false, true);
  // Created() is in UTC while the clip keeps local time, so it is converted before comparing.
  const auto created = boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(
      yulcore::filesupport::File(yulcore::ToUTF16(folder + "/A001.mov")).Created());
  boost::posix_time::ptime stored;
  kelvra::ui::XMPDateTimeToPTime(clip->GetCreationTime(), stored);
  // The stored date has whole seconds only, so it may lag the file's time by a fraction; the
  // bounds allow for that.
  EXPECT_LE((created - stored).total_seconds(), 1);
  EXPECT_GE((created - stored).total_seconds(), 0);
}

TEST_F(ClipMediaFormat, MarkersFitANewFrameDurationOnly) {
  // Equal to what the host's kPal + 3 is snapped to, so the first call sees no change of rate.
  clip->SetFrameDuration(kPal);
  clip->SetDuration(60 * kSecond);
  clip->AddUserDefect(30 * kSecond, u"late");
  clip->ApplyMediaFormat(host.info, false, false);  // the same rate, a shorter file
  EXPECT_EQ(clip->GetNextUserDefectTime(-1), 30 * kSecond) << "an unchanged rate leaves the markers";
  host.info.frameDuration = kNtsc;
  clip->ApplyMediaFormat(host.info, false, false);
  // Searching from -1 finds the first marker even if it were moved to 0.
  const std::int64_t moved = clip->GetNextUserDefectTime(-1);
  EXPECT_LE(moved, 20 * kSecond) << "fitted into the new length";
  // The marker at 30 s lies beyond the new 20 s length and must land near the end, so a second of
  // slack is allowed.
  EXPECT_GE(moved, 19 * kSecond);
}

TEST_F(ClipMediaFormat, RefreshReadsNowOrAsksAndKeepsTheImportersState) {
  // Differs from the host's default of 1, so the probe state below must have come from this call.
  host.status = 2;
  clip->RefreshFromMedia(false, false, true);
  EXPECT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(clip->GetDuration(), 0) << "the answer comes later";
  EXPECT_EQ(clip->GetMediaProbeState(), 2);
  host.status = 1;
  clip->RefreshFromMedia(true, false, true);
  EXPECT_EQ(clip->GetDuration(), 20 * kSecond);
  EXPECT_EQ(clip->GetMediaProbeState(), 1);
}

// A relinked clip takes its new file's length, as one undoable step.
TEST_F(ClipMediaFormat, LinkingTakesTheNewFilesFormatAndUndoRestoresIt) {
  clip->SetDuration(5 * kSecond);
  clip->SetStatus(kelvra::ui::Placeholder, false);
  std::ofstream(folder + "/B002.mov") << "another movie";
  auto* undo = kelvra::ui::UndoRedoMgr::Get();
  // The group gathers the changes to name, length and status, so the single Undo below reverts the
  // whole link.
  undo->BeginUndoGroup(u"Link");
  ASSERT_TRUE(clip->LinkMedia(yulcore::ToUTF16(folder + "/B002.mov")));
  undo->EndUndoGroup();
  EXPECT_EQ(clip->GetDuration(), 20 * kSecond);
  EXPECT_EQ(clip->GetFileName(), u"B002.mov");
  EXPECT_EQ(clip->GetStatus(), 4u);
  undo->Undo();
  EXPECT_EQ(clip->GetDuration(), 5 * kSecond);
  // A path too long for the record is refused, not cut to another name.
  EXPECT_FALSE(clip->LinkMedia(yulcore::ToUTF16(folder + "/" + std::string(1100, 'x') + ".mov")));
  // The Undo above had already brought this name back, and the refused link must not disturb it.
  EXPECT_EQ(clip->GetFileName(), u"A001.mov");
}

TEST_F(ClipMediaFormat, MergingMovesMarkersByTheWholeSecondsToThePlannedTime) {
  // The shift is the planned 10:00:00 minus the recorded start. Recorded at 09:59:56 it is +4 s,
  // so the marker at 10 s goes to 14 s; at 10:00:01 it is -1 s, giving 9 s. At 09:59:00 it would
  // reach 70 s and is held to the 20 s length. Without a recorded date nothing moves.
  const struct {
    const char* what;
    XMP_DateTime recorded;
    std::int64_t marker;  // where the marker at 10 s goes (within its length of the end)
  } cases[] = {
      {"recorded 4 s before the plan", Date(2026, 3, 14, 9, 59, 56), 14 * kSecond},
      {"recorded a second after the plan", Date(2026, 3, 14, 10, 0, 1), 9 * kSecond},
      {"past the end", Date(2026, 3, 14, 9, 59, 0), 20 * kSecond},
      {"an unknown start", XMP_DateTime{}, 10 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CClipInfoPtr placeholder = MakeClip(&host);
    placeholder->SetImportPath(yulcore::ToUTF16(folder));
    placeholder->SetFileName(u"Shot.mov");
    placeholder->InitializeXMP(nullptr, "");
    placeholder->SetStatus(kelvra::ui::TimestampedPlaceholder, false);
    // The planned time the recorded start is measured against.
    placeholder->SetCreationTime(Date(2026, 3, 14, 10, 0, 0));
    placeholder->SetDuration(60 * kSecond);
    placeholder->AddUserDefect(10 * kSecond, u"slate");
    // Written for each case so that the source is in place whatever the previous merge did with
    // it.
    std::ofstream(folder + "/A001.mov") << "movie";
    ASSERT_TRUE(placeholder->MergeMediaIntoPlaceholder(yulcore::ToUTF16(folder + "/A001.mov"), c.recorded,
                                                       20 * kSecond));
    const std::int64_t at = placeholder->GetNextUserDefectTime(-1);
    EXPECT_LE(at, c.marker);
    // The window is under one second wide, so a marker shifted by a wrong whole second fails.
    EXPECT_GT(at, c.marker - kSecond);
    EXPECT_EQ(placeholder->GetStatus(), 4u);
  }
}

}  // namespace
