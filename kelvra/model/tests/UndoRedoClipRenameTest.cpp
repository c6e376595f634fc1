/*
 * Checks that a rename record moves a clip's media, clip-info file and sidecar as one unit, and
 * that Undo and Redo move them together again. The fixture puts real files in a temporary clips
 * folder, runs the record in an undo group and then compares the disk with the clip's properties.
 * Clip status decides what changes: a recorded clip gets a new file name, while a placeholder
 * takes the new shot names and counter. A move that fails part way must leave files, names and
 * undo stack as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/UndoRedoClipRename.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"

namespace {

using cliptest::CClipInfoPtr;
using kelvra::ui::UndoRedoClipRename;
using kelvra::ui::UndoRedoMgr;
namespace fs = std::filesystem;

struct RenameHost : cliptest::TestHost {
  int mediaInfoRequests = 0;
  std::int32_t RequestClipMediaInfo(const CClipInfoPtr&) override { return ++mediaInfoRequests; }
};

struct ClipRenameRecord : ::testing::Test {
  cliptest::FreshUndo undo;
  RenameHost host;
  std::string clips = kelvra::testkit::TempPath("rename") + "/Clips";

  // Also called from inside a test to wipe the folder between cases, so it must work when the
  // files already exist.
  void SetUp() override {
    fs::remove_all(fs::path(clips).parent_path());
    fs::create_directories(clips + "/Clip Info");
  }
  // A clip "Day 01<extension>" in status `status` of file format `format`;
  // its media, clip-info file and (for imported formats) sidecar are on disk
  // when `files` is set.
  CClipInfoPtr Clip(std::uint32_t status, std::int32_t format, const std::u16string& extension, bool files) {
    CClipInfoPtr clip = cliptest::MakeClip(&host);
    clip->SetRootName(u"Day");
    clip->SetClipName(u"Day 01");
    clip->SetFileCounter(1);
    clip->SetFileName(u"Day 01" + extension);
    clip->SetExtensionFromFileName(u"Day 01" + extension, false);
    clip->SetImportPath(yulcore::ToUTF16(clips));
    clip->SetFileFormat(format);
    clip->SetStatus(status, false);
    if (files) {
      clip->SetFileSize(5);
      std::ofstream(clips + "/Day 01" + yulcore::ToUTF8(extension)) << "media";
      std::ofstream(clips + "/Clip Info/Day 01.qdvp") << "info";
      // The sidecar exists just for formats the clip reports as foreign; in these tests that is
      // format 7 and not format 1.
      if (clip->HasForeignFileFormat()) std::ofstream(clips + "/Day 01.xmp") << "sidecar";
    }
    return clip;
  }
  bool Rename(const CClipInfoPtr& clip, const std::u16string& root, const std::u16string& name,
              const std::u16string& file, std::int32_t counter) {
    UndoRedoMgr* manager = UndoRedoMgr::Get();
    // The result is true when the undo stack goes from empty to non-empty. With an earlier step
    // still on the stack, even a successful rename would return false, so callers start with a
    // cleared stack.
    const bool before = manager->CanUndo();
    manager->BeginUndoGroup(u"Shot Relocation");
    manager->Execute(new UndoRedoClipRename(nullptr, clip, root, name, file, counter));
    manager->EndUndoGroup();
    return manager->CanUndo() && !before;
  }
  bool Has(const std::string& name) const { return fs::exists(clips + "/" + name); }
};

TEST_F(ClipRenameRecord, ARecordedClipsFilesFollowItsNameAndComeBackOnUndo) {
  const struct {
    const char* what;
    std::int32_t format;
    const char16_t* extension;
    std::vector<std::string> renamed;
  } cases[] = {
      {"our AVI: media and clip-info file", 1, u".avi", {"Shot 02.avi", "Clip Info/Shot 02.qdvp"}},
      {"an imported file: its sidecar too",
       7,
       u".mov",
       {"Shot 02.mov", "Shot 02.xmp", "Clip Info/Shot 02.qdvp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The redo at the end of the first case leaves "Clip Info/Shot 02.qdvp" behind, a name the
    // second case needs free.
    SetUp();
    UndoRedoMgr::Get()->ClearUndo();
    UndoRedoMgr::Get()->ClearRedo();
    CClipInfoPtr clip = Clip(3, c.format, c.extension, true);
    ASSERT_TRUE(Rename(clip, u"Shot", u"Shot 02", u"Shot 02" + std::u16string(c.extension), 2));
    for (const std::string& name : c.renamed) EXPECT_TRUE(Has(name)) << name;
    EXPECT_FALSE(Has("Day 01" + yulcore::ToUTF8(c.extension)));
    EXPECT_EQ(clip->GetFileName(), u"Shot 02" + std::u16string(c.extension));
    EXPECT_EQ(clip->GetRootName(), u"Day") << "a recorded clip keeps its shot names";
    EXPECT_EQ(clip->GetFileCounter(), 1);

    UndoRedoMgr::Get()->Undo();
    EXPECT_TRUE(Has("Day 01" + yulcore::ToUTF8(c.extension)));
    EXPECT_TRUE(Has("Clip Info/Day 01.qdvp"));
    // The sidecar must be back for format 7 and must not have been created for format 1.
    EXPECT_EQ(Has("Day 01.xmp"), c.format == 7);
    for (const std::string& name : c.renamed) EXPECT_FALSE(Has(name)) << name;
    EXPECT_EQ(clip->GetFileName(), u"Day 01" + std::u16string(c.extension));

    UndoRedoMgr::Get()->Redo();
    for (const std::string& name : c.renamed) EXPECT_TRUE(Has(name)) << name;
    EXPECT_EQ(clip->GetFileName(), u"Shot 02" + std::u16string(c.extension));
    // The host counts across both cases: one request each for execute, undo and redo gives 3 after
    // the first case and 6 after the second, hence the remainder.
    EXPECT_EQ(host.mediaInfoRequests % 3, 0) << "each run reads the media again";
  }
}

TEST_F(ClipRenameRecord, APlaceholderTakesTheShotsNamesAndCounter) {
  // Status 1 with no extension and no files: there is nothing on disk to move, so the record works
  // on the properties alone.
  CClipInfoPtr clip = Clip(1, 0, u"", false);
  ASSERT_TRUE(Rename(clip, u"Shot", u"Shot 02", u"Shot 02", 2));
  EXPECT_EQ(clip->GetRootName(), u"Shot");
  EXPECT_EQ(clip->GetClipName(), u"Shot 02");
  EXPECT_EQ(clip->GetFileCounter(), 2);
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(clip->GetRootName(), u"Day");
  EXPECT_EQ(clip->GetClipName(), u"Day 01");
  EXPECT_EQ(clip->GetFileCounter(), 1);
  EXPECT_EQ(clip->GetFileName(), u"Day 01");
}

TEST_F(ClipRenameRecord, ATakenNameOrAFailedMoveLeavesEveryFileAndNameAsItWas) {
  // The media's new name is taken: nothing moves, the other file stays whole.
  CClipInfoPtr clip = Clip(3, 7, u".mov", true);
  // The content differs from "media", so the reads below can tell an untouched file from one that
  // was overwritten.
  std::ofstream(clips + "/Shot 02.mov") << "another clip";
  EXPECT_FALSE(Rename(clip, u"Shot", u"Shot 02", u"Shot 02.mov", 2)) << "no undo step is left";
  EXPECT_EQ(kelvra::testkit::ReadFile(clips + "/Shot 02.mov"), "another clip");
  EXPECT_EQ(kelvra::testkit::ReadFile(clips + "/Day 01.mov"), "media");
  EXPECT_EQ(clip->GetFileName(), u"Day 01.mov");

  // The sidecar's new name is taken after the media moved: the media comes back.
  fs::remove(clips + "/Shot 02.mov");
  // A directory with an entry inside blocks the sidecar's move reliably, because a file cannot be
  // renamed over it, whereas a plain file could be replaced on some platforms.
  fs::create_directories(clips + "/Shot 02.xmp/inside");
  // The first failure left no undo step, so the stack is still empty here and false again means
  // that nothing was recorded.
  EXPECT_FALSE(Rename(clip, u"Shot", u"Shot 02", u"Shot 02.mov", 2));
  EXPECT_TRUE(Has("Day 01.mov"));
  EXPECT_TRUE(Has("Day 01.xmp"));
  EXPECT_FALSE(Has("Shot 02.mov"));
  EXPECT_EQ(clip->GetFileName(), u"Day 01.mov");
  EXPECT_EQ(clip->GetExtension(), u".mov");
}

}  // namespace
