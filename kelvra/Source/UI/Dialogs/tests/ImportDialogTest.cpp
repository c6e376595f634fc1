// The Auto-Match Import dialog over a project whose timestamped
// placeholders carry camera labels: the label list, the single-camera
// switch, the running camera time, Change Time, Help, OK and Cancel.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <fstream>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/CameraOffset.h"
#include "Source/UI/Dialogs/ImportDialog.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "shell/ShellOpener.h"
#include "vhclient/HelpClient.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

namespace bpt = boost::posix_time;
using yului::controls::UI_Checkbox;
using yului::controls::UI_Popup;
using yului::controls::UI_StaticText;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

// Opens the import dialog over placeholder clips and checks how its controls and the application's
// stored settings follow each other. Labels fills a bin before Open, since the dialog gathers its
// camera list from those clips; Tick and Choose then act as the user, and their changes reach the
// settings at once. Close ends the modal run with a given response, which decides whether the
// camera switch and label are kept or put back. The camera time comes from the manual clock plus
// the stored offset, and the nested dialogs are answered by the same script.
struct ImportDialogTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  cliptest::FreshUndo undo;
  DialogScript script;
  boost::intrusive_ptr<ImportDialog> dialog;

  // In UTC the shown local time equals the clock time set by a test. tzset is needed after each
  // change so that the C library takes it up.
  void SetUp() override { setenv("TZ", "UTC", 1), tzset(); }
  void TearDown() override { unsetenv("TZ"), tzset(); }

  // Timestamped placeholders with these camera labels, in one bin.
  void Labels(std::initializer_list<const char*> labels) {
    auto* bin = new CClipBin(u"/nowhere/Project", u"{PROJECT}");
    app->AddBin(bin, false);
    // The order given here is the order in the bin, which decides the label that leads the popup.
    // A label given twice makes two clips.
    for (const char* label : labels) {
      CClipInfoPtr clip = cliptest::MakeClip(nullptr);
      clip->SetStatus(7, false);
      clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:cameraLabel", label);
      bin->AddClip(clip, false, false);
    }
  }
  void Open() { dialog = new ImportDialog(DialogSupplier(), nullptr); }
  template <class T>
  T* Get(const char* id) {
    T* node = FindControl<T>(dialog->GetNodeMap(), id).get();
    EXPECT_NE(node, nullptr) << id;
    return node;
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (const auto& item : Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA")->GetItems())
      items.push_back(yulcore::ToUTF8(item));
    return items;
  }
  std::string Stored() { return yulcore::ToUTF8(app->ImportCameraLabel.Get()); }
  // Setting the value alone would not tell the dialog; SendControlMessages reports it as a click
  // would. A value of 1 means a single camera is chosen, which enables the label popup.
  void Tick(int value) {
    auto* box = Get<UI_Checkbox>("ID_CHKBOX_IMPORT_MULTICAM");
    box->SetValue(value);
    box->SendControlMessages();
  }
  // The index is a place in the popup's order, not in the order of the clips.
  void Choose(int index) {
    auto* popup = Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA");
    popup->SetValue(index);
    popup->SendControlMessages();
  }
  void Close(int response) {
    script.Answer("ImportDialog", [response](yului::ui::OS_Dialog& d) { d.EndDialog(response); });
    dialog->RunModal();
  }
};

TEST_F(ImportDialogTest, TheFirstCollectedLabelLeadsAndTheRestAreSorted) {
  // The first label keeps its place and the rest are sorted: B, C, A becomes B, A, C.
  EXPECT_EQ(ImportDialog::PopupOrder({u"B", u"C", u"A"}), (std::vector<std::u16string>{u"B", u"A", u"C"}));
  // B is carried by two clips but must be listed once. The stored label A stays selected although
  // it is not the leading entry.
  Labels({"B", "C", "B", "A"});
  app->ImportCameraLabel = std::u16string(u"A");
  Open();
  EXPECT_EQ(Items(), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(yulcore::ToUTF8(Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA")->GetValueString()), "A");
  EXPECT_EQ(Stored(), "A");
  Close(yului::ui::UI_DialogViewContainer::kCancel);
}

TEST_F(ImportDialogTest, AStoredLabelNoPlaceholderCarriesGivesWayToTheFirst) {
  Labels({"B", "A"});
  app->ImportCameraLabel = std::u16string(u"Z");
  app->MultiCamera = 0u;
  Open();
  EXPECT_EQ(yulcore::ToUTF8(Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA")->GetValueString()), "B");
  // The replacement is written to the setting on opening, before the user does anything.
  EXPECT_EQ(Stored(), "B");
  EXPECT_TRUE(Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA")->UI_IsDisabled());
  EXPECT_TRUE(Get<UI_StaticText>("ID_STATIC_CAMERA_LABEL")->UI_IsDisabled());

  // Ticking, choosing and cancelling restores both keys.
  Tick(1);
  EXPECT_EQ(app->MultiCamera.Get(), 1u);
  EXPECT_FALSE(Get<UI_Popup>("ID_POPUP_IMPORT_CAMERA")->UI_IsDisabled());
  // B leads the list, so index 1 is A.
  Choose(1);
  EXPECT_EQ(Stored(), "A");
  Close(yului::ui::UI_DialogViewContainer::kCancel);
  EXPECT_EQ(app->MultiCamera.Get(), 0u);
  // Cancel restores the label as it was once the dialog had opened: B, not the unknown Z from
  // before.
  EXPECT_EQ(Stored(), "B");

  // Unticking writes an empty label at once; OK keeps it.
  app->MultiCamera = 1u;
  Open();
  Tick(0);
  EXPECT_EQ(Stored(), "");
  Close(yului::ui::UI_DialogViewContainer::kOK);
  // One event for each closed dialog; ticking and choosing record none.
  EXPECT_EQ(app.Events(), (std::vector<std::string>{"Project / Import / Auto-Match Dialog - Cancel",
                                                    "Project / Import / Auto-Match Dialog - Single Cam"}));
}

TEST_F(ImportDialogTest, WithoutLabelsTheSingleCameraSwitchExplainsAndUnticks) {
  // Labels is not called, so no clip carries a label. Opening alone must then clear both the
  // switch and the stored label.
  app->MultiCamera = 1u;
  app->ImportCameraLabel = std::u16string(u"A");
  Open();
  EXPECT_EQ(app->MultiCamera.Get(), 0u);
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(Get<UI_Checkbox>("ID_CHKBOX_IMPORT_MULTICAM")->GetValue(), 0);
  bool explained = false;
  // The message box opens inside Tick and is modal, so its answer must be waiting before the box
  // is ticked.
  script.Answer("No Camera Labels Found", [&](yului::ui::OS_Dialog& box) {
    explained = true;
    box.EndDialog(yului::dialogs::button::kOK);
  });
  Tick(1);
  // Without this check, a switch that silently unticked itself would pass as well.
  EXPECT_TRUE(explained);
  EXPECT_EQ(Get<UI_Checkbox>("ID_CHKBOX_IMPORT_MULTICAM")->GetValue(), 0);
  EXPECT_EQ(app->MultiCamera.Get(), 0u);
  Close(yului::ui::UI_DialogViewContainer::kOK);
}

TEST_F(ImportDialogTest, ALongLabelIsStoredWholeUpTo1023Units) {
  const std::string pair = "\xF0\x9F\x8E\xAC";  // one character, two UTF-16 units
  // In UTF-16 this is 1022 + 2 + 1 = 1025 units. A plain cut at 1023 would split the two-unit
  // character, so it has to go whole and 1022 units remain.
  const std::string label = std::string(1022, 'c') + pair + "d";
  Labels({label.c_str()});
  app->MultiCamera = 1u;
  Open();
  Choose(0);
  // Compared inside EXPECT_TRUE, so a failure does not print both long texts.
  EXPECT_TRUE(app->ImportCameraLabel.Get() == std::u16string(1022, u'c'));
  Close(yului::ui::UI_DialogViewContainer::kOK);
}

TEST_F(ImportDialogTest, TheCameraTimeRunsWithTheStoredOffsetAndChangeTimeMovesIt) {
  // Seconds since 1970 turned into 100 ns steps and moved to the file time origin.
  pump.Clock().SetFileTime(116444736000000000ull + 1231164202ull * 10000000ull);  // 2009-01-05 14:03:22 UTC
  const struct {
    const char* stored;
    const char* shown;
  } rows[] = {
      {"00:00:00", "2009-Jan-05 14:03:22"},
      {"-01:00:00", "2009-Jan-05 13:03:22"},
      {"10:00:00", "2009-Jan-06 00:03:22"},
      // An edited file: the computer's time, and no throw from the timer.
      {"garbage", "2009-Jan-05 14:03:22"},
      {"99999999:00:00", "2009-Jan-05 14:03:22"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    app->CameraOffsetString = std::string(row.stored);
    Open();
    // Checked without advancing the clock, so the time must be filled in on opening and not at the
    // first timer tick.
    EXPECT_EQ(yulcore::ToUTF8(Get<UI_StaticText>("ID_TEXT_CAMERA_TIME")->GetText()), row.shown);
    Close(yului::ui::UI_DialogViewContainer::kCancel);
  }
  app->CameraOffsetString = std::string("-01:00:00");
  Open();
  // Two seconds on, the computer shows 14:03:24, and the camera is one hour behind it.
  pump.Advance(2000);
  EXPECT_EQ(yulcore::ToUTF8(Get<UI_StaticText>("ID_TEXT_CAMERA_TIME")->GetText()), "2009-Jan-05 13:03:24");
  // Change Time: the camera clock set two hours ahead of the computer's.
  script.Answer("CameraOffsetDialog", [&](yului::ui::OS_Dialog& d) {
    UiDriver driver(pump, &d);
    // The nested dialog shows 13:03:24; hour 16 makes that 16:03:24, which is 02:00:00 ahead of
    // the computer. An hour of 16 is accepted in 24-hour mode only, so this relies on the
    // application starting in that mode.
    auto hours = driver.FindAs<yului::controls::UI_TextEdit>("ID_EDIT_HOURS");
    hours->SetValue(u"16");
    hours->SetSelection(2, 2);
    hours->OnEdited();
    d.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
  });
  // Opens the nested dialog and returns after it has closed, so the new offset can be checked on
  // the next line.
  Get<yului::controls::UI_TextButton>("ID_BTN_CHANGE_CAMERA_TIME")->SendControlMessages();
  EXPECT_EQ(app->CameraOffsetString.Get(), "02:00:00");
  EXPECT_EQ(yulcore::ToUTF8(Get<UI_StaticText>("ID_TEXT_CAMERA_TIME")->GetText()), "2009-Jan-05 16:03:24");
  // The offset stays after Cancel.
  Close(yului::ui::UI_DialogViewContainer::kCancel);
  EXPECT_EQ(app->CameraOffsetString.Get(), "02:00:00");
}

TEST_F(ImportDialogTest, HelpOpensTheAutoMatchPageThroughTheHelpClient) {
  const std::string data = testkit::TempPath("help-data");
  std::filesystem::create_directories(data + "/Help");
  std::ofstream(data + "/Help/ID_HELP_AutoMatch.html") << "<html>Auto-Match</html>";
  // The page and the variable are both in place before the help client starts.
  setenv("KELVRA_DATA_DIR", data.c_str(), 1);
  InitializeVostrelHelpClient("Kelvra_5.0", "en_US", 0);
  std::vector<std::string> opened;
  // Stands in for starting a viewer: it keeps the last argument, the page to open, and reports
  // success, so no process is started.
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    opened.push_back(argv.back());
    return true;
  });
  Labels({"A"});
  Open();
  script.Answer("ImportDialog", [&](yului::ui::OS_Dialog& d) {
    UiDriver driver(pump, &d);
    // Help must leave the dialog open, as the screenshot and the OK answer follow in the same run.
    driver.Click("ID_BTN_HELP");
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("ImportDialog.png")));
    d.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
  });
  dialog->RunModal();
  // The hook refers to the local list opened, so it has to be removed before the test returns.
  shell::ShellOpener::SetSpawnHook(nullptr);
  TerminateVostrelHelpClient();
  unsetenv("KELVRA_DATA_DIR");
  ASSERT_EQ(opened.size(), 1u);
  // Only the end is compared, because the path starts with a temporary folder.
  EXPECT_TRUE(opened[0].ends_with("/Help/ID_HELP_AutoMatch.html")) << opened[0];
  EXPECT_EQ(app.Events(), (std::vector<std::string>{"Project / Import / Auto-Match Dialog Help",
                                                    "Project / Import / Auto-Match Dialog - Single Cam"}));
}

}  // namespace
}  // namespace kelvra::ui
