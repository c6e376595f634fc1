/*
 * Runs clip add and clip remove records through the undo manager against an in-memory project,
 * with real media files in a temporary folder. Each test builds a clip and its file, executes a
 * record inside an undo group, then steps through Undo, and in one case Redo. The records call
 * back into the host, whose fields therefore serve both as the project state and as a log of what
 * was asked of it. The tests compare that log with where the media file ended up on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/UndoRedoClipAdd.h"
#include "model/UndoRedoClipDelete.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"

namespace {

using cliptest::CClipInfo;
using cliptest::CClipInfoPtr;
using kelvra::ui::UndoRedoClipAdd;
using kelvra::ui::UndoRedoClipDelete;
using kelvra::ui::UndoRedoMgr;
namespace fs = std::filesystem;

// A project with one bin and a Project panel, as the records see it.
class ProjectHost : public cliptest::TestHost {
 public:
  std::u16string folder;
  std::vector<CClipInfoPtr> bin;
  // The logs hold raw pointers because they are compared by identity; the test's own clip pointer
  // keeps the object alive meanwhile.
  std::vector<std::pair<const CClipInfo*, std::int32_t>> inserted;
  std::vector<const CClipInfo*> removedRows;
  std::vector<const CClipInfo*> mediaInfoRequests;
  std::int32_t counter = 0;
  // Reported as the row of whichever clip is asked about. A removal that saw row 4 puts the clip
  // back on undo with position 3, the row above it.
  std::int32_t row = 5;

  std::u16string GetProjectFolder() override { return folder; }
  // Returns the index of the new entry, so the first add gives 0. Duplicates are not filtered: a
  // clip added twice would show up as a two-entry bin and fail the comparisons.
  std::int32_t AddClipToProjectBin(const CClipInfoPtr& clip) override {
    bin.push_back(clip);
    return static_cast<std::int32_t>(bin.size()) - 1;
  }
  // The size comparison tells whether the clip was there; a clip that is not in the bin gives
  // false and changes nothing.
  bool RemoveClipFromBins(const CClipInfoPtr& clip) override {
    const auto before = bin.size();
    std::erase(bin, clip);
    return bin.size() != before;
  }
  // Take 1 counts towards the clip counter and other takes do not, which is what separates the two
  // add tests.
  bool AffectsClipAddCounter(const CClipInfoPtr& clip) override { return clip->GetTake() == 1; }
  std::int32_t GetClipAddCounter() override { return counter; }
  void SetClipAddCounter(std::int32_t count) override { counter = count; }
  bool HasProjectPanel() override { return true; }
  std::int32_t FindClipRow(const CClipInfoPtr&) override { return row; }
  void RemoveClipRow(const CClipInfoPtr& clip) override { removedRows.push_back(clip.get()); }
  void InsertClipRow(const CClipInfoPtr& clip, std::int32_t position) override {
    inserted.emplace_back(clip.get(), position);
  }
  bool ClipMatchesSearchFilter(const CClipInfoPtr&) override { return true; }
  std::int32_t RequestClipMediaInfo(const CClipInfoPtr& clip) override {
    mediaInfoRequests.push_back(clip.get());
    return 0;
  }
};

struct ClipAddRecord : ::testing::Test {
  cliptest::FreshUndo undo;
  ProjectHost host;
  std::string project = kelvra::testkit::TempPath("project");

  void SetUp() override {
    // Starts from an empty tree, because a file left in Deleted Clips would push the next removed
    // clip to a copy name.
    fs::remove_all(project);
    fs::create_directories(project + "/Clips");
    host.folder = yulcore::ToUTF16(project);
  }
  // A recorded clip "Day 01.avi" of `take` whose media file is in the clips folder.
  CClipInfoPtr RecordedClip(std::int32_t take) {
    CClipInfoPtr clip = cliptest::MakeClip(&host);
    clip->SetRootName(u"Day");
    clip->SetFileCounter(1);
    clip->SetTake(take);
    // Take 2 needs its own file name so that both clips of one test can have media in the same
    // folder.
    const std::u16string name = take == 1 ? u"Day 01.avi" : u"Day 01 (02).avi";
    clip->SetFileName(name);
    clip->SetExtensionFromFileName(name, false);
    clip->SetImportPath(yulcore::ToUTF16(project + "/Clips"));
    clip->SetFileFormat(1);
    clip->SetStatus(3, false);
    clip->SetFileSize(4);
    // The path comes from the clip, so the file name and import path must be set before this. The
    // stream is a temporary and closes at the end of the statement, so the file is complete before
    // a record moves it.
    std::ofstream(yulcore::ToUTF8(clip->GetMediaFilePath())) << "media";
    return clip;
  }
  // One group around one item makes a single undo step, so one Undo call in a test reverses the
  // whole record.
  void Run(UndoRedoable::UndoRedoItem* item, const char16_t* label) {
    UndoRedoMgr* manager = UndoRedoMgr::Get();
    manager->BeginUndoGroup(label);
    manager->Execute(item);
    manager->EndUndoGroup();
  }
};

TEST_F(ClipAddRecord, AddUndoRedoMovesTheClipMediaAndCounter) {
  CClipInfoPtr clip = RecordedClip(1);
  Run(new UndoRedoClipAdd(nullptr, clip, 3), u"Auto New Shot");
  EXPECT_EQ(host.bin, std::vector<CClipInfoPtr>{clip});
  EXPECT_EQ(host.counter, 1);
  ASSERT_EQ(host.inserted.size(), 1u);
  EXPECT_EQ(host.inserted[0].second, 3) << "the row goes after the given position";
  EXPECT_TRUE(host.mediaInfoRequests.empty()) << "a first add reads nothing again";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto New Shot");

  UndoRedoMgr::Get()->Undo();
  EXPECT_TRUE(host.bin.empty());
  EXPECT_EQ(host.counter, 0);
  EXPECT_EQ(host.removedRows.size(), 1u);
  EXPECT_FALSE(fs::exists(project + "/Clips/Day 01.avi"));
  EXPECT_TRUE(fs::exists(project + "/Deleted Clips/Day 01.avi")) << "the media waits for a redo";

  UndoRedoMgr::Get()->Redo();
  EXPECT_EQ(host.bin, std::vector<CClipInfoPtr>{clip});
  EXPECT_EQ(host.counter, 1);
  EXPECT_TRUE(fs::exists(project + "/Clips/Day 01.avi"));
  EXPECT_FALSE(fs::exists(project + "/Deleted Clips/Day 01.avi"));
  // The list was empty after the first add, so this one entry comes from the later steps: media
  // that has been moved away and back is read again.
  EXPECT_EQ(host.mediaInfoRequests, std::vector<const CClipInfo*>{clip.get()});
}

TEST_F(ClipAddRecord, ATakeLeavesTheCounterAndAnAnalysedClipKeepsItsMedia) {
  CClipInfoPtr take = RecordedClip(2);
  Run(new UndoRedoClipAdd(nullptr, take, -1), u"Add");
  EXPECT_EQ(host.counter, 0);
  UndoRedoMgr::Get()->Undo();
  EXPECT_TRUE(fs::exists(project + "/Deleted Clips/Day 01 (02).avi"));

  CClipInfoPtr analysed = RecordedClip(1);
  // Status 4 instead of 3 is what keeps the file in place on undo; the rest of the setup is the
  // same as for a recorded clip.
  analysed->SetStatus(4, false);
  Run(new UndoRedoClipAdd(nullptr, analysed, -1), u"Add");
  UndoRedoMgr::Get()->Undo();
  EXPECT_TRUE(fs::exists(project + "/Clips/Day 01.avi")) << "analysed media stays where it is";
}

// No project folder is open: there is no deleted-clips folder to keep the
// media in, so it stays where it is, and nothing is written at the root of
// the disk (which "" + "/Deleted Clips" would name).
TEST_F(ClipAddRecord, RemovalWithoutAProjectFolderLeavesTheMediaWhereItIs) {
  const fs::path root = fs::path("/") / "Deleted Clips";
  // The machine may already have such a folder, so the test compares with the state beforehand
  // instead of requiring that it is absent.
  const bool rootFolderBefore = fs::exists(root);
  // Only the host's answer is emptied. The clip's import path is built from the project member, so
  // its media still lands in the temporary folder.
  host.folder.clear();
  CClipInfoPtr clip = RecordedClip(1);
  const std::string name = "Day 01.avi";
  Run(new UndoRedoClipDelete(nullptr, clip), u"Remove Clip");
  EXPECT_TRUE(host.bin.empty());
  EXPECT_TRUE(fs::exists(project + "/Clips/" + name)) << "the media stays in its folder";
  const bool movedToRoot = fs::exists(root / name);
  EXPECT_FALSE(movedToRoot);
  EXPECT_EQ(fs::exists(root), rootFolderBefore) << "no folder is made at the root";
  // Cleans up if the expectations above failed. The file has to be moved out first, since
  // fs::remove does not delete a directory that still has entries.
  if (movedToRoot) fs::rename(root / name, project + "/Clips/" + name);
  if (!rootFolderBefore && fs::exists(root)) fs::remove(root);

  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(host.bin, std::vector<CClipInfoPtr>{clip});
  EXPECT_TRUE(fs::exists(project + "/Clips/" + name));
  EXPECT_EQ(clip->GetFileName(), u"Day 01.avi");
}

TEST_F(ClipAddRecord, RemovalGivesACopyNameWhenTheDeletedFolderHoldsTheName) {
  fs::create_directories(project + "/Deleted Clips");
  // Both the plain name and the first copy name are occupied, so the search goes from "Day 01.avi"
  // past "Day 01 (Copy).avi" to "Day 01 (Copy 01).avi".
  for (const char* taken : {"Day 01.avi", "Day 01 (Copy).avi"})
    std::ofstream(project + "/Deleted Clips/" + taken) << "old";
  CClipInfoPtr clip = RecordedClip(1);
  host.row = 4;
  Run(new UndoRedoClipDelete(nullptr, clip), u"Remove Clip");
  EXPECT_TRUE(host.bin.empty());
  EXPECT_EQ(clip->GetFileName(), u"Day 01 (Copy 01).avi");
  EXPECT_TRUE(fs::exists(project + "/Deleted Clips/Day 01 (Copy 01).avi"));

  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(host.bin, std::vector<CClipInfoPtr>{clip});
  ASSERT_EQ(host.inserted.size(), 1u);
  EXPECT_EQ(host.inserted[0].second, 3) << "back after the row above it";
  // Undo moves the media back under the copy name it was given, not under its earlier name.
  EXPECT_TRUE(fs::exists(project + "/Clips/Day 01 (Copy 01).avi"));
}

}  // namespace
