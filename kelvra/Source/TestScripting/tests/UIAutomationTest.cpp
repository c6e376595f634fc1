// UI automation against the program's real main window, headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cmath>
#include <fstream>

#include "ScriptLayerTestSupport.h"
#include "Source/TestScripting/UIPaths.h"
#include "base/UiQueue.h"
#include "yului/automateui/Action.h"
#include "yului/automateui/ActionPlayer.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/testing/DialogScript.h"
#include "yului/ui/NodeHostWidget.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::scripttest {
namespace {

namespace au = yului::automateui;

// These are JavaScript array literals, pasted as they are into the script text. The first element
// names the window, the next one a node inside it.
constexpr const char16_t* kMain = u"['0/1/TopLevelWindow']";
constexpr const char16_t* kRecord = u"['0/1/TopLevelWindow', '0/0/ID_PICBTN_RECORD']";
constexpr const char16_t* kStop = u"['0/1/TopLevelWindow', '0/0/ID_PICBTN_STOP']";

// Drives the main window through scripts, with the test's pump moving time forward, so that waits
// and queued strokes happen when a test says so.
struct UIAutomation : ScriptLayerApp {
  void SetUp() override {
    Start(true);
    {
      // Past the welcome screen: the main window takes input from here on.
      yului::harness::DialogScript script;
      // The answer has to be in place before the pump runs, because the welcome dialog comes up
      // while time advances.
      script.AnswerCancel("Welcome to Vostrel Kelvra");
      pump.Advance(20);
    }
    // The player is one object for the whole process. Strokes left in it would be played into the
    // next test, so it is stopped here and again in TearDown.
    au::ActionPlayer::GetInstance()->EndPlaying();
  }
  void TearDown() override {
    au::ActionPlayer::GetInstance()->EndPlaying();
    ScriptLayerApp::TearDown();
  }
  // Puts the object's name in front, so "helper.osSleep(0)" is run as
  // "UIAutomationSupport.helper.osSleep(0)".
  std::u16string U(const std::u16string& text) { return Run(u"UIAutomationSupport." + text); }
  yului::ui::UI_NodeP Node(const objmodel::NodePath& path) { return objmodel::ResolveNodePath(path); }
};

// Compares the script's answers with a position worked out separately through Qt, then asks the
// same questions about a node that does not exist.
TEST_F(UIAutomation, FindsObjectsWhereTheToolkitDrawsThem) {
  const yului::ui::UI_NodeP record = Node({u"0/1/TopLevelWindow", u"0/0/ID_PICBTN_RECORD"});
  ASSERT_TRUE(record);
  // The judge: Qt's own placing of the widget that draws the button.
  yului::ui::Matrix toHost;
  // Fills toHost with the mapping from the node's coordinates to those of the Qt widget that hosts
  // it. Qt then takes the node's corner from the widget to the screen.
  yului::ui::NodeHostWidget* host = record->UI_GetHostWidget(&toHost);
  ASSERT_NE(host, nullptr);
  const yului::ui::RectF local = record->UI_GetLocalRectF(false);
  const yului::ui::PointF inHost = toHost.Map(yului::ui::PointF{0, 0});
  const QPointF global = host->mapToGlobal(QPointF(inHost.x, inHost.y));
  // In the order the script's rectangle uses: left, top, width, height.
  const double expected[4] = {global.x(), global.y(), local.width, local.height};
  for (int i = 0; i < 4; ++i) {
    // Each round runs a script that picks one element, such as "getGlobalRectForObject(...)[2]"
    // for the width. The result is text, hence the conversion back and the small tolerance.
    const std::u16string value =
        U(u"getGlobalRectForObject(" + std::u16string(kRecord) + u")[" + ZqCore::NumberToText(i) + u"]");
    EXPECT_NEAR(std::stod(yulcore::ToUTF8(value)), expected[i], 0.01) << i;
  }
  EXPECT_NEAR(std::stod(yulcore::ToUTF8(U(u"getGlobalXPosForObject(" + std::u16string(kRecord) + u")"))),
              global.x(), 0.01);
  EXPECT_NEAR(std::stod(yulcore::ToUTF8(U(u"getGlobalYPosForObject(" + std::u16string(kRecord) + u")"))),
              global.y(), 0.01);
  EXPECT_EQ(U(u"doesObjectExist(" + std::u16string(kRecord) + u")"), u"true");
  // A path of one step may be given as a plain string instead of an array.
  EXPECT_EQ(U(u"doesObjectExist('0/1/TopLevelWindow')"), u"true");
  EXPECT_EQ(U(u"getNodeAdapterName(" + std::u16string(kRecord) + u")"), u"yului::controls::UI_PictureButton");
  EXPECT_EQ(U(u"getStringProperty(" + std::u16string(kRecord) + u", 'id')"), u"ID_PICBTN_RECORD");
  EXPECT_EQ(U(u"getBooleanProperty(" + std::u16string(kRecord) + u", 'Visible')"), u"true");
  // The integer property drops any fraction of the width, so the expected value is cut in the same
  // way.
  EXPECT_EQ(U(u"getIntegerProperty(" + std::u16string(kRecord) + u", 'width')"),
            ZqCore::NumberToText(static_cast<long>(local.width)));
  // Nothing there.
  const std::u16string nowhere = u"['0/1/TopLevelWindow', '0/0/NO_SUCH_NODE']";
  EXPECT_EQ(U(u"doesObjectExist(" + nowhere + u")"), u"false");
  // For a missing node the position is 0 and no error is raised, while the rectangle, the
  // properties and the adapter name give an error. A script that has to tell a missing node from
  // one at 0 must ask doesObjectExist.
  EXPECT_EQ(U(u"getGlobalXPosForObject(" + nowhere + u")"), u"0");
  EXPECT_EQ(U(u"getGlobalRectForObject(" + nowhere + u")"), u"Error: Error - Bad argument list.");
  EXPECT_EQ(U(u"getStringProperty(" + std::u16string(kRecord) + u", 'noSuchProperty')"),
            u"Error: Error - Bad argument list.");
  EXPECT_EQ(U(u"getStringProperty(" + std::u16string(kRecord) + u")"), u"Error: Error - Bad argument list.");
  EXPECT_EQ(U(u"getNodeAdapterName(" + nowhere + u")"), u"Error: Error - Bad argument list.");
}

// Where the menu bar shows an item, and the item of its open menu, in
// global coordinates.
QPoint MenuBarPoint(CommandRecordingApp& app, const QString& title) {
  QMenuBar* bar = app.GetWorkspace()->GetMainTopLevelWindow()->GetMenuBar();
  // Qt keeps the shortcut mark in an action's text, so "&Help" has to lose its ampersand before it
  // can equal "Help". The removal works on a copy and leaves the action alone. A title that is not
  // found gives the point (0, 0).
  for (QAction* action : bar->actions())
    if (action->text().remove('&') == title) return bar->mapToGlobal(bar->actionGeometry(action).center());
  return {};
}

QPoint OpenMenuPoint(const QString& text) {
  // Finds a menu only while it is open, so the click that opens it must have been handled before
  // this is called. With no open menu the result is (0, 0).
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr) return {};
  for (QAction* action : menu->actions())
    if (action->text().remove('&') == text) return menu->mapToGlobal(menu->actionGeometry(action).center());
  return {};
}

std::u16string ClickAt(const QPoint& p) {
  // The empty path means that the point is in global coordinates. For the point (40, 12) the text
  // is "performMouseAction([], 5, 1, 40, 12)".
  return u"performMouseAction([], 5, 1, " + ZqCore::NumberToText(p.x()) + u", " +
         ZqCore::NumberToText(p.y()) + u")";
}

TEST_F(UIAutomation, AClickOnAMenuAndAPickByKeysReachTheCommand) {
  {
    yului::harness::DialogScript script;
    // Choosing About opens a dialog that would otherwise wait for a person; the script cancels it.
    script.AnswerCancel("About");
    EXPECT_EQ(U(ClickAt(MenuBarPoint(*app, "Help"))), u"true");
    // Lets the program handle the click and open the menu, because the next line looks for the
    // item in the open popup.
    pump.Drain();
    EXPECT_EQ(U(ClickAt(OpenMenuPoint("About Vostrel Kelvra..."))), u"true");
    pump.Drain();
    // Nothing remaining means that the dialog really came up and was answered.
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(app->commands, (std::vector<zul::uisupport::CommandID>{35001}));
  app->commands.clear();
  {
    // Alt+H, then A: the strokes play on the clock, 30 ms apart.
    yului::harness::DialogScript script;
    script.AnswerCancel("About");
    EXPECT_EQ(
        U(u"performPickMenuItemAction(" + std::u16string(kMain) + u", ['Help', 'About Vostrel Kelvra...'])"),
        u"true");
    // The call returns as soon as the strokes are queued. No command may arrive until the clock
    // moves, and 100 ms is enough for two strokes 30 ms apart.
    EXPECT_TRUE(app->commands.empty());
    pump.Advance(100);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // Opening Help from the keyboard names the menu first.
  EXPECT_EQ(app->commands, (std::vector<zul::uisupport::CommandID>{35600, 35001}));
}

TEST_F(UIAutomation, KeyAndMouseActionCodes) {
  struct Case {
    std::u16string call;
    std::u16string expected;
  };
  // Two kinds of refusal are kept apart. An unknown key or action code such as 999, 5 or -1 is
  // well-formed and answers false, while a missing argument or NaN fails the argument check and
  // raises an error.
  const std::vector<Case> keys = {
      {u"performKeyboardAction(0x80000041, 0)", u"true"},
      {u"performKeyboardAction(0x80000041, 3)", u"true"},
      {u"performKeyboardAction(0x80000041, 5)", u"false"},
      {u"performKeyboardAction(0x80000041, -1)", u"false"},
      {u"performKeyboardAction(6, 4)", u"true"},
      {u"performKeyboardAction(46, 1)", u"true"},
      {u"performKeyboardAction(46, 2)", u"true"},
      {u"performKeyboardAction(999, 4)", u"false"},
      {u"performKeyboardAction(6)", u"Error: Error - Bad argument list."},
      {u"performKeyboardAction(NaN, 4)", u"Error: Error - Bad argument list."},
  };
  for (const Case& c : keys) EXPECT_EQ(U(c.call), c.expected) << yulcore::ToUTF8(c.call);

  const yului::ui::UI_NodeP record = Node({u"0/1/TopLevelWindow", u"0/0/ID_PICBTN_RECORD"});
  ASSERT_TRUE(record);
  // The node's corner on the screen. The expected pointer positions below are offsets from it.
  const yului::ui::PointF origin = record->UI_LocalToGlobalF(yului::ui::PointF{0, 0});
  auto pointer = [] {
    int x = 0, y = 0;
    au::MouseAction::GetPointer(x, y);
    return std::make_pair(x, y);
  };
  auto at = [&](int dx, int dy) {
    return std::make_pair(static_cast<int>(origin.x) + dx, static_cast<int>(origin.y) + dy);
  };
  const std::u16string path(kRecord);
  EXPECT_EQ(U(u"performMouseAction(" + path + u", 3)"), u"true");
  // Without a point in the call, the pointer goes to (1, 1) inside the node.
  EXPECT_EQ(pointer(), at(1, 1));
  struct MouseCase {
    std::u16string args;
    std::u16string expected;
    std::pair<int, int> after;
  };
  // The rows run in order and share one pointer, so a row that moves nothing expects the place
  // where the row before left it. The first three therefore stay at (1, 1) from the call above
  // although they name (20, 20). A point of (10.9, 7.7) becomes (10, 7).
  const std::vector<MouseCase> mouse = {
      {u", 0, 1, 20, 20", u"true", at(1, 1)},      // nothing, no move
      {u", 4, 1, 20, 20", u"true", at(1, 1)},      // nothing, no move
      {u", 6, 1, 20, 20", u"false", at(1, 1)},     // no such action
      {u", 3, 1, 10.9, 7.7", u"true", at(10, 7)},  // cut toward zero
      {u", 3, 1, NaN, NaN", u"true", at(0, 0)},    // a point that is not one is the node's origin
      {u", 3, 1, 4, 2, 1", u"true", at(4, 2)},    {u", 1, 7, 4, 2", u"false", at(4, 2)},  // no such button
  };
  for (const MouseCase& c : mouse) {
    EXPECT_EQ(U(u"performMouseAction(" + path + c.args + u")"), c.expected) << yulcore::ToUTF8(c.args);
    EXPECT_EQ(pointer(), c.after) << yulcore::ToUTF8(c.args);
  }
  // Without a node the point is global.
  EXPECT_EQ(U(u"performMouseAction([], 3, 1, " + ZqCore::NumberToText(origin.x + 3) + u", " +
              ZqCore::NumberToText(origin.y + 2) + u")"),
            u"true");
  // The same kind of move as with a node, but the script was given the corner plus (3, 2) as a
  // screen position.
  EXPECT_EQ(pointer(), at(3, 2));
  EXPECT_TRUE(app->commands.empty());
}

TEST_F(UIAutomation, MenuQueriesReadTheMenuBar) {
  const std::u16string main(kMain);
  struct Case {
    std::u16string call;
    std::u16string expected;
  };
  // An item can be named by its text, by "$$$" and its command number, or by "###" and its
  // position counted from 0: "###0" is File, "###2" is Project, and Help is at 5. A command number
  // needs no menu in front of it. The marks count only at the start, so "x###1" finds nothing. For
  // a missing item or window doesMenuItemExist answers false, while the other queries raise an
  // error.
  const std::vector<Case> cases = {
      {u"getMenuItemCommandId(" + main + u", ['$$$39022'])", u"39022"},
      {u"getMenuItemString(" + main + u", ['$$$39022'])", u"Set Poster Frame"},
      {u"doesMenuItemExist(" + main + u", ['$$$39001'])", u"false"},
      {u"getMenuItemCommandId(" + main + u", ['Help', 'About Vostrel Kelvra...'])", u"35001"},
      {u"getMenuItemString(" + main + u", ['Help', '$$$35001'])", u"About Vostrel Kelvra..."},
      {u"isMenuItemAMenu(" + main + u", ['Help'])", u"true"},
      {u"isMenuItemAMenu(" + main + u", ['###0'])", u"true"},
      {u"getMenuItemString(" + main + u", ['###0'])", u"File"},
      {u"getMenuItemIndex(" + main + u", ['Help'])", u"5"},
      {u"getMenuItemString(" + main + u", ['###2'])", u"Project"},
      {u"isMenuItemAMenu(" + main + u", ['Help', '$$$35001'])", u"false"},
      {u"isMenuItemEnabled(" + main + u", ['Help', '$$$35001'])", u"true"},
      {u"isMenuItemChecked(" + main + u", ['Help', '$$$35001'])", u"false"},
      {u"doesMenuItemExist(" + main + u", ['Help', 'Nothing like it'])", u"false"},
      {u"getMenuItemIndex(" + main + u", ['Help', 'Nothing like it'])", u"Error: Error - Bad argument list."},
      {u"getMenuItemCommandId(" + main + u", ['x###1'])", u"Error: Error - Bad argument list."},
      {u"doesMenuItemExist(['0/0/NO_SUCH_WINDOW'], ['Help'])", u"false"},
      {u"isMenuItemEnabled(['0/0/NO_SUCH_WINDOW'], ['Help'])", u"Error: Error - Bad argument list."},
      {u"getMenuItemString(" + main + u", 'Help')", u"Help"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(c.call), c.expected) << yulcore::ToUTF8(c.call);
}

// Reads the player's queue without letting time pass, so the strokes are counted and not played.
TEST_F(UIAutomation, PickSendsOneStrokeMoreThanSelect) {
  au::ActionPlayer* player = au::ActionPlayer::GetInstance();
  const std::u16string main(kMain);
  EXPECT_EQ(U(u"performPickMenuItemAction(" + main + u", ['Help', '$$$35001'])"), u"true");
  // Has to be read before EndPlaying, which throws the waiting strokes away.
  const std::size_t pick = player->Pending();
  EXPECT_TRUE(au::ActionPlayer::IsPlaying());
  player->EndPlaying();
  EXPECT_EQ(U(u"performSelectMenuItemAction(" + main + u", ['Help', '$$$35001'])"), u"true");
  EXPECT_EQ(player->Pending(), pick - 1);
  // While the player plays, more strokes join its queue.
  EXPECT_EQ(U(u"performSelectMenuItemAction(" + main + u", ['Help', '$$$35001'])"), u"true");
  // Two selections are waiting one after the other. With pick at 2 each adds one stroke, which
  // makes 2 * (2 - 1) = 2.
  EXPECT_EQ(player->Pending(), 2 * (pick - 1));
  player->EndPlaying();
  // An item one stroke away: selecting it queues nothing.
  EXPECT_EQ(U(u"performSelectMenuItemAction(" + main + u", ['Help'])"), u"true");
  EXPECT_EQ(player->Pending(), 0u);
  EXPECT_EQ(U(u"performPickMenuItemAction(['0/0/NO_SUCH_WINDOW'], ['Help'])"), u"false");
  // The checks above compare the counts with each other; this one fixes the actual number, one
  // stroke for the menu and one for the item.
  EXPECT_EQ(pick, 2u);
}

// Records clicks on two menu items to a file, plays the file back, and expects the same commands
// in the same order.
TEST_F(UIAutomation, ARecordedClickSequencePlaysBackTheSameCommands) {
  const std::string file = ui::testsupport::CasePath("clicks.txt");
  const std::u16string path = yulcore::ToUTF16(file);
  {
    yului::harness::DialogScript script;
    script.AnswerCancel("About");
    // Recording starts before the first click, and each click is drained before the next, since
    // the place of a menu item is known only once its menu is open.
    EXPECT_EQ(U(u"recordUIAutomationScript('" + path + u"')"), u"true");
    EXPECT_EQ(U(u"isRecordingUIAutomationScript()"), u"true");
    EXPECT_EQ(U(ClickAt(MenuBarPoint(*app, "Help"))), u"true");
    pump.Drain();
    EXPECT_EQ(U(ClickAt(OpenMenuPoint("About Vostrel Kelvra..."))), u"true");
    pump.Drain();
    EXPECT_EQ(U(ClickAt(MenuBarPoint(*app, "Window"))), u"true");
    pump.Drain();
    EXPECT_EQ(U(ClickAt(OpenMenuPoint("Audio Meters"))), u"true");
    pump.Drain();
    EXPECT_EQ(U(u"stopRecordingUIAutomationScript()"), u"true");
  }
  EXPECT_EQ(U(u"isRecordingUIAutomationScript()"), u"false");
  // A copy, because the application's list is cleared before the playback fills it again.
  const std::vector<zul::uisupport::CommandID> made = app->commands;
  ASSERT_EQ(made, (std::vector<zul::uisupport::CommandID>{35001, 35506}));
  app->commands.clear();
  {
    // The playback opens the About dialog a second time, so it needs a fresh answer; the first
    // script ended with its block.
    yului::harness::DialogScript script;
    script.AnswerCancel("About");
    EXPECT_EQ(U(u"playUIAutomationScript('" + path + u"')"), u"true");
    EXPECT_EQ(U(u"isPlayingUIAutomationScript()"), u"true");
    // Playback follows the pump's clock. The two questions around this line show it running before
    // the time passes and finished after.
    pump.Advance(1000);
    EXPECT_EQ(U(u"isPlayingUIAutomationScript()"), u"false");
  }
  EXPECT_EQ(app->commands, made);
  // A file the toolkit cannot write still answers true.
  EXPECT_EQ(U(u"recordUIAutomationScript('/proc/no/such/folder/x.txt')"), u"true");
  EXPECT_EQ(U(u"stopRecordingUIAutomationScript()"), u"true");
  EXPECT_EQ(U(u"stopPlayingUIAutomationScript()"), u"true");
}

TEST_F(UIAutomation, SleepKeepsTheUIGoingAndAQuitEndsIt) {
  bool ran = false;
  base::UiQueue::Get().Post([&] { ran = true; });
  // Even a sleep of zero runs what is waiting in the UI queue, as the flag shows.
  EXPECT_EQ(U(u"helper.osSleep(0)"), u"true");
  EXPECT_TRUE(ran);
  // A quit request during the wait ends it long before its time; the
  // application's loop still sees it.
  const std::int64_t before = pump.Clock().Microseconds();
  // Posted before the sleep starts, because the script call keeps this thread until it returns;
  // the request is then handled from inside the wait.
  base::UiQueue::Get().Post([this] { app->EndEventLoop(); });
  EXPECT_EQ(U(u"helper.osSleep(3600000)"), u"true");
  // An hour was asked for, 3600000 ms, yet the clock has not moved: the quit ended the wait at
  // once.
  EXPECT_EQ(pump.Clock().Microseconds(), before);
  EXPECT_TRUE(app->IsEventLoopEnded());
  EXPECT_EQ(U(u"helper.osSleep(-1)"), u"Error: Error - Bad argument list.");
}

}  // namespace
}  // namespace kelvra::scripttest

namespace kelvra::scripttest {
namespace {

// The program with the DV replay camera live, on the real clock (the camera
// paces itself by it).
struct UIAutomationLive : ScriptLayerAppBase {
  void SetUp() override {
    // The camera and its tape are set up before the program starts, so that they are there when it
    // looks for its devices.
    ui::testsupport::InstallCamera(home, "DVReplay.plugin",
                                   "dv.file = " + ui::testsupport::PalDvTape() + "\n");
    Start(true);
    yului::harness::DialogScript script;
    // The welcome dialog is closed with the code 100, and the file chooser that follows is given
    // the Day1 project. The script object has to live until the wait below is over, since these
    // dialogs come up while the program runs.
    script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); })
        .ChooseFiles("", {home.package + "/Day1.kvproj"});
    // A failed ASSERT in SetUp makes the test framework skip the test body, so no test starts on a
    // half-opened program.
    ASSERT_TRUE(ui::testsupport::RunAppUntil(
        *app, [&] { return app->GetWelcomeStage() >= 4; }, 20000));
  }
};

// The Record button runs its command itself (Record works even while a text
// field has the keys), so the click is judged by the recording it starts.
TEST_F(UIAutomationLive, TheRecordButtonAndAScriptsRecordAndStopMakeTakes) {
  const objmodel::NodePath path{u"0/1/TopLevelWindow", u"0/0/ID_PICBTN_RECORD"};
  ASSERT_TRUE(ui::testsupport::RunAppUntil(
      *app,
      [&] {
        // Looked up again each time, because the node may not be there yet. A path that leads
        // nowhere counts as not ready, just like a disabled button.
        const yului::ui::UI_NodeP record = objmodel::ResolveNodePath(path);
        return record && !record->UI_IsDisabled();
      },
      20000))
      << "the Record button never came on with the camera live";
  ui::testsupport::RecordingEvents events;
  // The application is given the address of a local object, so it has to be removed before the
  // test returns. The checks in between are EXPECTs, which let the test go on to the removal when
  // they fail.
  app->AddRecordingUIListener(&events);
  app->passRecordCommands = true;
  auto coordinate = [&](int i) {
    return std::stod(yulcore::ToUTF8(Run(u"UIAutomationSupport.getGlobalRectForObject(" +
                                         std::u16string(kRecord) + u")[" + ZqCore::NumberToText(i) + u"]")));
  };
  // The middle is the corner plus half the size: a button at 100 with a width of 40 is clicked at
  // 120.
  const QPoint centre(static_cast<int>(coordinate(0) + coordinate(2) / 2),
                      static_cast<int>(coordinate(1) + coordinate(3) / 2));
  EXPECT_EQ(Run(u"UIAutomationSupport." + ClickAt(centre)), u"true");
  // Takes start and stop while the program's loop runs, not within the script call. Each step
  // waits for its event to be counted before the next command is sent.
  EXPECT_TRUE(ui::testsupport::RunAppUntil(
      *app, [&] { return events.started == 1; }, 10000));
  // A script's Stop ends the take, and its Record starts the next one, as
  // the menu's commands do.
  EXPECT_EQ(Run(u"app.stopRecord()"), u"true");
  EXPECT_TRUE(ui::testsupport::RunAppUntil(
      *app, [&] { return events.stopped == 1; }, 10000));
  EXPECT_EQ(Run(u"app.startRecord()"), u"true");
  EXPECT_TRUE(ui::testsupport::RunAppUntil(
      *app, [&] { return events.started == 2; }, 10000));
  EXPECT_EQ(Run(u"app.stopRecord()"), u"true");
  EXPECT_TRUE(ui::testsupport::RunAppUntil(
      *app, [&] { return events.stopped == 2; }, 10000));
  EXPECT_TRUE(events.failures.empty());
  app->RemoveRecordingUIListener(&events);
  // This fixture has no TearDown of its own that stops the shared player, so the test does it
  // here.
  au::ActionPlayer::GetInstance()->EndPlaying();
}

}  // namespace
}  // namespace kelvra::scripttest
