// The demo application, headless: its window, menus and panels, Ctrl+Q from
// its key map with the box that asks, recent files and the layout across a
// restart, idle hooks on the manual clock, a golden screenshot; then the
// demo program itself: a second start hands its command line over, and one
// smoke run in a real X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "DemoApp.h"
#include "DemoPanel.h"
#include "TestApp.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/Menus.h"

// POSIX leaves it to the program to declare this array. Process::Start walks it to pass the test's
// own environment on to the demo.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zuldemo::DemoApp;
using zuldemo::DemoPanel;

// The environment variable wins over the path fixed at build time, so a test binary can be pointed
// at another source tree.
fs::path DataDir() {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  return fs::path(source ? source : KELVRA_SOURCE_FALLBACK) / "platform/zul/tests/data";
}

// Gives one string per frame, in frame order: "type=counter " for each tab, then the index of the
// active one. A frame with notes at 0 and a log at 3 in front reads "Demo_Notes=0 Demo_Log=3
// active 1". The static_cast needs every tab to be a DemoPanel.
std::vector<std::string> Layout(DemoApp& app) {
  std::vector<std::string> out;
  for (auto* frame : app.GetWorkspace()->GetFrames()) {
    std::string text;
    for (const auto& tab : frame->GetTabs())
      text +=
          tab->GetTabType() + "=" + std::to_string(static_cast<DemoPanel*>(tab.get())->GetCounter()) + " ";
    out.push_back(text + "active " + std::to_string(frame->GetActiveIndex()));
  }
  return out;
}

// The pump is a member, so it exists before the DemoApp a test body creates and outlives it. SetUp
// picks the folders before that app starts; two apps within one case share them, which the restart
// test relies on.
struct DemoFixture : ::testing::Test {
  yului::harness::UiPump pump;
  void SetUp() override { zultest::UseFoldersOfThisCase(); }
  QWidget* Content(DemoApp& app) { return app.GetWorkspace()->GetMainTopLevelWindow()->UI_GetOwnWidget(); }
};

TEST_F(DemoFixture, TwoFramesThreePanelsAndTheMenus) {
  DemoApp app;
  ASSERT_TRUE(app.Initialize({}));
  // The monitor sits alone in the first frame; notes and log share the second, with the notes in
  // front.
  EXPECT_EQ(Layout(app),
            (std::vector<std::string>{"Demo_Monitor=0 active 0", "Demo_Notes=0 Demo_Log=0 active 0"}));
  using namespace zul::uisupport;
  MenuHandle bar = app.GetMenuBar();
  ASSERT_EQ(app.GetWorkspace()->GetMainTopLevelWindow()->GetMenuBar(), bar);
  ASSERT_EQ(GetItemCount(bar), 3u);
  EXPECT_EQ(GetItemText(bar, 0), u"&File");
  EXPECT_EQ(GetItemText(bar, 1), u"&Edit");
  EXPECT_EQ(GetItemText(bar, 2), u"&Window");
  app.Terminate();
}

TEST_F(DemoFixture, CtrlQAsksAndTheAnswerDecides) {
  DemoApp app;
  ASSERT_TRUE(app.Initialize({}));
  {
    // The script lives in its own block, so its answer is gone before the next block sets up a
    // different one for the same box.
    yului::harness::DialogScript script;
    script.Answer("Quit", [&](yului::ui::OS_Dialog& box) {
      // The idle hooks go on inside the box's modal loop.
      std::uint64_t before = app.GetIdleCount();
      // Six ticks of 16.667 ms end at 100.002 ms and the seventh would come at 116.669, so 101 ms
      // gives exactly six.
      pump.Advance(101);
      EXPECT_EQ(app.GetIdleCount() - before, 6u);
      box.EndDialog(0x800);
    });
    QTest::keyClick(Content(app), Qt::Key_Q, Qt::ControlModifier);
    pump.Drain();
  }
  EXPECT_FALSE(app.IsEventLoopEnded());  // Cancel: keeps running
  {
    yului::harness::DialogScript script;
    script.Answer("Quit", [](yului::ui::OS_Dialog& box) { box.EndDialog(1); });
    QTest::keyClick(Content(app), Qt::Key_Q, Qt::ControlModifier);
    pump.Drain();
  }
  EXPECT_TRUE(app.IsEventLoopEnded());  // OK: quits
  // The loop has been ended already, so this call must return by itself; if it waited for events,
  // the test would hang here.
  app.RunEventLoop();
  app.Terminate();
}

TEST_F(DemoFixture, RecentFilesAndTheLayoutSurviveARestart) {
  // Kept outside the block, because the first app is gone by the time the second one's layout is
  // compared with it.
  std::vector<std::string> layout;
  {
    DemoApp app;
    ASSERT_TRUE(app.Initialize({}));
    // Three new projects put Untitled 3, 2, 1 in the recent list, newest first.
    for (int i = 0; i < 3; ++i) QTest::keyClick(Content(app), Qt::Key_N, Qt::ControlModifier);
    pump.Drain();
    // The second recent entry chosen from its menu moves to the front.
    bool enabled = false, checked = false;
    std::u16string text;
    // The flag starts out false, so the call itself has to report the menu as enabled now that
    // there are recent files.
    app.GetCommandState(DemoApp::kRecentMenu, enabled, checked, text);
    EXPECT_TRUE(enabled);
    // The entries count from 0, so +1 is Untitled 2. Choosing it turns 3, 2, 1 into 2, 3, 1, the
    // order the restarted app must show.
    app.ExecuteCommand(DemoApp::kRecentFirst + 1);
    auto* workspace = app.GetWorkspace();
    // The log to the front of its frame, counted up by the key map (a hold
    // repeat included) and the monitor by the menu.
    auto panels = workspace->GetAllTabPanels();
    // The panels come in layout order: 0 is the monitor, 1 the notes, 2 the log.
    workspace->FocusTab(panels[2]);
    // The last constructor argument marks an event as auto-repeat, which QTest::keyClick can't
    // express. One press and two repeats count the log up to 3.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier),
        repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true),
        release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    for (QKeyEvent* e : {&press, &repeat, &repeat, &release}) QApplication::sendEvent(Content(app), e);
    // The count command works on the focused panel, so the focus moves first; the monitor then
    // goes to 1 and the log stays at 3.
    workspace->FocusTab(panels[0]);
    app.ExecuteCommand(DemoApp::kCount);
    pump.Drain();
    // Three counts but one entry: the hold ends with the release, not with each repeat.
    EXPECT_EQ(app.GetEndedHolds(), std::vector<zul::uisupport::CommandID>{DemoApp::kCount});
    layout = Layout(app);
    EXPECT_EQ(layout,
              (std::vector<std::string>{"Demo_Monitor=1 active 0", "Demo_Notes=0 Demo_Log=3 active 1"}));
    // Without this, quitting would bring up the box, and no script is there to answer it.
    // Terminate has to finish the first run before the second app reads what it left.
    app.SetConfirmQuit(false);
    app.EndEventLoop();
    app.Terminate();
  }
  DemoApp again;
  ASSERT_TRUE(again.Initialize({}));
  EXPECT_EQ(Layout(again), layout);
  std::vector<std::u16string> recent(again.RecentFilesBegin(), again.RecentFilesEnd());
  EXPECT_EQ(recent, (std::vector<std::u16string>{u"/demo/Untitled 2.kvproj", u"/demo/Untitled 3.kvproj",
                                                 u"/demo/Untitled 1.kvproj"}));
  // The Open Recent menu lists them when it opens.
  QMenu* file = static_cast<QMenu*>(zul::uisupport::GetSubMenu(again.GetMenuBar(), 0));
  // The signal stands in for a user opening the File menu, which is when the recent entries are
  // filled in. The submenu shows bare file names, without the folder.
  emit file->aboutToShow();
  auto* submenu = zul::uisupport::GetSubMenu(file, 1);
  EXPECT_EQ(zul::uisupport::GetItemText(submenu, 0), u"Untitled 2.kvproj");
  EXPECT_EQ(zul::uisupport::GetItemCount(submenu), 3u);
  again.Terminate();
}

TEST_F(DemoFixture, TheWorkspaceMenuMakesListsAndDeletesWorkspaces) {
  DemoApp app;
  ASSERT_TRUE(app.Initialize({}));
  using namespace zul::uisupport;
  QMenu* menu = zul::workspaceutils::GetWorkspaceSubMenu(app.GetMenuBar());
  ASSERT_TRUE(menu);
  // Opens the menu as a user would, so that it is brought up to date, then writes down its items:
  // "-" for a separator, " *" for a checked item, " (off)" for a disabled one.
  auto items = [&] {
    emit menu->aboutToShow();
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      out.push_back(a->isSeparator() ? "-"
                                     : a->text().toStdString() + (a->isChecked() ? " *" : "") +
                                           (a->isEnabled() ? "" : " (off)"));
    return out;
  };
  // With a single workspace there is nothing that may be deleted, so that item is off.
  EXPECT_EQ(items(), (std::vector<std::string>{"&New Workspace...", "&Delete Workspace... (off)",
                                               "&Revert Workspace", "-", "Demo *"}));
  // Makes an answer that types `text` into the input box and accepts it with 1. The pointer is
  // captured by value, so it has to outlive the script; string literals do.
  auto name = [](const char* text) {
    return [text](yului::ui::OS_Dialog& box) {
      auto edit = boost::intrusive_ptr<yului::controls::UI_TextEdit>(
          dynamic_cast<yului::controls::UI_TextEdit*>(box.UI_ChildGetFromID("ID_INPUTBOX_TEXT").get()));
      ASSERT_TRUE(edit);
      edit->SetValue(yulcore::ToUTF16(text));
      box.EndDialog(1);
    };
  };
  {
    yului::harness::DialogScript script;
    // The answers are used in turn: the first command gets "  Mine  ", which is stored without its
    // blanks, the second gets "Demo", and the message that this name exists is closed with OK.
    script.Answer("inputbox", name("  Mine  ")).Answer("inputbox", name("Demo")).AnswerOK("New Workspace");
    app.ExecuteCommand(35510);
    app.ExecuteCommand(35510);  // a name taken: the user is told
  }
  EXPECT_EQ(app.GetWorkspaceManager()->GetCurrentWorkspaceName(), u"Mine");
  EXPECT_EQ(items(), (std::vector<std::string>{"&New Workspace...", "&Delete Workspace...",
                                               "&Revert Workspace", "-", "Demo", "Mine *"}));
  // The workspace items are commands of their own.
  QAction* demo = menu->actions()[4];
  demo->trigger();
  pump.Drain();
  EXPECT_EQ(app.GetWorkspaceManager()->GetCurrentWorkspaceName(), u"Demo");
  {
    // Demo is the current workspace here, yet it is the one left afterwards: the command removes
    // Mine, and Delete goes off again.
    yului::harness::DialogScript script;
    script.AnswerOK("DeleteWorkspace");
    app.ExecuteCommand(35512);
  }
  EXPECT_EQ(items(), (std::vector<std::string>{"&New Workspace...", "&Delete Workspace... (off)",
                                               "&Revert Workspace", "-", "Demo *"}));
  app.Terminate();
}

TEST_F(DemoFixture, IdleHooksAreCountedOnTheManualClock) {
  DemoApp app;
  ASSERT_TRUE(app.Initialize({}));
  // Lets the start-up work finish before the base count is read.
  pump.Drain();
  std::uint64_t before = app.GetIdleCount();
  // Thirty ticks of 16.667 ms add up to 500.01 ms, so 500 would fall just short of the last one.
  pump.Advance(501);
  EXPECT_EQ(app.GetIdleCount() - before, 30u);  // every 16.667 ms
  pump.Drain();
  EXPECT_EQ(app.GetIdleCount() - before, 30u);  // nothing without time passing
  app.Terminate();
}

TEST_F(DemoFixture, TheWindowMatchesItsGoldenPicture) {
  if (!kelvra::testkit::HaveTool("compare")) GTEST_SKIP() << "ImageMagick missing";
  DemoApp app;
  ASSERT_TRUE(app.Initialize({}));
  QMainWindow* window = app.GetWorkspace()->GetMainTopLevelWindow()->GetQMainWindow();
  // A fixed size keeps the pixel count at 800 x 480, which the limit below is worked out from.
  window->setGeometry(0, 0, 800, 480);
  pump.Drain();
  auto panels = app.GetWorkspace()->GetAllTabPanels();
  // A set counter and a set focus give the picture a known content; the drain after them lets the
  // repaint happen before the grab.
  static_cast<DemoPanel*>(panels[0])->SetCounter(7);
  app.GetWorkspace()->FocusTab(panels[0]);
  pump.Drain();
  fs::path shot = kelvra::testkit::TempPath("demo.png");
  QPixmap picture = window->grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromStdString(shot.string()), "PNG")) << shot;
  fs::path golden = DataDir() / "demo.png";
  // In an update run the fresh shot becomes the golden picture and is then compared with itself,
  // so such a run says nothing about whether the picture is right.
  if (std::getenv("KELVRA_UPDATE_GOLDEN")) fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(golden)) << "no golden picture; run once with KELVRA_UPDATE_GOLDEN=1 and look at it";
  int status = 0;
  // The AE metric counts differing pixels, and the fuzz lets nearly equal colours pass as equal.
  // The count is printed on stderr, hence 2>&1; "null:" drops the difference image.
  std::string out =
      kelvra::testkit::RunTool("compare -metric AE -fuzz 2% " + kelvra::testkit::Quote(shot.string()) + " " +
                                   kelvra::testkit::Quote(golden.string()) + " null: 2>&1",
                               &status);
  // Status 1 just means that the pictures differ, which the limit below judges; 2 means that the
  // comparison itself failed.
  ASSERT_NE(status, 2) << out;
  // Half a percent of 384000 pixels, so up to 1920 may differ. atof also reads a count printed
  // with an exponent.
  EXPECT_LE(std::atof(out.c_str()), 0.005 * 800 * 480)
      << "pixels differing: " << out << " (see " << shot << ")";
  app.Terminate();
}

// ---------------------------------------------------------------- the program

struct Process {
  // Filled in by Start. Wait needs a real pid, since waitpid and kill take -1 to mean more than
  // one process; the tests therefore assert that Start succeeded first.
  pid_t pid = -1;
  // Starts the demo program with `args` and extra environment entries.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // These strings own the memory that argv points into, so the vector must not change once the
    // pointers are taken. The same goes for `environment` and envp.
    std::vector<std::string> all{ZUL_DEMO_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The extra entries go in front of the inherited ones, so a lookup that stops at the first
    // match finds them.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program is started by its path, without a PATH search or a shell, so arguments need no
    // quoting. The call returns 0 or an error number.
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
  }
  // The exit status, or -1 when it did not end within `ms` (then it is killed).
  int Wait(int ms) {
    // Polls every 10 ms, so 5000 means up to 500 tries. WNOHANG makes waitpid return 0 while the
    // program still runs. A program ended by a signal gives -1 as well, not just one that ran out
    // of time.
    for (int waited = 0; waited < ms; waited += 10) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Collects the killed child, so that it doesn't stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
  }
};

TEST(DemoProgram, ASecondStartHandsItsCommandLineToTheFirst) {
  // Must come before the first Start, which copies the environment as it is at that moment.
  zultest::UseFoldersOfThisCase();
  std::string received = kelvra::testkit::TempPath("handed-over.txt");
  Process first;
  ASSERT_TRUE(first.Start({}, {"QT_QPA_PLATFORM=offscreen", "ZUL_DEMO_NO_CONFIRM=1",
                               "ZUL_DEMO_QUIT_ON_HANDOVER=1", "ZUL_DEMO_HANDOVER_FILE=" + received}));
  fs::path socket = fs::path(std::getenv("KELVRA_RUNTIME_DIR")) / "Kelvra.sock";
  // The socket file is the sign that the first instance listens. Waits up to 1000 x 10 ms, or 10
  // seconds.
  for (int i = 0; i < 1000 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(socket)) << "the first instance does not listen";
  // No command line: the second ends at once, and hands nothing over.
  Process bare;
  ASSERT_TRUE(bare.Start({}, {"QT_QPA_PLATFORM=offscreen"}));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(bare.Wait(5000), 0);
  // Tighter than the 5 seconds above: a second start that ends with 0 but dawdles still fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // A quoted path reaches the first as it was written, and the second ends with 0.
  const std::string path = "\"/media/Card A/Scène 1.kvproj\"";
  Process second;
  ASSERT_TRUE(second.Start({path}, {"QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_EQ(first.Wait(10000), 0);
  // One line and no more, which also shows that the bare start handed nothing over.
  EXPECT_EQ(kelvra::testkit::ReadFile(received), path + "\n");
  EXPECT_FALSE(fs::exists(socket));
}

TEST(DemoProgram, RunsInARealXServerAndQuitsOnCtrlQ) {
  // A missing tool fails this test instead of skipping it.
  for (const char* tool : {"xdotool", "import", "identify"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  zultest::UseFoldersOfThisCase();
  std::string shot = kelvra::testkit::TempPath("demo-xvfb.png");
  // In the X server: wait for the window, look at the screen, press Ctrl+Q,
  // answer the box with Return, and wait for the demo to end.
  std::string script = "export QT_QPA_PLATFORM=xcb; '" + std::string(ZUL_DEMO_PROGRAM) +
                       "' & pid=$!; "
                       "w=$(xdotool search --sync --name '^ZulDemo$' | head -1); sleep 0.5; "
                       "import -window root '" +
                       shot +
                       "'; "
                       "xdotool windowfocus --sync $w key ctrl+q; "
                       "b=$(xdotool search --sync --name '^Quit$' | head -1); sleep 0.3; xdotool windowfocus "
                       "--sync $b key Return; "
                       "wait $pid; echo demo-exit=$?";
  int status = 0;
  // The searches with --sync wait until their window appears, so the timeout keeps a demo that
  // never shows one from blocking the run. Quote turns the whole script, with its own quotes, into
  // one argument for sh -c.
  std::string out = kelvra::testkit::RunTool(
      "timeout 60 " + kelvra::testkit::InOwnXServer() + "sh -c " + kelvra::testkit::Quote(script) + " 2>&1",
      &status);
  // The script ends with an echo, so the demo's own exit status is read from the printed text.
  EXPECT_NE(out.find("demo-exit=0"), std::string::npos) << out;
  // %k gives the number of different colours. A blank screen would have very few, so more than 20
  // shows that something was drawn.
  std::string colours = kelvra::testkit::RunTool("identify -format %k " + kelvra::testkit::Quote(shot));
  EXPECT_GT(std::atoi(colours.c_str()), 20) << "colours on screen: " << colours;
}

}  // namespace
