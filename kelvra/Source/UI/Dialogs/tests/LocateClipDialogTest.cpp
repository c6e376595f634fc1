// The Locate Missing Clips dialog, run modally and answered as a user
// would: a button clicked inside the modal loop, the check box ticked or
// not, the open-file dialog given a file or cancelled. The result is what
// the clip locator acts on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/LocateClipDialog.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "framework/property/Atom.h"
#include "model/testkit/ClipTestSupport.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using yului::controls::UI_Checkbox;
using yului::controls::UI_StaticText;
using yului::harness::DialogScript;
using yului::harness::UiDriver;
using R = LocateClipDialog::Result;

// Checks what the missing-clip dialog answers for each way a user can leave it: skip, offline,
// browse, cancel or the Escape key. The script holds the answers, and a driver clicks the buttons
// while the modal loop runs. Browse opens a second modal dialog, so its file choice has to be
// queued before the click; this title is the one the script expects there. The apply-to-all check
// box starts from a stored preference, turns an answer for one clip into one for all, and is
// written back.
constexpr char kTitle[] = "Where is the file A001.mov?";

struct LocateClipDialogTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  cliptest::FreshUndo undo;
  DialogScript script;
  std::string folder = testkit::TempPath("moved");
  // Built from folder, so it has to be declared after it.
  std::string chosen = folder + "/A001.mov";
  CClipInfoPtr clip;

  void SetUp() override {
    // The folder must exist first, as opening the stream does not create it.
    std::filesystem::create_directories(folder);
    std::ofstream(chosen) << "media";
    clip = cliptest::MakeClip(nullptr);
    clip->SetFileName(u"A001.mov");
    // The clip's own path leads nowhere, while a file of the same name lies in folder, as if it
    // had been moved.
    clip->SetImportPath(u"/gone/Clips");
  }
  // Reads the value from the application preferences themselves, not through the member that
  // SetPreference writes.
  std::uint32_t Preference() {
    return testsupport::Value<std::uint32_t>(app.Preferences().application.Get(), "LocateClipsApplyToAll");
  }
  void SetPreference(std::uint32_t value) { app->LocateClipsApplyToAll = value; }
};

TEST_F(LocateClipDialogTest, EachButtonAnswersForThisClipOrForAllAsTheCheckBoxSays) {
  // user: what is done inside the dialog ("tick" toggles the check box,
  // then a button id); file: the open-file dialog's choice ("" cancels it;
  // only for Browse).
  const struct {
    // The tick toggles, it does not set: with preference 1 it clears the box, so Offline answers
    // for this clip and the preference drops to 0. With a single clip the preference is neither
    // used nor changed.
    bool several;
    std::uint32_t preference;
    bool tick;
    const char* button;
    const char* file;
    R result;
    std::uint32_t preferenceAfter;
  } rows[] = {
      {true, 0, false, "ID_BTN_SKIP", nullptr, R::kSkip, 0},
      {true, 1, false, "ID_BTN_SKIP", nullptr, R::kSkipAll, 1},
      {true, 0, false, "ID_BTN_OFFLINE", nullptr, R::kOffline, 0},
      {true, 0, true, "ID_BTN_OFFLINE", nullptr, R::kOfflineAll, 1},
      {true, 1, true, "ID_BTN_OFFLINE", nullptr, R::kOffline, 0},
      {true, 0, false, "ID_BTN_BROWSE", "A001.mov", R::kLocated, 0},
      {true, 1, false, "ID_BTN_BROWSE", "A001.mov", R::kLocatedApplyToAll, 1},
      // Cancel is skip all whatever the check box says.
      {true, 0, false, "ID_BTN_CANCEL", nullptr, R::kSkipAll, 0},
      // A single clip: no check box, whatever the preference holds.
      {false, 1, false, "ID_BTN_SKIP", nullptr, R::kSkip, 1},
      {false, 1, false, "ID_BTN_OFFLINE", nullptr, R::kOffline, 1},
      {false, 1, false, "ID_BTN_BROWSE", "A001.mov", R::kLocated, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.button) + (row.several ? " several" : " one") + (row.tick ? " ticked" : "") +
                 " preference " + std::to_string(row.preference));
    SetPreference(row.preference);
    // The last two arguments are off: nothing was chosen for all before, and the question is shown
    // rather than browsing at once.
    boost::intrusive_ptr<LocateClipDialog> dialog(new LocateClipDialog(clip, row.several, false, false));
    script.Answer("LocateClipDialog", [&](yului::ui::OS_Dialog&) {
      UiDriver driver(pump, dialog.get());
      auto check = driver.FindAs<UI_Checkbox>("ID_CHECK_APPLY_TO_ALL");
      ASSERT_TRUE(check);
      EXPECT_EQ(check->UI_IsShown(), row.several);
      // A ticked box needs both several clips and a preference of 1; for a single clip it is
      // hidden and stays unticked.
      EXPECT_EQ(check->GetValue(), row.several && row.preference == 1 ? 1 : 0);
      EXPECT_EQ(driver.FindAs<UI_StaticText>("ID_TEXT_MISSING_FILENAME")->GetValue(), u"A001.mov");
      if (row.tick) driver.Click("ID_CHECK_APPLY_TO_ALL");
      // Queued before the click on Browse, which does not return until the open-file dialog is
      // answered.
      if (row.file != nullptr)
        script.ChooseFiles(kTitle, *row.file ? std::vector<std::string>{folder + "/" + row.file}
                                             : std::vector<std::string>{});
      driver.Click(row.button);
    });
    dialog->RunModal();
    EXPECT_EQ(dialog->GetResult(), row.result);
    EXPECT_EQ(Preference(), row.preferenceAfter);
    const bool located = row.result == R::kLocated || row.result == R::kLocatedApplyToAll;
    // An answer other than a located file must leave the path empty, so the clip locator cannot
    // pick up a stray one.
    EXPECT_EQ(dialog->GetChosenFilePath(), located ? yulcore::ToUTF16(chosen) : u"");
    if (located) {
      EXPECT_EQ(dialog->GetChosenFileName(), u"A001.mov");
      EXPECT_EQ(dialog->GetChosenFolder(), yulcore::ToUTF16(folder));
    }
    // Shows that the question appeared and, for Browse, the open-file dialog too.
    EXPECT_EQ(script.Remaining(), 0u);
  }
}

TEST_F(LocateClipDialogTest, ACancelledOpenFileDialogLeavesTheQuestionOpen) {
  // Browse, no file, then the answer the user gives next.
  const struct {
    const char* then;
    R result;
  } rows[] = {
      {"ID_BTN_SKIP", R::kSkip},
      {"ID_BTN_OFFLINE", R::kOffline},
      {"ID_BTN_CANCEL", R::kSkipAll},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.then);
    // With the box unticked, Skip and Offline answer for this clip only, while Cancel still means
    // skip all.
    SetPreference(0);
    boost::intrusive_ptr<LocateClipDialog> dialog(new LocateClipDialog(clip, true, false, false));
    script.Answer("LocateClipDialog", [&](yului::ui::OS_Dialog&) {
      UiDriver driver(pump, dialog.get());
      // An empty list stands for closing the open-file dialog without a file.
      script.ChooseFiles(kTitle, {});
      driver.Click("ID_BTN_BROWSE");
      // The modal loop must still be running here, or the next click would have nothing to answer.
      EXPECT_TRUE(dialog->IsOpen());
      driver.Click(row.then);
    });
    dialog->RunModal();
    EXPECT_EQ(dialog->GetResult(), row.result);
    EXPECT_EQ(dialog->GetChosenFilePath(), u"");
    EXPECT_EQ(script.Remaining(), 0u);
  }
}

TEST_F(LocateClipDialogTest, BrowsingAtOnceNeverShowsTheQuestion) {
  const struct {
    bool applyToAllChosen;
    bool choose;
    R result;
  } rows[] = {
      {false, true, R::kLocated},
      // Chosen for all before: the hidden check box does not count.
      {true, true, R::kLocatedApplyToAll},
      // Closing the open-file dialog skips this clip only.
      {false, false, R::kSkip},
      {true, false, R::kSkip},
  };
  // The stored preference stays 0 throughout, so the apply-to-all results below can come only from
  // the constructor argument.
  SetPreference(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.applyToAllChosen) + std::to_string(row.choose));
    boost::intrusive_ptr<LocateClipDialog> dialog(
        new LocateClipDialog(clip, true, row.applyToAllChosen, true));
    // No answer is queued for the question itself, just for the open-file dialog.
    script.ChooseFiles(kTitle, row.choose ? std::vector<std::string>{chosen} : std::vector<std::string>{});
    dialog->RunModal();
    EXPECT_EQ(dialog->GetResult(), row.result);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // Runs over what the script saw in all four rows; rfind from position 0 tests whether an entry
  // begins with "dialog ".
  for (const std::string& seen : script.Seen())
    EXPECT_EQ(seen.rfind("dialog ", 0), std::string::npos) << seen;
}

TEST_F(LocateClipDialogTest, TheOpenFileDialogOffersTheMediaBinsExtensions) {
  // The media bin's extensions, in its (ascending) order.
  const std::vector<std::u16string> extensions = {u".avi",  u".m2t", u".mov", u".mp4",
                                                  u".mpeg", u".mpg", u".mts", u".mxf"};
  // The description joins the patterns with a star and a dot, as in *.avi;*.m2t, while the
  // extension list drops the dots. The order given is kept.
  const yului::dialogs::FileDialogFilterInfo filter = LocateClipDialog::MediaFilter(extensions);
  EXPECT_EQ(filter.description, u"All Supported Files (*.avi;*.m2t;*.mov;*.mp4;*.mpeg;*.mpg;*.mts;*.mxf)");
  EXPECT_EQ(filter.extensions, u"avi;m2t;mov;mp4;mpeg;mpg;mts;mxf");
  EXPECT_EQ(filter.secondExtensions, filter.extensions);
  // The title is made from the file name and must match the text under which the other tests queue
  // their file choice.
  EXPECT_EQ(LocateClipDialog::BrowseTitle(u"A001.mov"), yulcore::ToUTF16(kTitle));
}

TEST_F(LocateClipDialogTest, TheQuestionAsAUserSeesIt) {
  SetPreference(1);
  boost::intrusive_ptr<LocateClipDialog> dialog(new LocateClipDialog(clip, true, false, false));
  EXPECT_EQ(dialog->GetTitle(), u"Locate Missing Clips");
  script.Answer("LocateClipDialog", [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, dialog.get());
    // Both buttons exist in the layout but stay hidden, as the check box takes over their part.
    for (const char* hidden : {"ID_BTN_SKIP_ALL", "ID_BTN_OFFLINE_ALL"})
      EXPECT_FALSE(driver.Find(hidden)->UI_IsShown()) << hidden;
    const QImage shot = driver.Screenshot();
    EXPECT_GE(shot.width(), 488);
    EXPECT_GE(shot.height(), 173);
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("LocateClipDialog.png")));
    // Escape must give the same result as the Cancel button, skip all.
    driver.Key(Qt::Key_Escape);
  });
  dialog->RunModal();
  EXPECT_EQ(dialog->GetResult(), R::kSkipAll);
}

}  // namespace
}  // namespace kelvra::ui
