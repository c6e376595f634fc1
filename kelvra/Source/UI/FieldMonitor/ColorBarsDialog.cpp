/*
 * Ties four number fields and a blue-only button to application preferences through property
 * objects. The constructor builds the layout, then BuildControls notes each preference's current
 * value, fills the fields and attaches the callbacks. Edits run through OnHotTextChanged and
 * button presses through OnButton, both of which assign to the properties directly. OnPostClose
 * then decides by the dialog's response whether the noted values are written back.
 */
#include "Source/UI/FieldMonitor/ColorBarsDialog.h"

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"

namespace kelvra::ui {

using yului::controls::UI_TextButton;

namespace {
// Paired with settings_ by index, so both must keep the order brightness, chroma, phase, contrast.
constexpr const char* kIds[] = {"ID_HOTTEXT_BRIGHTNESS", "ID_HOTTEXT_CHROMA", "ID_HOTTEXT_PHASE",
                                "ID_HOTTEXT_CONTRAST"};
}

ColorBarsDialog::ColorBarsDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent)
    : DialogBase(supplier, "$$$/ColorBarsDialog/DialogTitle=Monitor Calibration", parent),
      settings_{
          {{QDGetAtom("Brightness"), appProps::DefaultFloat("Brightness"), appProps->application.Get()},
           0,
           appProps::DefaultFloat("Brightness"),
           nullptr},
          {{QDGetAtom("Chroma"), appProps::DefaultFloat("Chroma"), appProps->application.Get()},
           0,
           appProps::DefaultFloat("Chroma"),
           nullptr},
          {{QDGetAtom("Phase"), appProps::DefaultFloat("Phase"), appProps->application.Get()},
           0,
           appProps::DefaultFloat("Phase"),
           nullptr},
          {{QDGetAtom("Contrast"), appProps::DefaultFloat("Contrast"), appProps->application.Get()},
           0,
           appProps::DefaultFloat("Contrast"),
           nullptr},
      },
      blueFilter_(QDGetAtom("BlueFilterEnabled"), appProps::DefaultUInt32("BlueFilterEnabled"),
                  appProps->application.Get()) {
  BuildLayout("ColorBarsDialog");
  BuildControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

void ColorBarsDialog::BuildControls() {
  FrameGroup("ID_OUTLINE_COLORS");
  for (std::size_t i = 0; i < 4; ++i) {
    Setting& setting = settings_[i];
    // Taken whether or not the field exists, so Cancel always restores it.
    setting.atOpen = setting.key.Get();
    setting.field = FindControl<yului::controls::UI_HotTextNumber>(nodes_, kIds[i]);
    if (!setting.field) continue;
    // Filled before the callbacks are attached, so showing the opening value cannot write to the
    // preference.
    setting.field->SetValue(setting.atOpen);
    // The callbacks hold a reference to the array element, which stays valid because settings_ is
    // a fixed member array of the dialog.
    setting.field->NotifyWhenChangedInteractively(
        [this, &setting](const yului::controls::UI_InteractiveControlChangedMessage&) {
          OnHotTextChanged(setting);
        });
    // A typed value arrives as a committed change only.
    setting.field->NotifyWhenChanged(
        [this, &setting](const yului::controls::UI_ControlChangedMessage&) { OnHotTextChanged(setting); });
    setting.field->SetWantsKeyboardFocus(true);
    setting.field->SetSuppressFocusDrawing(true);
    setting.field->UI_Show(true);
  }
  blueButton_ = FindControl<UI_TextButton>(nodes_, "ID_BTN_BLUEFILTER");
  if (blueButton_) {
    blueButton_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage&) { OnButton(blueButton_.get()); });
    blueButton_->SetWantsKeyboardFocus(true);
    blueButton_->UI_Show(true);
  }
  auto ok = FindControl<UI_TextButton>(nodes_, "ID_BTN_OK");
  auto cancel = FindControl<UI_TextButton>(nodes_, "ID_BTN_CANCEL");
  resetButton_ = FindControl<UI_TextButton>(nodes_, "ID_BTN_RESET");
  // If one of the three buttons is missing, none of them is wired here, and resetButton_ is
  // cleared so OnButton cannot match it. The number fields and the blue button keep working.
  if (!ok || !cancel || !resetButton_) {
    resetButton_ = nullptr;
    return;
  }
  for (const auto& button : {ok, cancel}) {
    button->SetWantsKeyboardFocus(true);
    button->UI_Show(true);
  }
  SetButtons(ok, cancel);
  resetButton_->NotifyWhenChanged(
      [this](const yului::controls::UI_ControlChangedMessage&) { OnButton(resetButton_.get()); });
  resetButton_->SetWantsKeyboardFocus(true);
  resetButton_->UI_Show(true);
}

void ColorBarsDialog::OnHotTextChanged(Setting& setting) {
  if (setting.field) setting.key = static_cast<float>(setting.field->GetValue());
}

void ColorBarsDialog::OnButton(UI_TextButton* button) {
  // A missing button leaves its member null, so a null argument would compare equal to it and run
  // that branch.
  if (button == nullptr) return;
  if (button == blueButton_.get()) {
    // A nonzero value turns to 0, and 0 turns to 1.
    blueFilter_ = blueFilter_.Get() == 0u ? 1u : 0u;
    return;
  }
  if (button == resetButton_.get()) {
    // Both the preference and its field are set, so the two agree even where the field is missing.
    // The values in atOpen stay as they were, so Cancel after a reset still brings back the
    // opening values.
    for (Setting& setting : settings_) {
      setting.key = setting.defaultValue;
      if (setting.field) setting.field->SetValue(setting.defaultValue);
    }
    blueFilter_ = 0u;
  }
}

void ColorBarsDialog::OnPostClose(int response) {
  // Responses other than kOK all count as a cancel and restore the opening values.
  if (response == yului::ui::UI_DialogViewContainer::kOK) {
    if (App* app = App::Get()) app->LogColorBarsSettingsUsage();
  } else {
    for (Setting& setting : settings_) setting.key = setting.atOpen;
  }
  blueFilter_ = 0u;
}

}  // namespace kelvra::ui
