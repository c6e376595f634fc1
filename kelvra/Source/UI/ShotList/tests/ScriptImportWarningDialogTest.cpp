// The Script Import Warning dialog, run modally and answered as a user
// would: OK or Skip clicked with the check box as the preference left it or
// changed, or the dialog closed; and once in a real X server.
#include <gtest/gtest.h>

#include <QImage>

#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/ShotList/ScriptImportWarningDialog.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"

namespace kelvra::ui {
namespace {

using yului::controls::UI_Checkbox;
using yului::controls::UI_StaticText;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

// The name each test gives its scripted answer, so that the script can pair it with this dialog.
constexpr char kName[] = "ScriptImportWarningDialog";

// Members are destroyed in reverse order of declaration: the clip goes first, then the script and
// the undo, while the application and the pump outlive them.
struct ScriptImportWarning : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  cliptest::FreshUndo undo;
  DialogScript script;
  CClipInfoPtr clip = cliptest::MakeClip(nullptr);

  void SetUp() override {
    // The clip name and the file name differ, so a dialog that showed the wrong one would fail the
    // text check.
    clip->SetClipName(u"Kitchen - 12");
    clip->SetFileName(u"A001.avi");
  }
  // Reads the value by its key from the preferences object, not through the application's own
  // member.
  std::uint32_t Preference() {
    return testsupport::Value<std::uint32_t>(app.Preferences().application.Get(),
                                             "ScriptImportWrnApplyToAll");
  }
};

TEST_F(ScriptImportWarning, EachButtonAnswersForThisClipOrAllAndTheBoxIsRemembered) {
  // Rows run in order: the preference each row leaves is the next one's.
  const struct {
    const char* name;
    // A click toggles, so true can also clear the box: the third row opens ticked and leaves 0.
    bool tick;  // the user toggles the check box first
    const char* button;
    // Has to agree with the row before: the third row leaves 0, so the fourth opens unticked. The
    // first row relies on a fresh application's preference being on.
    bool checkedAtOpen;
    ScriptUpdateAnswer answer;
    std::uint32_t preferenceAfter;
  } rows[] = {
      {"OK by default", false, "ID_BTN_UPDATE_DATA", true, UpdateAllClips, 1},
      {"Skip by default", false, "ID_BTN_SKIP_CLIP", true, SkipAllClips, 1},
      {"unticked, OK", true, "ID_BTN_UPDATE_DATA", true, UpdateClip, 0},
      {"opens unticked, Skip", false, "ID_BTN_SKIP_CLIP", false, SkipClip, 0},
      {"ticked again, OK", true, "ID_BTN_UPDATE_DATA", false, UpdateAllClips, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new dialog for each row, so the box's state at opening can't be left over from the last
    // one. The reference held here keeps the dialog readable after it closes.
    boost::intrusive_ptr<ScriptImportWarningDialog> dialog(new ScriptImportWarningDialog(clip));
    EXPECT_EQ(dialog->GetResult(), SkipAllClips) << "before any answer";
    // Scripted before RunModal, because the modal call returns only once something closes the
    // dialog.
    script.Answer(kName, [&](yului::ui::OS_Dialog&) {
      UiDriver driver(pump, dialog.get());
      EXPECT_EQ(driver.FindAs<UI_Checkbox>("ID_CHECK_APPLY_TO_ALL")->GetValue(), row.checkedAtOpen ? 1 : 0);
      // The clip's name, not its file's.
      EXPECT_EQ(driver.FindAs<UI_StaticText>("ID_TEXT_RECORDED_CLIPNAME")->GetValue(), u"Kitchen - 12");
      if (row.tick) driver.Click("ID_CHECK_APPLY_TO_ALL");
      driver.Click(row.button);
    });
    dialog->RunModal();
    EXPECT_EQ(dialog->GetResult(), row.answer);
    EXPECT_EQ(Preference(), row.preferenceAfter);
    // An answer still waiting would mean the dialog never took it, and the checks inside the
    // lambda never ran.
    EXPECT_EQ(script.Remaining(), 0u);
  }
}

TEST_F(ScriptImportWarning, ClosingItAnyOtherWaySkipsEveryFurtherClip) {
  // With the box unticked, Skip would give SkipClip, so SkipAllClips below can only come from
  // closing. Starting at 0 also lets a stray write of 1 show.
  app->ScriptImportWrnApplyToAll = 0u;
  boost::intrusive_ptr<ScriptImportWarningDialog> dialog(new ScriptImportWarningDialog(clip));
  EXPECT_EQ(dialog->GetTitle(), u"Confirm Script Metadata Update");
  script.Answer(kName, [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, dialog.get());
    const QImage shot = driver.Screenshot();
    EXPECT_GE(shot.width(), 488);
    EXPECT_GE(shot.height(), 173);
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("ScriptImportWarningDialog.png")));
    driver.Key(Qt::Key_Escape);
  });
  dialog->RunModal();
  EXPECT_EQ(dialog->GetResult(), SkipAllClips);
  EXPECT_EQ(Preference(), 0u) << "closing writes nothing";
}

TEST(ScriptImportWarningXvfb, OKInARealXServerUpdatesTheClip) {
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  DialogScript script;
  CClipInfoPtr clip = cliptest::MakeClip(nullptr);
  clip->SetClipName(u"Roof - 3");
  boost::intrusive_ptr<ScriptImportWarningDialog> dialog(new ScriptImportWarningDialog(clip));
  script.Answer(kName, [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, dialog.get());
    // The condition never holds, so the wait runs its full length and gives the real server time
    // to draw before the screenshot.
    yului::harness::WaitReal(300, [] { return false; });
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("xvfb-ScriptImportWarningDialog.png")));
    driver.Click("ID_BTN_UPDATE_DATA");
  });
  dialog->RunModal();
  // The box is left as a fresh application sets it, ticked, hence all clips and not just this one.
  EXPECT_EQ(dialog->GetResult(), UpdateAllClips);
}

}  // namespace
}  // namespace kelvra::ui
