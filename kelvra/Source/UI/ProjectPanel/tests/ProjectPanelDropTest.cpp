// Files dragged onto the Project panel as a file manager drops them (file
// URLs in Qt's drag data): ffmpeg-made DV AVI and QuickTime files imported
// on empty space or merged into a placeholder row, folders and other
// machines' files left out, refusals while dragging; the project file
// judged by the sqlite3 shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProjectPanelAppFixture.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "Tracebook/Tracebook.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/FileDrop.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
using testkit::Quote;
using yului::harness::DialogScript;
using yului::harness::FileDrop;

struct ProjectPanelDrop : projectpaneltest::ProjectPanelApp {};

TEST_F(ProjectPanelDrop, OnEmptySpaceOnlyTheLocalFilesAreImportedAfterTheLastRowAsOneStep) {
  NewPlaceholder(u"P1");
  NewPlaceholder(u"P2");
  const std::string dv = Make("A001.avi");
  const std::string folder = card + "/more";
  fs::create_directories(folder);
  Make("more/A009.mov");  // in the folder: never gone through

  // A folder alone is refused while it is dragged; dropped anyway the drop
  // is taken and does nothing.
  {
    FileDrop drag(panel->GetTree(), {folder});
    EXPECT_EQ(drag.Enter(BelowRows()).action, Qt::IgnoreAction);
    EXPECT_FALSE(drag.Move(BelowRows()).accepted);
    EXPECT_FALSE(panel->IsDropAccepted());
    EXPECT_TRUE(drag.Drop(BelowRows()).accepted);
    pump.Drain();
    EXPECT_EQ(panel->CountRows(false), 2);
    EXPECT_FALSE(panel->GetTree()->IsShowingDragFeedback());
  }

  FileDrop drag(panel->GetTree(), {folder, dv, "https://example.com/B001.mov", "file://camera/B002.mov"});
  const auto entered = drag.Enter(OnRow(1));
  EXPECT_TRUE(entered.accepted);
  EXPECT_EQ(entered.action, Qt::CopyAction);
  EXPECT_TRUE(panel->GetTree()->IsShowingDragFeedback());
  EXPECT_TRUE(drag.Move(BelowRows()).accepted);
  EXPECT_TRUE(drag.Drop(BelowRows()).accepted);
  EXPECT_FALSE(panel->GetTree()->IsShowingDragFeedback());
  pump.Drain();

  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"P1", u"P2", u"A001"}));
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Import Clips");
  EXPECT_EQ(Count("Project / Import / Basic Drag & Drop"), 1);
  EXPECT_EQ(Stored("SELECT clipname, filename, status FROM m_clips WHERE filename LIKE 'A00%';"),
            "A001|A001.avi|4");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"P1", u"P2"}));
  EXPECT_EQ(Stored("SELECT count(*) FROM m_clips WHERE filename LIKE 'A00%';"), "0");
}

TEST_F(ProjectPanelDrop, OnAPlaceholderTheFileIsMergedIntoItAndAFailedMergeGivesTheSelectionBack) {
  const CClipInfoPtr first = NewPlaceholder(u"Kitchen");
  const CClipInfoPtr second = NewPlaceholder(u"Garden");
  const std::string mov = Make("K001.mov"), dv = Make("G001.avi");
  panel->SelectRowAt(0, true);
  pump.Drain();
  ASSERT_EQ(panel->GetCurrentRow()->GetClip(), first);

  // Cancel in the notice: nothing merged, the first row selected again.
  {
    FileDrop drag(panel->GetTree(), {dv});
    EXPECT_TRUE(drag.Enter(OnRow(1)).accepted);
    EXPECT_TRUE(drag.Drop(OnRow(1)).accepted);
    DialogScript script;
    script.AnswerCancel("Merge Metadata");
    pump.Drain();
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(second->GetStatus(), 1u);
  EXPECT_EQ(panel->GetSelectedClips(), std::vector<CClipInfoPtr>{first});

  // Again (the notice is shown once a run): the row dropped on is selected
  // alone and takes the file.
  {
    FileDrop drag(panel->GetTree(), {mov});
    drag.Enter(OnRow(1));
    EXPECT_TRUE(drag.Drop(OnRow(1)).accepted);
    pump.Drain();
  }
  EXPECT_EQ(panel->GetSelectedClips(), std::vector<CClipInfoPtr>{second});
  EXPECT_EQ(panel->CountRows(false), 2) << "merged, not imported";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Import and Merge");
  EXPECT_EQ(Stored("SELECT clipname, filename, status FROM m_clips ORDER BY filename;"),
            "Kitchen|Day1 01|1\nGarden|K001.mov|4");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(Stored("SELECT filename, status FROM m_clips WHERE clipname = 'Garden';"), "Day1 02|1");
}

TEST_F(ProjectPanelDrop, AWriteProtectedFileOnARowIsRefusedBeforeAnyMerge) {
  NewPlaceholder(u"Kitchen");
  const std::string mov = Make("K001.mov");
  ASSERT_EQ(chmod(mov.c_str(), 0444), 0);
  FileDrop drag(panel->GetTree(), {mov});
  drag.Enter(OnRow(0));
  EXPECT_TRUE(drag.Drop(OnRow(0)).accepted);
  DialogScript script;
  script.AnswerOK("Protected Content Warning");
  pump.Drain();
  EXPECT_EQ(script.Remaining(), 0u);
  EXPECT_EQ(panel->ClipAt(0)->GetStatus(), 1u);
  EXPECT_EQ(Count("Project / Import / Manual Merge - Files Locked"), 1);
  chmod(mov.c_str(), 0644);
}

}  // namespace
}  // namespace kelvra::ui
