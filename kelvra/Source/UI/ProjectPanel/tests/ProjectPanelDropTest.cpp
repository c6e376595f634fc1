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

#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "Tracebook/Tracebook.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "model/tests/ProjectTestSupport.h"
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

constexpr std::int64_t kSecond = 254016000000;

// The media bin takes DV in AVI and QuickTime; each file one second long.
struct CardMedia : shotlisttest::FakeMedia {
  bool IsSupportedMediaFile(const std::u16string& path) override {
    const std::string p = yulcore::ToUTF8(path);
    const std::string ext = p.substr(p.find_last_of('.') + 1);
    return ext == "avi" || ext == "mov";
  }
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) override {
    if (!IsSupportedMediaFile(path) || !fs::exists(yulcore::ToUTF8(path)))
      return FakeMedia::GetMediaInfo(path, info);
    *info = qd::ctrl::MediaInfo{};
    info->duration = kSecond;
    info->frameDuration = kSecond / 25;
    info->width = 720;
    info->height = 576;
    return 0;
  }
};

// The application as the program starts it (its workspace, its message
// boxes), with no importer plug-ins: the media bin's answers are the test's.
struct ProjectPanelDrop : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("panel-drops");
  std::string cache = testkit::TempPath("panel-drops-cache");
  std::string card = base + "/card";
  std::string project = base + "/Day1/Day1.kvproj";
  std::unique_ptr<App> app;
  CardMedia media;
  ClipList_TabPanel* panel = nullptr;

  void SetUp() override {
    for (const char* tool : {"ffmpeg", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
    fs::remove_all(base);
    fs::remove_all(cache);
    fs::create_directories(card);
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    fs::create_directories(home.prefs + "/plugins");
    setenv("KELVRA_PLUGINS_DIR", (home.prefs + "/plugins").c_str(), 1);
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = yulcore::ToUTF16(base);
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(project)));
    app->SetClipMediaAccess(&media);
    app->AnalyzeImportedFiles = 0u;
    app->SetUsageLogHandle(UTOpenLog("Kelvra"));
    panel = dynamic_cast<ClipList_TabPanel*>(app->GetWorkspace()->CreateTab(ClipList_TabPanel::kTabType));
    pump.Drain();
    ASSERT_NE(panel, nullptr);
  }
  void TearDown() override {
    app->SetClipMediaAccess(nullptr);
    app->Terminate();
    // The program's key map stays with the process: the cases after this
    // one start without it.
    zul::uisupport::KeyCommandManager::Get().RemoveAllKeyMappings();
  }
  // A clip of the card made by ffmpeg: "avi" DV or "mov".
  std::string Make(const std::string& name) {
    const std::string path = card + "/" + name;
    const bool dv = name.ends_with(".avi");
    EXPECT_TRUE(testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 " +
        std::string(dv ? "-target pal-dv -c:v dvvideo -f avi " : "-pix_fmt yuv420p -c:v mpeg4 -f mov ") +
        Quote(path)));
    return path;
  }
  CClipInfoPtr NewPlaceholder(const std::u16string& name) {
    UndoRedoMgr::Get()->BeginUndoGroup(u"Placeholder");
    CClipInfoPtr shot = app->CreatePlaceholderClip(false, 1, nullptr, true, false);
    UndoRedoMgr::Get()->EndUndoGroup();
    if (shot) shot->SetClipName(name);
    return shot;
  }
  std::vector<std::u16string> RowNames() const {
    std::vector<std::u16string> names;
    for (std::int32_t i = 0; i < panel->CountRows(false); ++i)
      names.push_back(panel->ClipAt(i)->GetClipName());
    return names;
  }
  // Content points of the rows' widget: the middle of row n, or below the rows.
  QPointF OnRow(int n) const {
    return {60, panel->GetTree()->GetRowHeight() * (static_cast<float>(n) + 0.5f)};
  }
  QPointF BelowRows() const { return {60, panel->GetTree()->GetRowHeight() * 20}; }
  std::string Stored(const std::string& sql) {
    app->SaveModifiedClips();
    for (int i = 0; i < 2; ++i) {
      if (ProjectCache* cache = ProjectCache::Get()) projecttest::WaitForWorker(*cache);
      app->RunPending();
    }
    return testkit::Sql(project, sql);
  }
  // How often the usage log has the event (its "category / action / label").
  int Count(const std::string& event) {
    const std::string log = testkit::ReadFile(cache + "/usage.jsonl");
    const std::size_t a = event.find(" / "), b = event.rfind(" / ");
    const std::string needle = "\"category\":\"" + event.substr(0, a) + "\",\"action\":\"" +
                               event.substr(a + 3, b - a - 3) + "\",\"label\":\"" + event.substr(b + 3) +
                               "\"";
    int n = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
};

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
