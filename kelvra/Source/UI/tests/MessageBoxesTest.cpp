/*
 * Runs the program's message boxes and its error reports against a real application object, with
 * DialogScript answering the boxes in place of a user. The script is set up before the call that
 * shows a box, because that call returns only with the answer. Tests that need a main window call
 * Initialize first and Terminate at the end; CountingApp records how often the application asks
 * whether it may quit.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "Source/UI/MessageBoxes.h"
#include "shell/ShellOpener.h"
#include "yulcore/ErrorManager.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using yului::harness::DialogScript;
using yului::harness::UiDriver;
namespace button = yului::dialogs::button;

// The application with its quit question counted.
class CountingApp : public App {
 public:
  using App::App;
  int quitQuestions = 0;
  bool quitAnswer = true;

 protected:
  bool CanQuit() override {
    ++quitQuestions;
    return quitAnswer;
  }
};

struct Boxes : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  // Declared after the pump and the home folder, so it is built on both and destroyed before
  // either.
  CountingApp app{std::make_unique<testsupport::RecordingServices>(home.package)};
};

TEST_F(Boxes, WithoutAWorkspaceNothingIsShownAndNothingConfirmed) {
  DialogScript script;  // a box would fail the test
  ShowCautionAlert(u"Caution", u"Too early");
  ShowStopAlert(u"Stop", u"Too early");
  ShowNoteAlert(u"Note", u"Too early");
  EXPECT_FALSE(ShowConfirmation(u"Sure?", u"Too early"));
  EXPECT_TRUE(script.Seen().empty());
}

TEST_F(Boxes, TheBoxesShowOverTheMainWindowAndTheConfirmationAnswers) {
  ASSERT_TRUE(app.Initialize({}));
  DialogScript script;
  // The answers are matched to the boxes by title, and the last one also checks that the box
  // belongs to the main window before it clicks the button that confirms.
  script.AnswerOK("Disk Full").AnswerOK("Saved").Answer("Replace?", [&](yului::ui::OS_Dialog& d) {
    ASSERT_NE(d.GetQDialog()->parentWidget(), nullptr);
    EXPECT_EQ(d.GetQDialog()->parentWidget()->window(),
              app.GetWorkspace()->GetMainTopLevelWindow()->GetQMainWindow());
    UiDriver(pump, &d).Click("ID_MSGBOX_BTN_16");
  });
  ShowCautionAlert(u"Disk Full", u"Disk Full. Recording Stopped.");
  ShowNoteAlert(u"Saved", u"The shot list was saved.");
  EXPECT_TRUE(ShowConfirmation(u"Replace?", u"Replace the file?"));
  EXPECT_EQ(script.Remaining(), 0u);
  app.Terminate();
}

TEST_F(Boxes, HelpOpensItsAddressAndTheBoxStaysOpenUntilOK) {
  ASSERT_TRUE(app.Initialize({}));
  std::vector<std::vector<std::string>> opened;
  // Takes the command line in place of starting a browser, and returns true as if the start had
  // worked. The hook refers to a local list, so it must be removed before the test ends.
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    opened.push_back(argv);
    return true;
  });
  const std::u16string helpLabel = u"Online Help";
  DialogScript script;
  script.Answer("Unsupported File", [&](yului::ui::OS_Dialog& d) {
    auto& box = dynamic_cast<yului::dialogs::UI_MessageBox&>(d);
    EXPECT_EQ(box.GetButton(button::kHelp)->GetText(), helpLabel);
    UiDriver driver(pump, &d);
    driver.Click("ID_MSGBOX_BTN_8192");
    EXPECT_TRUE(d.IsOpen());
    driver.Click("ID_MSGBOX_BTN_1");
  });
  // The flags 0x2001 are 8192 + 1, the numbers in the two button names clicked above; the result 1
  // is that of the button that closed the box.
  EXPECT_EQ(ShowMessageBoxWithHelp(u"Unsupported File", u"File cannot be played.", 0x2001, 2, &helpLabel,
                                   nullptr, "https://help.example/kelvra/formats", true),
            1u);
  shell::ShellOpener::SetSpawnHook(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", "https://help.example/kelvra/formats"}));
  app.Terminate();
}

TEST_F(Boxes, ALevelZeroReportEndsTheLoopOnceFromAnyThreadAndOtherLevelsThrow) {
  ASSERT_TRUE(app.Initialize({}));
  // Refused, so that a second request would ask again.
  app.quitAnswer = false;
  std::thread a([] { yulcore::config::ThrowError(0, "$$$/Test/Broken=A contract was broken.", 1, 2); });
  std::thread b([] { yulcore::config::ThrowError(0, "$$$/Test/Broken=A contract was broken.", 1, 3); });
  a.join();
  b.join();
  // Both threads have finished, yet nothing was asked: a report only leaves a request, which the
  // UI thread answers when its events are pumped.
  EXPECT_EQ(app.quitQuestions, 0) << "asked on the UI thread";
  pump.Drain();
  EXPECT_EQ(app.quitQuestions, 1);
  // A later report must not ask again either, even though the first request was refused.
  yulcore::config::ThrowError(0, "$$$/Test/Broken=Again.", 1, 4);
  pump.Drain();
  EXPECT_EQ(app.quitQuestions, 1);

  // Zero stands for nothing thrown; a level other than 0 arrives as an int exception holding the
  // level.
  int thrown = 0;
  try {
    yulcore::config::ThrowError(1, "$$$/Test/Bad=Invalid type conversion.", 1, 5);
  } catch (int value) {
    thrown = value;
  }
  EXPECT_EQ(thrown, 1);
  app.quitAnswer = true;
  app.Terminate();
}

}  // namespace
}  // namespace kelvra::ui
