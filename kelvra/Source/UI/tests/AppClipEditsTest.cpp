// The clip edits of the shot list in an open project: metadata paste, shot
// relocation and the clip edit records, each undone and redone; the sqlite3
// shell judges the rows the project cache writes after each run, and the
// files on disk follow the clip (media, ".xmp" sidecar, ".qdvp" info file).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoClipClearRecordDate.h"
#include "model/UndoRedoClipDelete.h"
#include "model/UndoRedoClipDeleteUserNote.h"
#include "model/UndoRedoClipMetadataMerge.h"
#include "model/UndoRedoClipMoveUserNote.h"
#include "model/UndoRedoClipUpdateRecordDate.h"
#include "model/UndoRedoClipUpdateUserNote.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using kelvra::testkit::Sql;
using projecttest::FullClip;
using projecttest::kSecond;
using testsupport::AppHome;
using testsupport::RecordingServices;
namespace fs = std::filesystem;

// Text as the hex literal of its UTF-8 bytes (packets are UTF-8 blobs).
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "X'";
  // Bytes above 127 would index the digit table with a negative number if read as a signed char,
  // so the loop takes them as unsigned. "AB" becomes X'4142', and an empty text becomes X''.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'";
}

// Members are built in the order declared, and that order matters: home before app, which takes
// home.package, and base before the two paths made from it. They are destroyed in reverse, so app
// goes before home.
struct AppClipEdits : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo fresh;
  std::unique_ptr<App> app = std::make_unique<App>(std::make_unique<RecordingServices>(home.package));
  std::string base = testkit::TempPath("clip-edits");
  std::string project = base + "/Day1/Day1.kvproj";
  std::string clips = base + "/Day1/Clips";
  CClipInfoPtr shot, clip;
  UndoRedoMgr* undo = UndoRedoMgr::Get();

  // Leaves a saved project of two clips, shot (status 1) and clip (status 3), which every case of
  // the test starts from and must get back to.
  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(base);
    app->BaseFolder = yulcore::ToUTF16(base);
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(project)));
    // The shot "Shot 02": a placeholder with its scene.
    shot = FullClip(nullptr, 2);
    shot->SetStatus(1, false);
    shot->SetClipName(u"Shot 02");
    shot->SetFileName(u"Shot 02");
    shot->SetImportPath(yulcore::ToUTF16(clips));
    // Only the shot carries this scene. The relocation and Paste Metadata cases look for its bytes
    // in the packet of the other clip, where they must be missing at first.
    shot->SetScene(u"Exterior night");
    shot->CommitChanges(false);
    ASSERT_GE(app->AddClipToProjectBin(shot), 0);
    // An imported clip of the shot "Shot 1" with its media, sidecar and
    // clip-info file, and one comment marker at 30 s.
    clip = FullClip(nullptr, 1);
    clip->SetStatus(3, false);
    clip->SetFileFormat(7);
    clip->SetFileName(u"Shot 1.mov");
    clip->SetExtensionFromFileName(u"Shot 1.mov", false);
    clip->SetImportPath(yulcore::ToUTF16(clips));
    // Matches the five bytes of "media" written to the file below.
    clip->SetFileSize(5);
    clip->CommitChanges(false);
    // This also creates the clips folder above it. An ofstream creates no folders, so the three
    // writes below would silently leave nothing behind without this step.
    fs::create_directories(clips + "/Clip Info");
    std::ofstream(clips + "/Shot 1.mov") << "media";
    std::ofstream(clips + "/Shot 1.xmp") << "sidecar";
    std::ofstream(clips + "/Clip Info/Shot 1.qdvp") << "info";
    ASSERT_GE(app->AddClipToProjectBin(clip), 0);
    Save();
    // Adding the clips must not count as history: an undo step left from here could satisfy the
    // CanUndo check in place of the edit under test.
    undo->ClearUndo();
  }
  void TearDown() override { app->Terminate(); }
  // The clock moves while the worker is busy, as the program's does, so a
  // save that finds a clip's file held tries again on it instead of waiting
  // for good.
  void Settle() {
    // Running the pending work can give the worker something new to do, and the worker's results
    // can queue more work here, so the two take turns for several rounds. With no cache open only
    // the pending work runs.
    for (int round = 0; round < 4; ++round) {
      if (ProjectCache* cache = ProjectCache::Get())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      app->RunPending();
    }
  }
  // sqlite3 reads the project file and not the program's memory, so a query means something only
  // after the changes are handed over and the worker has finished.
  void Save() {
    app->SaveModifiedClips();
    Settle();
  }
  std::string Guid(const CClipInfoPtr& c) { return "'" + yulcore::ToUTF8(c->GetGUID()) + "'"; }
  // The files of the clips folder, one name each.
  std::string Files() {
    // Names come out in the order of this list, each ending in a semicolon, and expected strings
    // must follow that order. A file that is not on the list goes unnoticed.
    std::string names;
    for (const char* name :
         {"Shot 1.mov", "Shot 1.xmp", "Clip Info/Shot 1.qdvp", "Shot 02 (02).mov", "Shot 02 (02).xmp",
          "Clip Info/Shot 02 (02).qdvp", "../Deleted Clips/Shot 1.mov", "../Deleted Clips/Shot 1.xmp"})
      if (fs::exists(clips + "/" + name)) names += std::string(name) + ";";
    return names;
  }
};

TEST_F(AppClipEdits, EachEditReachesTheProjectFileAndUndoAndRedoTakeItBackAndAgain) {
  ASSERT_TRUE(testkit::HaveTool("sqlite3"));
  // Counts the clip's markers at exactly 30 s, where SetUp's clip has one. start_TC is in units of
  // which kSecond make a second.
  const std::string marker = "SELECT count(*) FROM m_userDefects WHERE clip_guid=" + Guid(clip) +
                             " AND start_TC=" + std::to_string(30 * kSecond) + ";";
  const struct {
    const char* what;
    std::function<void()> edit;
    // Queries are compared through the shell's text output, where columns are parted by "|". An
    // empty filesAfter means that the edit must leave the files alone, not that no files remain.
    std::string query;
    std::string before, after;
    std::string filesAfter;
  } cases[] = {
      {"Move to this Shot: names, numbers, shot and files", [&] { EXPECT_EQ(clip->RelocateToShot(shot), 0); },
       "SELECT clipname, filename, rootname, file_count, shot_guid=" + Guid(shot) + ", instr(xmp_blob, " +
           Hex("Exterior night") +
           ")>0 FROM m_clips JOIN m_xmpBlobs USING(clip_guid) "
           "WHERE clip_guid=" +
           Guid(clip) + ";",
       "Shot 1|Shot 1.mov|Shot|1|0|0", "Shot 02 (02)|Shot 02 (02).mov|Shot|2|1|1",
       "Shot 02 (02).mov;Shot 02 (02).xmp;Clip Info/Shot 02 (02).qdvp;"},
      {"remove the clip: its media and sidecar wait in the deleted-clips folder",
       [&] { undo->Execute(new UndoRedoClipDelete(app.get(), clip)); },
       "SELECT count(*) FROM m_clips JOIN m_xmpBlobs USING(clip_guid) WHERE clip_guid=" + Guid(clip) + ";",
       "1", "0", "Clip Info/Shot 1.qdvp;../Deleted Clips/Shot 1.mov;../Deleted Clips/Shot 1.xmp;"},
      {"Paste Metadata", [&] { clip->PasteMetadata(shot); },
       "SELECT clipname, instr(xmp_blob, " + Hex("Exterior night") +
           ")>0 FROM m_clips JOIN m_xmpBlobs USING(clip_guid) WHERE clip_guid=" + Guid(clip) + ";",
       "Shot 1|0", "Shot 1|1", ""},
      {"timestamp a placeholder", [&] { undo->Execute(new UndoRedoClipUpdateRecordDate(app.get(), shot)); },
       "SELECT status FROM m_clips WHERE clip_guid=" + Guid(shot) + ";", "1", "7", ""},
      {"add a comment marker",
       [&] { undo->Execute(new UndoRedoClipAddUserNote(app.get(), clip, 40 * kSecond, u"slate")); },
       "SELECT group_concat((start_TC / " + std::to_string(kSecond) +
           ") || ':' || note, ',') FROM m_userDefects "
           "WHERE clip_guid=" +
           Guid(clip) + ";",
       "30:focus soft \u00e9 1", "30:focus soft \u00e9 1,40:slate", ""},
      {"move a comment marker",
       [&] {
         // The query divides start_TC by kSecond, so the row reads 30 before the move and 45 after
         // it.
         undo->Execute(new UndoRedoClipMoveUserNote(app.get(), clip, 30 * kSecond, 45 * kSecond, false));
       },
       "SELECT start_TC / " + std::to_string(kSecond) + " FROM m_userDefects WHERE clip_guid=" + Guid(clip) +
           ";",
       "30", "45", ""},
      {"delete a comment marker",
       [&] { undo->Execute(new UndoRedoClipDeleteUserNote(app.get(), clip, 30 * kSecond, u"")); }, marker,
       "1", "0", ""},
      {"edit a comment marker's note",
       [&] { undo->Execute(new UndoRedoClipUpdateUserNote(app.get(), clip, 30 * kSecond, u"recheck")); },
       "SELECT note FROM m_userDefects WHERE clip_guid=" + Guid(clip) + ";", "focus soft \u00e9 1", "recheck",
       ""},
      {"merge a packet",
       [&] {
         // The incoming packet holds nothing but a scene, so finding "Merged scene" in the clip's
         // blob shows that the merge put it there.
         SXMPMeta incoming;
         incoming.SetProperty(kXMP_NS_DM, "xmpDM:scene", "Merged scene");
         std::string packet;
         incoming.SerializeToBuffer(&packet);
         undo->Execute(new UndoRedoClipMetadataMerge(app.get(), clip, packet));
       },
       "SELECT instr(xmp_blob, " + Hex("Merged scene") + ")>0 FROM m_xmpBlobs WHERE clip_guid=" + Guid(clip) +
           ";",
       "0", "1", ""},
  };
  const std::string filesBefore = "Shot 1.mov;Shot 1.xmp;Clip Info/Shot 1.qdvp;";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also proves that the case before this one was fully taken back. A leftover would make the
    // later comparisons worthless, so the test stops here.
    ASSERT_EQ(Sql(project, c.query), c.before);
    const std::string filesAfter = c.filesAfter.empty() ? filesBefore : c.filesAfter;
    // The group makes one Undo enough to take back the whole edit, however many steps the edit
    // records itself.
    undo->BeginUndoGroup(u"Edit");
    c.edit();
    undo->EndUndoGroup();
    // An edit that recorded nothing would leave the Undo below without its step.
    ASSERT_TRUE(undo->CanUndo());
    Save();
    EXPECT_EQ(Sql(project, c.query), c.after);
    EXPECT_EQ(Files(), filesAfter);

    undo->Undo();
    Save();
    EXPECT_EQ(Sql(project, c.query), c.before);
    EXPECT_EQ(Files(), filesBefore);

    undo->Redo();
    Save();
    EXPECT_EQ(Sql(project, c.query), c.after);
    EXPECT_EQ(Files(), filesAfter);

    // The redo check left the edit in place, so it is undone once more and saved. Clearing redo
    // then keeps this case's step out of the next one.
    undo->Undo();
    Save();
    undo->ClearRedo();
  }
  EXPECT_EQ(Sql(project, "PRAGMA integrity_check;"), "ok");
  // Both clips are still there, including the one that was removed, restored, removed and restored
  // again.
  EXPECT_EQ(Sql(project, "SELECT count(*) FROM m_clips;"), "2");
}

}  // namespace
}  // namespace kelvra::ui
