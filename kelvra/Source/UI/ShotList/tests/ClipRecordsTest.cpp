// New records of the shot list and their names: the name format, the
// search for a free name, the safe file name, and the records the
// application makes (shots, takes, script records, placeholders) with what
// they keep of their reference; exiftool reads the packet a take inherits.
#include <gtest/gtest.h>

#include "ShotListTestSupport.h"
#include "com/Result.h"
#include "model/ClipAtoms.h"
#include "model/ClipNaming.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using shotlisttest::FakePanel;
using shotlisttest::ShotListApp;

constexpr std::int32_t kChanged = com::E_FAIL;

struct ClipRecords : ::testing::Test {
  yului::harness::UiPump pump;
  ShotListApp shots;
  App& app = *shots.app;
};

TEST_F(ClipRecords, NamesAreBuiltAndTheFirstFreeOneIsTaken) {
  // The project holds "interview 03.avi": "Interview 03" is taken whatever
  // the case and extension.
  shots.AddClip(u"interview 03.avi", Online);
  const struct {
    const char16_t* base;
    std::int32_t take, shot;
    bool keepTake;
    std::uint32_t recordingMode;
    const char16_t* name;
    std::int32_t number;
  } rows[] = {
      // A new shot is one above the shot number passed (the highest in use).
      {u"Interview", 1, 2, false, 0, u"Interview 04", 4},
      {u"Interview", 1, 0, false, 0, u"Interview 01", 1},
      // A base ending in a blank gets no second blank.
      {u"Interview ", 1, 4, false, 0, u"Interview 05", 5},
      // An empty base starts with the number.
      {u"", 1, 0, false, 0, u"01", 1},
      // Take 1 carries its take part only in take mode.
      {u"Interview", 1, 0, false, 1, u"Interview 01 (01)", 1},
      // A take starts at the take passed and counts up past taken names.
      {u"Interview", 2, 3, false, 0, u"Interview 03 (02)", 2},
      // Keep take: the shot counts, the take stays.
      {u"Interview", 2, 8, true, 0, u"Interview 09 (02)", 9},
      // Characters a file name cannot hold are left out of the name.
      {u"Day: 1/2", 1, 0, false, 0, u"Day 1_2 01", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(yulcore::ToUTF8(row.name));
    app.RecordingMode = row.recordingMode;
    std::u16string name;
    EXPECT_EQ(app.MakeUniqueClipName(name, row.base, row.take, row.shot, row.keepTake, 0), row.number);
    EXPECT_EQ(name, row.name);
  }
  app.RecordingMode = 0u;
  // Shot 0 leaves the shot part out; the discontinuity count follows.
  std::u16string name;
  app.BuildClipName(name, u"Interview", 2, 0, 1);
  EXPECT_EQ(name, u"Interview (02) (!01)");
}

TEST_F(ClipRecords, SanitizedNamesDropWhatAFileNameCannotHold) {
  const struct {
    const char16_t* text;
    const char16_t* safe;
    std::int32_t result;
  } rows[] = {
      {u"Kitchen - 12", u"Kitchen - 12", 0},
      // Leading blanks alone are no change.
      {u"  Kitchen", u"Kitchen", 0},
      {u"   ", u"", 0},
      {u"INT/EXT\\Yard", u"INT_EXT_Yard", kChanged},
      {u"a:b*c?d\"e<f>g|h.i", u"abcdefghi", kChanged},
      {u"..", u"", kChanged},
  };
  for (const auto& row : rows) {
    std::u16string out = u"left over";
    EXPECT_EQ(SanitizeFileName(row.text, out), row.result) << yulcore::ToUTF8(row.text);
    EXPECT_EQ(out, row.safe) << yulcore::ToUTF8(row.text);
  }
}

TEST_F(ClipRecords, RecordsTakeTheirNumbersAndKeepWhatTheyShouldOfTheirReference) {
  FakePanel panel;
  app.SetClipListPanel(&panel);
  app.BaseNameNewShots = 2u;
  app.BaseNameNewShotsCustom = std::u16string(u"Yard: West");
  app.InjectMetadata = 1u;
  app.SetClipAddCounter(4);

  // The reference shot with takes 1 and 3, recorded with its device and
  // technical values and a note.
  const CClipInfoPtr shot = shots.AddClip(u"Yard 07.avi", OnlineAnalyzed);
  shot->SetFileCounter(7);
  shot->SetSequence(70.0f);
  shot->SetDeviceName(u"HDV camera");
  shot->SetDuration(5000);
  shot->SetNote(u"wind");
  shot->SetScene(u"Yard at dawn");
  {
    std::lock_guard<CClipInfo::ClipLock> hold(shot->XMPLock());
    SXMPMeta& xmp = shot->GetXMPMeta();
    for (const char* property :
         {"xmpDM:videoFrameRate", "xmpDM:videoPixelDepth", "xmpDM:videoFrameSize", "xmpDM:videoFieldOrder",
          "xmpDM:duration", "xmpDM:startTimecode", "xmpDM:videoPixelAspectRatio", "xmpDM:videoCompressor"})
      xmp.SetProperty(kXMP_NS_DM, property, "1");
    xmp.SetProperty(kXMP_NS_DM, "xmpDM:scene", "Yard at dawn");
    xmp.SetProperty(kXMP_NS_DM, "xmpDM:shotLocation", "West yard");
  }
  shot->CommitChanges(false);
  const CClipInfoPtr take3 = shots.AddClip(u"Yard 07 (03).avi", OnlineAnalyzed, shot, 3);
  take3->SetFileCounter(7);
  panel.rows = {shot, take3};

  // A fresh shot: named after the custom base made safe, its own shot.
  const CClipInfoPtr fresh = app.CreateClip(false, 1, nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetRootName(), u"Yard: West") << "the root keeps the text as it was";
  EXPECT_EQ(fresh->GetFileName(), u"Yard West 01");
  EXPECT_EQ(fresh->GetShotGUID(), fresh->GetGUID());
  EXPECT_EQ(fresh->GetFileCounter(), 1);
  EXPECT_EQ(fresh->GetTake(), 1);
  EXPECT_FLOAT_EQ(fresh->GetSequence(), 50.0f) << "10 x (counter + 1)";

  // A take placeholder of the shot with takes 1 and 3: take 4, whatever
  // take was asked above 1, its row after take 3's.
  const CClipInfoPtr take4 = app.CreatePlaceholderClip(true, 2, shot, false, true);
  ASSERT_TRUE(take4);
  EXPECT_EQ(take4->GetTake(), 4);
  EXPECT_EQ(take4->GetFileName(), u"Yard 07 (04)");
  EXPECT_EQ(take4->GetShotGUID(), shot->GetShotGUID());
  EXPECT_NE(take4->GetGUID(), shot->GetGUID());
  EXPECT_EQ(take4->GetFileCounter(), 7);
  EXPECT_FLOAT_EQ(take4->GetSequence(), 70.0f);
  EXPECT_EQ(take4->GetDeviceName(), u"HDV camera") << "a take keeps its camera";
  EXPECT_EQ(take4->GetStatus(), Placeholder);
  EXPECT_EQ(take4->GetImportPath(), shots.bin->GetClipsFolderPath());
  EXPECT_EQ(take4->GetDuration(), 0);
  EXPECT_EQ(take4->GetNote(), u"");
  EXPECT_EQ(take4->GetRating(), 1);
  EXPECT_FLOAT_EQ(take4->GetPixelAspectRatio(), -1.0f);
  EXPECT_EQ(panel.rows, (std::vector<CClipInfoPtr>{shot, take3, take4}));
  EXPECT_EQ(panel.GetSelectedClips(), std::vector<CClipInfoPtr>{take4});
  EXPECT_EQ(panel.calls.back(), "SelectShotNameCell");
  EXPECT_EQ(shots.bin->FindClip(take4.get()), take4);

  // Take -1 after take 2: take 3 of its own shot... is taken, so the next
  // free take after the highest; its row follows the row of take 2.
  const CClipInfoPtr other = shots.AddClip(u"Pier 01.avi", OnlineAnalyzed);
  other->SetFileCounter(1);
  const CClipInfoPtr other2 = shots.AddClip(u"Pier 01 (02).avi", OnlineAnalyzed, other, 2);
  other2->SetFileCounter(1);
  panel.rows = {other, other2, shot, take3, take4};
  const CClipInfoPtr next = app.CreatePlaceholderClip(true, -1, other2, true, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetTake(), 3);
  EXPECT_EQ(next->GetFileName(), u"Pier 01 (03)");
  EXPECT_EQ(panel.FindClipRow(next), 2);
  EXPECT_EQ(panel.GetSelectedClips(), std::vector<CClipInfoPtr>{take4}) << "no-select leaves the selection";

  // A new shot derived from the reference: a shot of its own, no camera.
  const CClipInfoPtr derived = app.CreateClip(true, 1, shot);
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->GetShotGUID(), derived->GetGUID());
  EXPECT_EQ(derived->GetDeviceName(), u"");
  EXPECT_EQ(derived->GetFileName(), u"Yard 08");

  // The take's packet: exiftool finds the scene values of the reference and
  // none of its recording's technical values.
  const auto tags = shotlisttest::ExifOfPacket(take4->GetXMPPacketForSave(), "take4");
  EXPECT_EQ(tags.count("XMP-xmpDM:Scene"), 1u);
  EXPECT_EQ(tags.count("XMP-xmpDM:ShotLocation"), 1u);
  for (const char* gone :
       {"XMP-xmpDM:VideoFrameRate", "XMP-xmpDM:VideoPixelDepth", "XMP-xmpDM:VideoFrameSize",
        "XMP-xmpDM:VideoFieldOrder", "XMP-xmpDM:Duration", "XMP-xmpDM:StartTimecode",
        "XMP-xmpDM:VideoPixelAspectRatio", "XMP-xmpDM:VideoCompressor"})
    EXPECT_EQ(tags.count(gone), 0u) << gone;
}

TEST_F(ClipRecords, AScriptRecordIsNamedAfterTheScriptAndCarriesTheScenesPacket) {
  app.SetScriptShotBaseName(u"Kitchen - 12");
  SXMPMeta scene;
  scene.SetProperty(kXMP_NS_DM, "xmpDM:shotName", "Kitchen - 12");
  scene.SetProperty(kXMP_NS_DM, "xmpDM:scene", "12");
  std::string packet;
  scene.SerializeToBuffer(&packet, 0, 0, "", "", 0);

  const CClipInfoPtr named = app.CreateScriptClip(1, packet, u"p1", true);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->GetFileName(), u"Kitchen - 12");
  EXPECT_EQ(named->GetRootName(), u"Kitchen - 12");
  EXPECT_EQ(named->GetShotGUID(), u"p1");
  EXPECT_TRUE(named->IsScriptBased());
  EXPECT_EQ(shotlisttest::ExifOfPacket(named->GetXMPPacketForSave(), "script")["XMP-xmpDM:Scene"], "12");

  // A scene without a shot name: named like any new shot, still script
  // based.
  app.BaseNameNewShots = 2u;
  app.BaseNameNewShotsCustom = std::u16string(u"Day");
  SXMPMeta unnamed;
  unnamed.SetProperty(kXMP_NS_DM, "xmpDM:scene", "13");
  std::string unnamedPacket;
  unnamed.SerializeToBuffer(&unnamedPacket, 0, 0, "", "", 0);
  const CClipInfoPtr plain = app.CreateScriptClip(1, unnamedPacket, u"p2", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetFileName(), u"Day 01");
  EXPECT_TRUE(plain->IsScriptBased());
}

TEST_F(ClipRecords, TheClipAddCounterFollowsWholeSequencesOfShots) {
  const CClipInfoPtr a = shots.AddClip(u"A.avi", Online);
  a->SetSequence(10.0f);
  const CClipInfoPtr b = shots.AddClip(u"B.avi", Online);
  b->SetSequence(20.0f);
  const CClipInfoPtr c = shots.AddClip(u"C.avi", Online);
  c->SetSequence(37.5f);
  app.RecomputeClipAddCounter();
  EXPECT_EQ(app.GetClipAddCounter(), 3);

  // A take 2 beside its take 1 does not move the counter; once take 1 is
  // gone it does (its sequence is whole); a fractional one never does.
  const CClipInfoPtr take2 = shots.AddClip(u"A (02).avi", Placeholder, a, 2);
  take2->SetSequence(10.0f);
  EXPECT_TRUE(app.AffectsClipAddCounter(a));
  EXPECT_FALSE(app.AffectsClipAddCounter(take2));
  EXPECT_FALSE(app.AffectsClipAddCounter(c));
  shots.bin->RemoveClip(a);
  EXPECT_TRUE(app.AffectsClipAddCounter(take2));
}

}  // namespace
}  // namespace kelvra::ui
