// The records that change a clip's metadata as a whole: timestamping a
// placeholder and clearing its timestamp, and merging an XMP packet into a
// clip. Undo and redo restore the properties and the stored packet, and what
// is re-read from the packet afterwards.
#include <gtest/gtest.h>

#include "model/UndoRedoClipClearRecordDate.h"
#include "model/UndoRedoClipMetadataMerge.h"
#include "model/UndoRedoClipUpdateRecordDate.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"

namespace {

using namespace cliptest;
using kelvra::ui::UndoRedoClipClearRecordDate;
using kelvra::ui::UndoRedoClipMetadataMerge;
using kelvra::ui::UndoRedoClipUpdateRecordDate;
using kelvra::ui::UndoRedoMgr;

std::string Packet(CClipInfo& clip) { return clip.GetXMPBlob(); }

bool SameTime(const XMP_DateTime& a, const XMP_DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.nanoSecond == b.nanoSecond;
}

struct ClipMetadataRecords : testing::Test {
  FreshUndo fresh;
  TestHost host;
  CClipInfoPtr clip = MakeClip(&host);
  UndoRedoMgr* undo = UndoRedoMgr::Get();

  ClipMetadataRecords() {
    clip->SetClipName(u"Scene 4");
    clip->SetScene(u"4");
    clip->SetStatus(1, false);
    clip->InitializeXMP(nullptr, "");
  }
  void Run(UndoRedoable::UndoRedoItem* item) {
    undo->BeginUndoGroup(u"Edit");
    undo->Execute(item);
    undo->EndUndoGroup();
  }
};

TEST_F(ClipMetadataRecords, ATimestampKeepsItsMomentThroughRedoAndLeavesNothingBehindOnUndo) {
  ASSERT_EQ(clip->GetCreationTime().year, 0);
  const std::string before = Packet(*clip);
  ASSERT_EQ(before.find("CreateDate"), std::string::npos);

  Run(new UndoRedoClipUpdateRecordDate(nullptr, clip));
  EXPECT_EQ(clip->GetStatus(), 7u);
  const XMP_DateTime stamped = clip->GetCreationTime();
  EXPECT_GE(stamped.year, 2024);
  EXPECT_NE(Packet(*clip).find("CreateDate"), std::string::npos);
  EXPECT_EQ(clip->GetSaveState(), 1u) << "the clip is modified";

  undo->Undo();
  EXPECT_EQ(clip->GetStatus(), 1u);
  EXPECT_EQ(clip->GetCreationTime().year, 0);
  EXPECT_EQ(Packet(*clip).find("CreateDate"), std::string::npos);
  clip->ReloadFromXMPBlob();
  EXPECT_EQ(clip->GetCreationTime().year, 0) << "reading the packet again brings no date back";

  undo->Redo();
  EXPECT_EQ(clip->GetStatus(), 7u);
  EXPECT_TRUE(SameTime(clip->GetCreationTime(), stamped)) << "redo gives the first run's moment";

  // Clearing the timestamp keeps the time; undo brings status 7 back.
  Run(new UndoRedoClipClearRecordDate(nullptr, clip));
  EXPECT_EQ(clip->GetStatus(), 1u);
  EXPECT_TRUE(SameTime(clip->GetCreationTime(), stamped));
  undo->Undo();
  EXPECT_EQ(clip->GetStatus(), 7u);
  undo->Redo();
  EXPECT_EQ(clip->GetStatus(), 1u);

  // A placeholder that had a date gets it back on undo, in the packet too.
  Run(new UndoRedoClipUpdateRecordDate(nullptr, clip));
  undo->Undo();
  EXPECT_TRUE(SameTime(clip->GetCreationTime(), stamped));
  clip->ReloadFromXMPBlob();
  EXPECT_TRUE(SameTime(clip->GetCreationTime(), stamped));
  EXPECT_EQ(clip->GetStatus(), 1u);
}

TEST_F(ClipMetadataRecords, AMergedPacketIsTakenBackAndGivenAgain) {
  const std::string before = Packet(*clip);
  SXMPMeta incoming;
  incoming.SetProperty(kXMP_NS_DM, "xmpDM:scene", "12B");
  incoming.SetProperty(kXMP_NS_DM, "xmpDM:shotSize", "CU");
  incoming.SetProperty(kXMP_NS_DC, "dc:format", "kept");
  std::string packet;
  incoming.SerializeToBuffer(&packet);

  Run(new UndoRedoClipMetadataMerge(nullptr, clip, packet));
  EXPECT_EQ(clip->GetScene(), u"12B");
  EXPECT_EQ(clip->GetShotSize(), u"CU");
  EXPECT_EQ(clip->GetClipName(), u"Scene 4") << "values the packet lacks stay";
  const std::string after = Packet(*clip);
  EXPECT_NE(after.find("kept"), std::string::npos);
  EXPECT_EQ(host.indexed.size(), 1u);

  host.posted.clear();
  undo->Undo();
  EXPECT_EQ(Packet(*clip), before);
  EXPECT_EQ(clip->GetScene(), u"4");
  EXPECT_EQ(clip->GetSaveState(), 1u);
  EXPECT_FALSE(host.posted.empty()) << "the clip listeners are told";
  undo->Redo();
  EXPECT_EQ(Packet(*clip), after);
  EXPECT_EQ(clip->GetScene(), u"12B");

  // A packet that does not parse changes nothing.
  undo->ClearUndo();
  Run(new UndoRedoClipMetadataMerge(nullptr, clip, "<not xmp"));
  EXPECT_EQ(Packet(*clip), after);
}

}  // namespace
