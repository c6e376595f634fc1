// Metadata paste and shot relocation: what the target keeps and what it
// takes, in its properties and its XMP; one undo step that restores the
// packet, the properties and the files; a relocation whose files cannot take
// the new names leaves everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/ClipNaming.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using kelvra::ui::UndoRedoMgr;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// Stands in for the bin that hands out take numbers. The next take is fixed at 2, so the name a
// relocation must reach is known beforehand: root Scene, shot 2 and take 2 give "Scene 02 (02)".
struct ShotHost : TestHost {
  std::int32_t nextTake = 2;
  std::int32_t GetNextTakeNumber(std::u16string& name, const std::u16string& root, std::int32_t,
                                 std::int32_t shot, std::int32_t discontinuity) override {
    // The name goes back through the reference and the take through the return value. Both come
    // from nextTake, so they cannot disagree.
    name = kelvra::ui::BuildClipName(root, nextTake, shot, discontinuity, 0);
    return nextTake;
  }
  void NotifyCommentMarkersChanged(const CClipInfoPtr&) override {}
};

std::string Value(CClipInfo& clip, const char* path) {
  std::string value;
  if (!clip.GetXMPMeta().GetProperty(kXMP_NS_DM, path, &value, nullptr)) return "<none>";
  return value;
}

// A packet without its instance id, which every save renews.
std::string WithoutInstance(std::string packet) {
  const std::size_t at = packet.find("<xmpMM:InstanceID>");
  // Cuts from the opening tag up to the next '<', which removes the tag and its value but leaves
  // the closing tag. The search starts at at + 1 because at itself points to a '<'. The result is
  // no longer well-formed XML and serves for comparing packets treated the same way.
  if (at != std::string::npos) packet.erase(at, packet.find('<', at + 1) - at);
  return packet;
}

// Everything a paste may touch, as one comparable text.
std::string Snapshot(CClipInfo& c) {
  // The bar after each value keeps neighbours apart: "a" and "bc" would otherwise equal "ab" and
  // "c". Sequence goes in as a whole number and the creation time as its year, so a test that
  // depends on the day checks it separately.
  std::string s;
  for (const std::u16string& t :
       {c.GetFileName(), c.GetClipName(), c.GetRootName(), c.GetScene(), c.GetShotSize(), c.GetProjectName(),
        c.GetNote(), c.GetFileCodec(), c.GetDeviceName(), c.GetShotGUID(), c.GetExtension()})
    s += yulcore::ToUTF8(t) + "|";
  for (std::int64_t n :
       {std::int64_t{c.GetTake()}, std::int64_t{c.GetFileCounter()}, std::int64_t{c.GetImageWidth()},
        std::int64_t{c.GetImageHeight()}, c.GetFrameDuration(), c.GetDuration(), c.GetStartTime(),
        std::int64_t{c.GetGoodFlag()}, std::int64_t{c.GetRating()}, std::int64_t{c.GetFieldOrder()},
        std::int64_t{c.GetFileFormat()}, c.GetVideoInPoint(), c.GetVideoOutPoint(),
        static_cast<std::int64_t>(c.GetSequence()), std::int64_t{c.GetCreationTime().year}})
    s += std::to_string(n) + "|";
  return s;
}

// Members are built in the order declared, so fresh exists before undo is fetched. The clips made
// here receive a pointer to host, which outlives the local clips of a test body because it belongs
// to the fixture.
struct ClipPaste : testing::Test {
  FreshUndo fresh;
  ShotHost host;
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  std::string clips = kelvra::testkit::TempPath("paste") + "/Clips";

  void SetUp() override {
    // Removes the parent folder, not just Clips, so media and info files of an earlier run cannot
    // take part in a rename. Calling this again within a test is allowed and gives an empty tree.
    fs::remove_all(fs::path(clips).parent_path());
    fs::create_directories(clips + "/Clip Info");
  }

  // A recorded PAL clip "Day 01.avi" of the shot "Day 01", analysed, with its
  // own comment marker, its media and its clip-info file on disk.
  CClipInfoPtr Recorded(bool withFiles = true) {
    CClipInfoPtr c = MakeClip(&host);
    c->SetRootName(u"Day");
    c->SetFileCounter(1);
    c->SetTake(1);
    c->SetClipName(u"Day 01");
    c->SetFileName(u"Day 01.avi");
    c->SetExtensionFromFileName(u"Day 01.avi", false);
    c->SetImportPath(yulcore::ToUTF16(clips));
    c->SetFileFormat(1);
    c->SetStatus(3, false);
    // A frame of 1/25 second makes the 10 second duration below 250 frames, and the start at 3600
    // seconds reads as 01:00:00:00. The paste test expects exactly these numbers in the packet.
    c->SetFrameDuration(kSecond / 25);
    c->SetImageSize(720, 576);
    c->SetDuration(10 * kSecond);
    c->SetStartTime(3600 * kSecond);
    c->SetFileCodec(u"DV");
    c->SetScene(u"1");
    c->SetNote(u"mine");
    c->SetRating(2);
    c->SetShotGUID(u"{DAY}");
    // The braces zero the time fields, while both flags are set, so the value counts as having a
    // date and a time of midnight.
    XMP_DateTime created{};
    created.year = 2026;
    created.month = 12;
    created.day = 17;
    created.hasDate = created.hasTime = 1;
    c->SetCreationTime(created);
    // The packet is created after the properties are set, so that it holds their values. The
    // status becomes 4 and the marker is added afterwards, which makes the clip an analysed one
    // with a comment of its own.
    c->InitializeXMP(nullptr, "");
    c->SetStatus(4, false);
    c->AddUserDefect(3 * kSecond, u"own marker");
    if (withFiles) {
      // Five is the length of "media", so the stored size agrees with the file. Without media the
      // size keeps its default of 0.
      c->SetFileSize(5);
      std::ofstream(clips + "/Day 01.avi") << "media";
      std::ofstream(clips + "/Clip Info/Day 01.qdvp") << "info";
    }
    return c;
  }
  // A 30 fps HD shot with descriptive metadata and a comment marker.
  CClipInfoPtr Source() {
    // The values differ from those of Recorded, down to frame rate, picture size and start time,
    // so a value taken from the wrong clip shows up in the comparison.
    CClipInfoPtr c = MakeClip(&host);
    c->SetRootName(u"Scene");
    c->SetFileCounter(2);
    c->SetClipName(u"Scene 02");
    c->SetFileName(u"Scene 02");
    c->SetStatus(3, false);
    c->SetFrameDuration(kSecond / 30);
    c->SetImageSize(1920, 1080);
    c->SetDuration(5 * kSecond);
    c->SetStartTime(7200 * kSecond);
    c->SetFileCodec(u"HDV");
    c->SetScene(u"7A");
    c->SetShotSize(u"WS");
    c->SetProjectName(u"Feature");
    c->SetNote(u"source note");
    c->SetGoodFlag(1);
    c->SetRating(5);
    c->SetShotGUID(u"{SHOT}");
    c->SetSequence(20.0f);
    c->InitializeXMP(nullptr, "");
    // Status 1 makes this clip a placeholder, a shot still without media; it is set once the
    // packet exists.
    c->SetStatus(1, false);
    c->AddUserDefect(kSecond, u"source marker");
    return c;
  }
  bool Has(const std::string& name) const { return fs::exists(clips + "/" + name); }
};

TEST_F(ClipPaste, TheTargetKeepsItsOwnAndTakesTheSourcesDescriptionInOneStep) {
  CClipInfoPtr target = Recorded(false);
  CClipInfoPtr source = Source();
  // Building the two clips may leave undo records. Clearing them here lets the later check that
  // nothing is left after one Undo prove that the paste was a single step.
  undo->ClearUndo();
  const std::string packetBefore = target->GetXMPBlob();
  const std::string before = Snapshot(*target);
  // Reads the packet's values anew at each call, so the same lambda serves before and after the
  // paste.
  const auto technical = [&] {
    return std::vector<std::string>{Value(*target, "xmpDM:videoFrameRate"),
                                    Value(*target, "xmpDM:startTimeScale"),
                                    Value(*target, "xmpDM:videoFrameSize/stDim:w"),
                                    Value(*target, "xmpDM:duration/xmpDM:value"),
                                    Value(*target, "xmpDM:startTimecode/xmpDM:timeValue"),
                                    Value(*target, "xmpDM:videoCompressor")};
  };
  const std::vector<std::string> ownTechnical = technical();
  ASSERT_EQ(ownTechnical, (std::vector<std::string>{"25.000000", "25", "720", "250", "01:00:00:00", "DV"}));

  target->PasteMetadata(source);
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Paste Metadata");
  EXPECT_EQ(technical(), ownTechnical) << "the technical XMP stays the target's (it is analysed)";
  // The source has 1/30 second, 1920 pixels, 5 seconds and HDV for these properties, so each line
  // would catch a value that was copied over.
  EXPECT_EQ(target->GetFrameDuration(), kSecond / 25);
  EXPECT_EQ(target->GetImageWidth(), 720u);
  EXPECT_EQ(target->GetDuration(), 10 * kSecond);
  EXPECT_EQ(target->GetStartTime(), 3600 * kSecond);
  EXPECT_EQ(target->GetFileCodec(), u"DV");
  EXPECT_EQ(target->GetClipName(), u"Day 01");
  EXPECT_EQ(target->GetFileName(), u"Day 01.avi");
  EXPECT_EQ(target->GetTake(), 1);
  // The source carries another note, good flag 1 and rating 5. These three stay with the target,
  // while scene, shot size and project name below are taken over.
  EXPECT_EQ(target->GetNote(), u"mine");
  EXPECT_EQ(target->GetGoodFlag(), 0u);
  EXPECT_EQ(target->GetRating(), 2u);
  EXPECT_EQ(target->GetCreationTime().day, 17);
  EXPECT_EQ(target->GetCreationTime().hasDate, 1) << "the date stays a date";
  EXPECT_EQ(target->GetScene(), u"7A");
  EXPECT_EQ(target->GetShotSize(), u"WS");
  EXPECT_EQ(target->GetProjectName(), u"Feature");
  EXPECT_EQ(Value(*target, "xmpDM:scene"), "7A");
  EXPECT_EQ(Value(*target, "xmpDM:comment"), "mine") << "the final commit writes the kept values back";
  const std::string pasted = target->GetXMPBlob();
  EXPECT_EQ(pasted.find("source marker"), std::string::npos) << "comment markers are never pasted";
  EXPECT_NE(pasted.find("own marker"), std::string::npos);
  // State 1 is one of those for which NeedsSave is true, so the pasted data still waits to be
  // saved.
  EXPECT_EQ(target->GetSaveState(), 1u);

  undo->Undo();
  EXPECT_FALSE(undo->CanUndo()) << "one step";
  // The packet must match as a whole, instance id included, so Undo has to put back the old text
  // and not write a new one. Redo is compared without the id.
  EXPECT_EQ(target->GetXMPBlob(), packetBefore);
  EXPECT_EQ(Snapshot(*target), before);
  undo->Redo();
  EXPECT_EQ(WithoutInstance(target->GetXMPBlob()), WithoutInstance(pasted));
  EXPECT_EQ(target->GetScene(), u"7A");
  EXPECT_EQ(target->GetClipName(), u"Day 01");
}

TEST_F(ClipPaste, RemoveXMPValueDeletesOneValueAndStoresOnlyWhenAsked) {
  CClipInfoPtr clip = Recorded(false);
  ASSERT_NE(clip->GetXMPBlob().find("videoFrameRate"), std::string::npos);
  EXPECT_EQ(clip->RemoveXMPValue(clip->GetXMPMeta(), kXMP_NS_DM, "xmpDM:videoFrameRate", false), 0);
  EXPECT_EQ(Value(*clip, "xmpDM:videoFrameRate"), "<none>");
  // The removal has changed the metadata in memory, and the stored packet still holds the old
  // text.
  EXPECT_NE(clip->GetXMPBlob().find("videoFrameRate"), std::string::npos) << "not stored";
  EXPECT_EQ(clip->RemoveXMPValue(clip->GetXMPMeta(), kXMP_NS_DM, "xmpDM:startTimecode", true), 0);
  // Storing writes the whole metadata object, so the frame rate removed earlier without a store
  // disappears now, together with the timecode.
  EXPECT_EQ(clip->GetXMPBlob().find("videoFrameRate"), std::string::npos) << "stored";
  EXPECT_EQ(clip->GetXMPBlob().find("startTimecode"), std::string::npos);
  EXPECT_FALSE(undo->CanUndo()) << "no undo record";
  // The toolkit refuses a prefix it does not know.
  const std::string stored = clip->GetXMPBlob();
  // A failed removal must not store anything, although the last argument asks for it.
  EXPECT_EQ(clip->RemoveXMPValue(clip->GetXMPMeta(), kXMP_NS_DM, "nosuch:scene", true), CClipInfo::kFail);
  EXPECT_EQ(clip->GetXMPBlob(), stored);
}

TEST_F(ClipPaste, ARelocatedClipTakesTheShotsNamesAndItsFilesFollowThroughUndoAndRedo) {
  CClipInfoPtr clip = Recorded();
  CClipInfoPtr shot = Source();
  undo->ClearUndo();
  const std::string packetBefore = clip->GetXMPBlob();
  const std::string before = Snapshot(*clip);

  // The root and the counter come from the shot, the take from the host, and the extension from
  // the clip's own file. Together they give "Scene 02 (02).avi", and the clip-info file follows
  // with its own extension.
  EXPECT_EQ(clip->RelocateToShot(shot), 0);
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Shot Relocation");
  EXPECT_EQ(clip->GetShotGUID(), u"{SHOT}");
  EXPECT_EQ(clip->GetRootName(), u"Scene");
  EXPECT_EQ(clip->GetFileCounter(), 2);
  EXPECT_EQ(clip->GetSequence(), 20.0f);
  EXPECT_EQ(clip->GetTake(), 2);
  EXPECT_EQ(clip->GetClipName(), u"Scene 02 (02)");
  EXPECT_EQ(clip->GetFileName(), u"Scene 02 (02).avi");
  EXPECT_EQ(clip->GetScene(), u"7A");
  EXPECT_EQ(clip->GetNote(), u"mine");
  EXPECT_TRUE(Has("Scene 02 (02).avi"));
  EXPECT_TRUE(Has("Clip Info/Scene 02 (02).qdvp"));
  EXPECT_FALSE(Has("Day 01.avi"));
  // What the packet says agrees: reading it again keeps the new shot.
  clip->ReloadFromXMPBlob();
  EXPECT_EQ(clip->GetRootName(), u"Scene");
  EXPECT_EQ(clip->GetFileCounter(), 2);
  EXPECT_EQ(clip->GetClipName(), u"Scene 02 (02)");
  // Taken after the reload, so Redo is held against values that packet and properties agree on.
  const std::string after = Snapshot(*clip);

  undo->Undo();
  EXPECT_FALSE(undo->CanUndo()) << "the paste is part of the one step";
  EXPECT_EQ(Snapshot(*clip), before);
  EXPECT_EQ(clip->GetXMPBlob(), packetBefore);
  EXPECT_TRUE(Has("Day 01.avi"));
  EXPECT_TRUE(Has("Clip Info/Day 01.qdvp"));
  EXPECT_FALSE(Has("Scene 02 (02).avi"));
  undo->Redo();
  EXPECT_EQ(Snapshot(*clip), after);
  EXPECT_TRUE(Has("Scene 02 (02).avi"));
}

TEST_F(ClipPaste, ARelocationWhoseFilesCannotTakeTheNewNamesLeavesNothingBehind) {
  CClipInfoPtr clip = Recorded();
  CClipInfoPtr shot = Source();
  undo->ClearUndo();
  // Occupies the name the relocation is going to need, which makes the rename of the media
  // impossible.
  std::ofstream(clips + "/Scene 02 (02).avi") << "another take";
  const std::string packetBefore = clip->GetXMPBlob();
  const std::string before = Snapshot(*clip);

  EXPECT_EQ(clip->RelocateToShot(shot), CClipInfo::kFail);
  EXPECT_FALSE(undo->CanUndo()) << "no step";
  EXPECT_EQ(Snapshot(*clip), before);
  EXPECT_EQ(clip->GetXMPBlob(), packetBefore);
  // Reading the contents, and not just asking whether the files exist, would reveal a file that
  // was overwritten or swapped.
  EXPECT_EQ(kelvra::testkit::ReadFile(clips + "/Scene 02 (02).avi"), "another take");
  EXPECT_EQ(kelvra::testkit::ReadFile(clips + "/Day 01.avi"), "media");
}

TEST_F(ClipPaste, AClipWithoutMediaIsRelocatedUnderANameWithoutExtension) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty media file" : "no media file");
    // The fixture has already run this once. The call here gives the second pass an empty folder
    // again and so keeps the two cases independent.
    SetUp();
    CClipInfoPtr clip = Recorded(false);
    // Opening the stream creates the file and nothing is written, so it has zero bytes. It must
    // count the same as no file at all, and the new name gets no .avi.
    if (empty) std::ofstream(clips + "/Day 01.avi").flush();
    EXPECT_EQ(clip->RelocateToShot(Source()), 0);
    EXPECT_EQ(clip->GetFileName(), u"Scene 02 (02)");
  }
}

}  // namespace
