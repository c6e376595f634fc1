/*
 * Asks how an auto-match import should treat cameras and shows what the camera's clock would read
 * now. The controls write to the preference properties as they change, not on OK, so BuildControls
 * notes the camera values at the start and OnPostClose puts them back on any answer but OK. A
 * one-second timer redraws the camera time from the stored offset text, which Change Time replaces
 * through the camera offset dialog.
 */
#include "Source/UI/Dialogs/ImportDialog.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/CameraOffset.h"
#include "Source/UI/Dialogs/CameraOffsetDialog.h"
#include "Source/UI/Dialogs/PreferencePage.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "vhclient/HelpClient.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/ui/UI_NodeManager.h"

namespace kelvra::ui {

using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_TextButton;

namespace {
void LogImportEvent(const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent("Project", "Import", label, 0, 0);
}
}  // namespace

ImportDialog::ImportDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent)
    : DialogBase(supplier, "$$$/ImportDialog/ImportContentTitle=Auto-Match Import", parent),
      multiCamera_(QDGetAtom("MultiCamera"), appProps::DefaultUInt32("MultiCamera"),
                   appProps->application.Get()),
      cameraLabel_(QDGetAtom("ImportCameraLabel"), u"", appProps->application.Get()),
      offsetText_(QDGetAtom("CameraOffsetString"), "00:00:00", appProps->application.Get()) {
  BuildLayout("ImportDialog");
  if (content_) BuildControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

ImportDialog::~ImportDialog() {
  // Only for a dialog destroyed without closing; OnPostClose sets timer_ to 0 once it has removed
  // the timer.
  if (timer_ != 0) UI_RemoveTimer(timer_);
}

std::vector<std::u16string> ImportDialog::PopupOrder(std::vector<std::u16string> labels) {
  // The first label keeps its place and only the rest are sorted: C, B, A becomes C, A, B. The
  // size test also keeps begin() + 1 valid for an empty list.
  if (labels.size() > 1) std::sort(labels.begin() + 1, labels.end());
  return labels;
}

void ImportDialog::BuildControls() {
  cameraText_ = FindControl<yului::controls::UI_StaticText>(nodes_, "ID_STATIC_CAMERA_LABEL");
  cameraPopup_ = FindControl<yului::controls::UI_Popup>(nodes_, "ID_POPUP_IMPORT_CAMERA");
  if (cameraText_ && cameraPopup_) {
    std::vector<std::u16string> labels;
    if (App* app = App::Get()) app->CollectTimestampedCameraLabels(labels);
    std::u16string current;
    if (labels.empty()) {
      // With no labels there is nothing to limit the import to, so the choice is switched off.
      // noLabels_ makes OnSingleCameraChanged refuse to switch it on again.
      multiCamera_ = 0u;
      noLabels_ = true;
      cameraPopup_->DeleteAllItems();
    } else {
      cameraPopup_->SetItems(PopupOrder(std::move(labels)));
      current = cameraLabel_.Get();
    }
    const auto& items = cameraPopup_->GetItems();
    // The stored label is looked up in the popup's own items, so the distance from the start is
    // the index to select. With no labels `current` is empty and so is the list, which ends in -1,
    // no selection.
    const auto found = std::find(items.begin(), items.end(), current);
    if (found != items.end()) {
      cameraPopup_->SetValue(static_cast<int>(found - items.begin()));
    } else {
      // A label no placeholder carries any more gives way to the first.
      cameraPopup_->SetValue(items.empty() ? -1 : 0);
      current = items.empty() ? std::u16string() : items.front();
      cameraLabel_ = StoredBaseName(current);
    }
    // Read after the fallback above, so Cancel returns to the label the dialog first showed.
    labelAtOpen_ = cameraLabel_.Get();
    cameraPopup_->SetWantsKeyboardFocus(true);
    cameraPopup_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnCameraLabelChanged(); });
  }
  // Also read after the no-label case may have cleared the flag, for the same reason.
  multiCameraAtOpen_ = multiCamera_.Get();
  EnableCameraChoice();
  singleCamera_ = FindControl<yului::controls::UI_Checkbox>(nodes_, "ID_CHKBOX_IMPORT_MULTICAM");
  if (singleCamera_) {
    // The box is ticked when multiCamera_ is 1, the state in which the label popup is enabled and
    // its label is kept.
    singleCamera_->SetValue(multiCamera_.Get() == 1u ? 1 : 0);
    singleCamera_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnSingleCameraChanged(); });
    singleCamera_->SetWantsKeyboardFocus(true);
  }
  timeText_ = FindControl<yului::controls::UI_StaticText>(nodes_, "ID_TEXT_CAMERA_TIME");
  // Shows the time at once; the timer only brings later updates.
  UpdateCameraTimeText();
  timer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(1.0, timer_);
  changeTime_ = FindControl<UI_TextButton>(nodes_, "ID_BTN_CHANGE_CAMERA_TIME");
  help_ = FindControl<UI_TextButton>(nodes_, "ID_BTN_HELP");
  for (UI_TextButton* button : {changeTime_.get(), help_.get()}) {
    if (button == nullptr) continue;
    // Both buttons share one handler, which tells them apart by the captured pointer.
    button->NotifyWhenChanged([this, button](const UI_ControlChangedMessage&) { OnButton(button); });
    button->SetWantsKeyboardFocus(true);
  }
  layoutdialog::SetUpButtons(*this, nodes_);
}

void ImportDialog::UI_DoTimerNotify(std::uint32_t id) {
  if (id == timer_) UpdateCameraTimeText();
}

void ImportDialog::UpdateCameraTimeText() {
  if (!timeText_) return;
  const boost::posix_time::ptime now = cameraoffset::LocalNow();
  // An offset that does not read (an edited file) shows the computer's time.
  const boost::posix_time::time_duration offset = cameraoffset::Read(offsetText_.Get(), now);
  const boost::posix_time::ptime camera = offset.is_special() ? now : now + offset;
  timeText_->SetText(yulcore::ToUTF16(boost::posix_time::to_simple_string(camera)));
}

void ImportDialog::EnableCameraChoice() {
  const bool enabled = multiCamera_.Get() != 0u;
  if (cameraText_) cameraText_->UI_SetDisabled(!enabled);
  if (cameraPopup_) cameraPopup_->UI_SetDisabled(!enabled);
}

std::u16string ImportDialog::SelectedLabel() const {
  return cameraPopup_ ? StoredBaseName(cameraPopup_->GetValueString()) : std::u16string();
}

void ImportDialog::OnCameraLabelChanged() { cameraLabel_ = SelectedLabel(); }

void ImportDialog::OnSingleCameraChanged() {
  if (!singleCamera_) return;
  // Ticking the box with no labels brings up the message and clears the box again. The code below
  // then reads 0 and stores the choice as off.
  if (noLabels_ && singleCamera_->GetValue() != 0) {
    yului::dialogs::SimpleErrorMessageBox(
        DialogSupplier(), Localize("$$$/ImportDialog/MessageBox/NoCameraLabelsTitle=No Camera Labels Found"),
        Localize(
            "$$$/ImportDialog/MessageBox/NoCameraLabelsMsg=Auto-match cannot be limited to a single camera "
            "because no timestamped placeholders have an entry in the Camera Label field."),
        MainWindowNode());
    singleCamera_->SetValue(0);
  }
  multiCamera_ = singleCamera_->GetValue() != 0 ? 1u : 0u;
  EnableCameraChoice();
  // Switching off empties the stored label but leaves the popup's selection, so switching on again
  // picks up the same label.
  cameraLabel_ = multiCamera_.Get() == 1u ? SelectedLabel() : std::u16string();
}

void ImportDialog::OnButton(UI_TextButton* button) {
  if (button == changeTime_.get()) {
    // The result is stored whatever the answer was, as a cancelled dialog gives back the offset it
    // was opened with.
    offsetText_ = RunCameraOffsetDialogOver(MainWindowNode(), offsetText_.Get());
    // Redraws now instead of waiting for the next tick.
    UpdateCameraTimeText();
  } else if (button == help_.get()) {
    DisplayVostrelHelpClientPage("ID_HELP_AutoMatch");
    LogImportEvent("Auto-Match Dialog Help");
  }
}

void ImportDialog::OnPostClose(int response) {
  if (timer_ != 0) {
    UI_RemoveTimer(timer_);
    // Cleared so that the destructor does not remove the timer a second time.
    timer_ = 0;
  }
  // Every answer but OK counts as Cancel, including closing the window some other way.
  if (response != yului::ui::UI_DialogViewContainer::kOK) {
    cameraLabel_ = labelAtOpen_;
    multiCamera_ = multiCameraAtOpen_;
    LogImportEvent("Auto-Match Dialog - Cancel");
    return;
  }
  LogImportEvent(multiCamera_.Get() == 1u ? "Auto-Match Dialog - Multi Cam"
                                          : "Auto-Match Dialog - Single Cam");
}

}  // namespace kelvra::ui
