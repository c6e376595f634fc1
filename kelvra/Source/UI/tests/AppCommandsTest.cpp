// The main menu bar as the main window shows it, and the application's
// commands and menu states, on services that answer as each test sets them.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "model/UndoRedoMgr.h"
#include "shell/ShellOpener.h"
#include "yului/dialogs/OS_FileDialogBase.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceUtils.h"
#include "zul/uisupport/Menus.h"

namespace kelvra::ui {
namespace {

using namespace zul::uisupport;
using testsupport::AppHome;
using testsupport::FakeServices;
using yulworkspace::workspace::TabPanel;
using Calls = std::vector<std::string>;

// An undo step that does nothing.
struct NoOp : UndoRedoable::UndoRedoItem {
  std::int32_t Do() override { return 0; }
  std::int32_t Undo() override { return 0; }
};

// The app owns the services, and services is only a plain pointer to them, valid as long as app
// lives. Tests use it to set the answers and to read which operations were called.
struct AppCommands : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  FakeServices* services = nullptr;
  std::unique_ptr<App> app;

  void SetUp() override {
    // The undo history is shared by the whole process, so steps from an earlier test would
    // otherwise show up in the menu states here.
    UndoRedoMgr::Destroy();
    auto fake = std::make_unique<FakeServices>(home.package);
    // The pointer has to be taken before the move, which leaves fake empty.
    services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    // Whatever Initialize asked of the services is dropped, so that a test sees only calls it
    // caused.
    services->calls.clear();
  }
  void TearDown() override {
    app->Terminate();
    UndoRedoMgr::Destroy();
    // The scope panels' windows drew on the crossbar's render thread: it
    // ends before the drawing layer goes.
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }

  struct State {
    bool handled, enabled, checked;
    std::u16string text;
  };
  // The starting values tell a changed answer from an untouched one: text begins as "(text)", and
  // enabled begins as the caller chooses. Passing false and getting true back shows that the
  // application itself enabled the command.
  State Query(CommandID id, bool enabled = true) {
    State s{false, enabled, false, u"(text)"};
    s.handled = app->UpdateCommandState(id, s.enabled, s.checked, s.text);
    return s;
  }
  static std::vector<CommandID> Ids(MenuHandle menu) {
    std::vector<CommandID> ids;
    for (std::uint32_t i = 0; i < GetItemCount(menu); ++i) ids.push_back(GetItemID(menu, i));
    return ids;
  }
  static std::vector<std::u16string> Texts(MenuHandle menu) {
    std::vector<std::u16string> texts;
    for (std::uint32_t i = 0; i < GetItemCount(menu); ++i) texts.push_back(GetItemText(menu, i));
    return texts;
  }
  // Looked up in the current bar on each call, so the result stays right after BuildMainMenu.
  MenuHandle FileMenu() { return GetSubMenu(app->GetMainMenu(), 0); }
  MenuHandle RecentMenu() {
    MenuHandle file = FileMenu();
    return GetSubMenu(file, static_cast<std::uint32_t>(GetItemPosition(file, 35151)));
  }
  yulworkspace::workspace::Workspace* Workspace() { return app->GetWorkspace(); }
};

TEST_F(AppCommands, TheBarReadsSixMenusInOrderAndEditEndsWithThePreferencePages) {
  MenuHandle bar = app->GetMainMenu();
  ASSERT_NE(bar, nullptr);
  // Pointers are compared: the window must show this very bar, not one with equal contents.
  EXPECT_EQ(static_cast<QWidget*>(Workspace()->GetMainTopLevelWindow()->GetMenuBar()), bar)
      << "the main window shows the bar";
  EXPECT_EQ(Texts(bar),
            (std::vector<std::u16string>{u"&File", u"&Edit", u"Project", u"&Marker", u"&Window", u"&Help"}));
  EXPECT_EQ(Ids(bar), (std::vector<CommandID>{35100, 35200, 39200, 35250, 35500, 35600}));

  MenuHandle edit = GetSubMenu(bar, 1);
  const std::uint32_t last = GetItemCount(edit) - 1;
  EXPECT_EQ(GetItemText(edit, last), u"Pr&eferences");
  EXPECT_EQ(GetItemID(edit, last - 1), 35215);
  // The pages stand in the alphabetical order of their titles, the ampersands aside, which is why
  // their ids do not ascend.
  EXPECT_EQ(Ids(GetSubMenu(edit, last)), (std::vector<CommandID>{35211, 35206, 35205, 35204, 35210}));
  EXPECT_EQ(Texts(GetSubMenu(edit, last)),
            (std::vector<std::u16string>{u"&Appearance...", u"&File Handling...", u"Quality &Monitoring...",
                                         u"&Recording and Playback...", u"&Still Images..."}));

  // No recent projects: the one item, disabled when the menu opens.
  ASSERT_NE(RecentMenu(), nullptr);
  EXPECT_EQ(Texts(RecentMenu()), (std::vector<std::u16string>{u"<No Recent Projects>"}));
  EXPECT_EQ(Ids(RecentMenu()), (std::vector<CommandID>{35103}));
  UpdateMenuState(FileMenu());
  // The state is read from item 35151 of the File menu, the one that holds the submenu, and not
  // from the entry inside it.
  EXPECT_FALSE(
      GetItemAction(FileMenu(), static_cast<std::uint32_t>(GetItemPosition(FileMenu(), 35151)))->isEnabled());
}

TEST_F(AppCommands, ScopePanelsAreListedInTheOrderMadeAndTheirItemsBringThemToTheFront) {
  // Full Screen holds no scope panel (Production has a Waveform Monitor).
  ASSERT_TRUE(app->GetWorkspaceManager()->SetCurrentWorkspace(u"Full Screen"));
  ASSERT_TRUE(app->GetScopePanels().empty());
  // With no Waveform Monitor, cycling makes one.
  EXPECT_TRUE(app->OnCommand(35523));
  // Unlike cycling, this command makes a panel even though one exists already, which gives the two
  // panels the rest of the test needs.
  EXPECT_TRUE(app->OnCommand(35524));
  ASSERT_EQ(app->GetScopePanels().size(), 2u);
  TabPanel* first = app->GetScopePanels()[0];
  TabPanel* second = app->GetScopePanels()[1];
  // Each panel's menu item has an id of its own, the base plus the panel's ID, so the command
  // alone tells which panel is meant.
  const CommandID firstItem = App::kScopePanelItemBase + static_cast<CommandID>(first->GetID());
  const CommandID secondItem = App::kScopePanelItemBase + static_cast<CommandID>(second->GetID());
  // Searches the bar anew on each call, because the test rebuilds the bar between two uses.
  auto waveformItems = [&] { return Ids(FindSubMenuHolding(app->GetMainMenu(), 35524)); };
  EXPECT_EQ(waveformItems(), (std::vector<CommandID>{35524, 0, firstItem, secondItem}));
  // A bar built after the panels (as when they are restored with the
  // workspace) lists them in the same order.
  app->BuildMainMenu();
  EXPECT_EQ(waveformItems(), (std::vector<CommandID>{35524, 0, firstItem, secondItem}));

  // Asked with enabled false, so the true below must come from the application. The text is the
  // panel's own name in place of the "(text)" passed in.
  State item = Query(secondItem, false);
  EXPECT_TRUE(item.handled);
  EXPECT_TRUE(item.enabled);
  EXPECT_EQ(item.text, second->GetDisplayName());

  // Cycling goes from the focused panel to the next, and from the last to the first.
  yulworkspace::workspace::WorkspaceUtils::ToggleTabState(Workspace(), second, true);
  ASSERT_EQ(Workspace()->GetFocusedTabPanel(), second);
  // The focus is on the last panel, so this call wraps round to the first and the next one goes on
  // to the second. The command answers true when it made a panel, as at the start of the test, and
  // false when it brought one forward.
  EXPECT_FALSE(app->OnCommand(35523)) << "an existing panel came to the front";
  EXPECT_EQ(Workspace()->GetFocusedTabPanel(), first);
  EXPECT_FALSE(app->OnCommand(35523));
  EXPECT_EQ(Workspace()->GetFocusedTabPanel(), second);
  // The Window-menu item of a panel brings it to the front.
  EXPECT_FALSE(app->OnCommand(firstItem));
  EXPECT_EQ(Workspace()->GetFocusedTabPanel(), first);
  EXPECT_EQ(app->GetScopePanels().size(), 2u) << "nothing new was made";
}

TEST_F(AppCommands, KeyboardShortcutsOfTheDefaultMapReachTheApplication) {
  {
    // Past the welcome screen.
    yului::harness::DialogScript script;
    // The welcome dialog comes up while the clock runs below, after Initialize has returned, so
    // its answer must be in place before the advance.
    script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
    pump.Advance(20);
  }
  yului::harness::UiDriver driver(pump, Workspace()->GetMainTopLevelWindow());
  driver.Key(Qt::Key_6, Qt::ShiftModifier);  // Waveform Monitor: none yet, so one is made
  ASSERT_EQ(app->GetScopePanels().size(), 1u);
  EXPECT_EQ(Workspace()->GetFocusedTabPanel(), app->GetScopePanels()[0]);
  // The shortcut acts on the focused panel, so the focus check above is also a precondition of
  // this step.
  driver.Key(Qt::Key_W, Qt::ControlModifier);  // Close Panel
  // Starts as true so that a lookup which never sets it fails the test.
  bool shown = true;
  yulworkspace::workspace::WorkspaceUtils::TabIsShown(Workspace(), "Kelvra_WaveformMonitor", shown);
  EXPECT_FALSE(shown);
}

TEST_F(AppCommands, TheShortcutEditorTellsTheViewsOnlyWhenItsChangesAreKept) {
  struct Counter : KeyboardShortcutsUIListener {
    int changes = 0;
    void KeyboardShortcutsChanged(App*) override { ++changes; }
  } views;
  app->AddKeyboardShortcutsUIListener(&views);
  {
    yului::harness::DialogScript script;
    // The answers are used in order: the first opening of the editor is cancelled, the second
    // confirmed. The command answers true both times, so only the counter tells them apart.
    script.AnswerCancel("ShortcutDialog").AnswerOK("ShortcutDialog");
    EXPECT_TRUE(app->OnCommand(35212));
    EXPECT_EQ(views.changes, 0);
    EXPECT_TRUE(app->OnCommand(35212));
  }
  EXPECT_EQ(views.changes, 1);
  // The listener is a local of this test while the app lives on until TearDown, so it must be
  // taken off before it goes out of scope.
  app->RemoveKeyboardShortcutsUIListener(&views);
}

TEST_F(AppCommands, EachCommandCallsItsOperationAndAnswersAsTheChainExpects) {
  services->clipListPanel = true;
  // The calls must match exactly, and the result is judged apart from them: 35123 does reach
  // ExportShotList and still answers false.
  struct Row {
    CommandID id;
    Calls calls;
    bool result;
  } rows[] = {
      {35101, {"NewProjectWithDialog"}, true},
      {35102, {"OpenProjectWithDialog"}, true},
      {35123, {"ExportShotList"}, false},
      {35124, {"ExportShotList"}, false},
      {35125, {"ExportSubproject"}, false},
      {35215, {"RunCameraOffsetDialog"}, true},
      {35257, {}, true},  // the application's own, on the Project panel's selection
      {35258, {}, true},
      {35815, {"LinkSelectedMedia"}, true},
      {35817, {"StartClipAnalysis"}, false},
      {35818, {"StopClipAnalysis"}, false},
      {35510, {}, false},  // the framework makes the workspace
      {35121, {}, false},  // no address set: nothing opens
      {35805, {}, false},  // the Project panel's own
      {39001, {}, false},  // the transport's own
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    services->calls.clear();
    EXPECT_EQ(app->OnCommand(row.id), row.result);
    EXPECT_EQ(services->calls, row.calls);
  }
  // Both export commands record the same call name, so only this flag tells them apart: false from
  // 35123, true from 35124.
  EXPECT_EQ(services->shotListExports, (std::vector<bool>{false, true})) << "filtered, then selected";

  services->clipListPanel = false;
  services->calls.clear();
  // The command still counts as handled without the panel, but it must not reach the services.
  EXPECT_TRUE(app->OnCommand(35815));
  EXPECT_EQ(services->calls, Calls{}) << "Link Media without a Project panel";

  // Open Project Folder hands the project folder to the shell.
  std::vector<std::string> spawned;
  // The hook stands in for starting a program: it keeps the arguments and reports success.
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    spawned = argv;
    return true;
  });
  EXPECT_TRUE(app->OnCommand(35113));
  // The hook is static and refers to the local spawned, so it must be gone before the test ends.
  shell::ShellOpener::SetSpawnHook(nullptr);
  // Two arguments are expected, the opener and then the folder. Only the folder is compared, which
  // leaves the choice of opener free.
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1], yulcore::ToUTF8(app->GetProjectFolder()));

  EXPECT_FALSE(app->IsEventLoopEnded());
  // Exit comes last because it ends the event loop for good in this test.
  EXPECT_TRUE(app->OnCommand(35117));
  EXPECT_TRUE(app->IsEventLoopEnded()) << "Exit";
}

TEST_F(AppCommands, MenuStatesFollowTheProjectPanelTheSourcesAndTheUndoHistory) {
  // Expected enabled state: 0 false, 1 true, 2 as passed in.
  struct Row {
    CommandID id;
    // Besides the values listed above, -1 marks a command that UpdateCommandState does not handle
    // and whose enabled flag must stay as it was passed in.
    int bare;  // no Project panel, no selection, no sources
    int full;  // a Project panel with a selected, timestamped clip with media
  } rows[] = {
      {35001, 1, 1}, {35117, 1, 1}, {35212, 1, 1}, {35213, -1, -1}, {35201, 0, 0},   {35202, 0, 0},
      {35203, 0, 0}, {35257, 2, 1}, {35258, 0, 1}, {35815, 0, 1},   {35801, 0, 1},   {35836, 0, 1},
      {35123, 0, 1}, {35124, 0, 1}, {35125, 0, 1}, {35805, -1, -1}, {39001, -1, -1},
  };
  auto check = [&](bool full) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.id << (full ? " full" : " bare"));
      const int expected = full ? row.full : row.bare;
      // One query cannot tell a command that sets its state from one that leaves it alone, so each
      // is asked with both values.
      for (bool passed : {false, true}) {
        State s = Query(row.id, passed);
        EXPECT_EQ(s.handled, expected != -1);
        // 0 and 1 demand a fixed answer, while 2 and -1 demand the value passed in. For 35257
        // without a panel, false must stay false and true must stay true; with the panel both must
        // give true.
        const bool want = expected == 0 || expected == 1 ? expected == 1 : passed;
        EXPECT_EQ(s.enabled, want);
      }
    }
  };
  // Must run before the services are given a panel and a selection below.
  check(false);
  EXPECT_FALSE(Query(35701).checked);
  EXPECT_FALSE(Query(35702).checked);
  services->clipListPanel = true;
  services->selectedClips = 1;
  services->selectionHasMedia = services->mediaPresent = services->timestamped = true;
  services->clipAddCounter = 3;
  services->liveActive = true;
  check(true);
  EXPECT_TRUE(Query(35701).checked) << "View Source with the live source active";
  EXPECT_FALSE(Query(35702).checked);

  // Undo and Redo name the step they would take.
  State undo = Query(35208);
  EXPECT_FALSE(undo.enabled);
  EXPECT_EQ(undo.text, u"&Undo");
  UndoRedoMgr* history = UndoRedoMgr::Get();
  history->BeginUndoGroup(u"Remove Clip");
  // The step itself changes nothing. It is there so that the group is in the history, and the
  // group's name is what the menu text shows.
  history->Execute(new NoOp);
  history->EndUndoGroup();
  undo = Query(35208, false);
  EXPECT_TRUE(undo.enabled);
  EXPECT_EQ(undo.text, u"&Undo Remove Clip");
  EXPECT_TRUE(app->OnCommand(35208));
  // That was the only group, so after undoing it Undo is disabled again and the same name moves to
  // Redo.
  EXPECT_FALSE(Query(35208).enabled);
  State redo = Query(35209, false);
  EXPECT_TRUE(redo.enabled);
  EXPECT_EQ(redo.text, u"&Redo Remove Clip");
}

TEST_F(AppCommands, OpeningTheFileMenuListsTenExistingRecentProjectsAndDropsTheMissing) {
  const std::string dir = testkit::TempPath("recent");
  std::filesystem::create_directories(dir);
  std::vector<std::u16string> paths;
  for (int i = 0; i < 12; ++i) {
    const std::string path = dir + "/Shoot " + std::to_string(i) + ".kvproj";
    std::ofstream(path) << "";
    paths.push_back(yulcore::ToUTF16(path));
  }
  // Room for all twelve, so that the two missing files, and not the limit of the list, bring it
  // down to ten.
  app->SetMaximumRecentFiles(12);
  // The latest addition goes to the top, so adding them in reverse makes the list read from Shoot
  // 0 to Shoot 11.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) app->AddRecentFile(*it);
  ASSERT_EQ(app->RecentFilesSize(), 12u);
  std::filesystem::remove(yulcore::ToUTF8(paths[3]));
  std::filesystem::remove(yulcore::ToUTF8(paths[7]));

  UpdateMenuState(FileMenu());  // what opening the File menu does
  std::vector<std::u16string> titles, kept;
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 11}) {
    titles.push_back(u"Shoot " + yulcore::ToUTF16(std::to_string(i)));
    kept.push_back(paths[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(Texts(RecentMenu()), titles);
  EXPECT_EQ(Ids(RecentMenu()),
            (std::vector<CommandID>{35103, 35104, 35105, 35106, 35107, 35108, 35109, 35110, 35111, 35112}));
  // The missing projects leave the stored list too, not only the menu.
  EXPECT_EQ(std::vector<std::u16string>(app->RecentFilesBegin(), app->RecentFilesEnd()), kept);
  EXPECT_TRUE(Query(35151, false).enabled);

  // The ids count from 35103, so 35106 is the fourth entry. That is Shoot 4 and not Shoot 3, whose
  // file was removed: the item must follow the shortened list.
  EXPECT_TRUE(app->OnCommand(35106));
  EXPECT_EQ(services->opened, std::vector<std::u16string>{kept[3]});
}

TEST_F(AppCommands, OnlyAScriptSpelledPltxIsImported) {
  const std::string dir = testkit::TempPath("scripts");
  std::filesystem::create_directories(dir);
  for (const char* name : {"/Upper.PLTX", "/lower.pltx"}) std::ofstream(dir + name) << "";
  {
    yului::harness::DialogScript script;
    // Three openings are answered in turn: the upper-case file, no file at all, which is a cancel,
    // and the lower-case file.
    script.ChooseFiles("Import Plotwell Script", {dir + "/Upper.PLTX"})
        .ChooseFiles("Import Plotwell Script", {})
        .ChooseFiles("Import Plotwell Script", {dir + "/lower.pltx"});
    EXPECT_FALSE(app->OnCommand(35118));
    EXPECT_FALSE(app->OnCommand(35118));  // cancelled
    // The command answers false in all three cases, so only the recorded scripts show that the
    // first two imported nothing.
    EXPECT_TRUE(services->scripts.empty());
    EXPECT_FALSE(app->OnCommand(35118));
  }
  EXPECT_EQ(services->scripts, std::vector<std::u16string>{yulcore::ToUTF16(dir + "/lower.pltx")});
}

// Import Script and Import Schema start in the projects folder, as Open
// Project does, not in the folder the program was started from.
TEST_F(AppCommands, TheImportDialogsStartInTheProjectsFolder) {
  const std::string projects = yulcore::ToUTF8(app->GetDefaultProjectsFolder());
  // The folder must exist for the dialogs to start in it, and canonical below throws on a missing
  // path.
  std::filesystem::create_directories(projects);
  std::vector<std::string> started;
  // Each file dialog is noted and cancelled as it opens, so nothing is imported or opened and the
  // test never waits for a user.
  yului::dialogs::OS_FileDialogBase::SetModalObserver([&](yului::dialogs::OS_FileDialogBase& dialog) {
    started.push_back(dialog.GetQFileDialog()->directory().absolutePath().toStdString());
    dialog.Cancel();
  });
  app->OnCommand(35118);
  app->OnCommand(35120);
  app->OpenProjectWithDialog();
  // The observer writes to the local started, so it is removed before that goes out of scope.
  yului::dialogs::OS_FileDialogBase::SetModalObserver(nullptr);
  const std::string folder = std::filesystem::canonical(projects).string();
  EXPECT_EQ(started, (std::vector<std::string>{folder, folder, folder}));
}

}  // namespace
}  // namespace kelvra::ui
