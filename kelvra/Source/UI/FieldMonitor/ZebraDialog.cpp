/*
 * Runs the dialog that edits six preference values, a mode and two thresholds for each of two
 * zebras. The constructor binds a property handle to each key and copies its value, then builds
 * the layout and wires the controls it finds. From then on a control's change message goes to one
 * of two handlers, which finds the matching handle by comparing control pointers and assigns to
 * it. Closing needs no apply step: it either leaves the handles as they are or assigns the copies
 * back.
 */
#include "Source/UI/FieldMonitor/ZebraDialog.h"

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_StaticText.h"

namespace kelvra::ui {

namespace {

using appProps::DefaultFloat;
using appProps::DefaultUInt32;
using yului::controls::UI_HotTextNumber;
using yului::controls::UI_Popup;

}  // namespace

// Members are initialized in the order the class declares them, so the handles must stay declared
// above the saved copies: each copy is read through its handle.
ZebraDialog::ZebraDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize("$$$/ZebraSettingsDialog/ZebraDialogTitle=Zebra Settings"), {0, 0},
                {232, 350}, false, parent, true, false, true, true, 0),
      zebra1Mode_(QDGetAtom("Zebra1Mode"), DefaultUInt32("Zebra1Mode"), appProps->application.Get()),
      zebra1Bright_(QDGetAtom("Zebra1Bright"), DefaultFloat("Zebra1Bright"), appProps->application.Get()),
      zebra1Dark_(QDGetAtom("Zebra1Dark"), DefaultFloat("Zebra1Dark"), appProps->application.Get()),
      zebra2Mode_(QDGetAtom("Zebra2Mode"), DefaultUInt32("Zebra2Mode"), appProps->application.Get()),
      zebra2Bright_(QDGetAtom("Zebra2Bright"), DefaultFloat("Zebra2Bright"), appProps->application.Get()),
      zebra2Dark_(QDGetAtom("Zebra2Dark"), DefaultFloat("Zebra2Dark"), appProps->application.Get()),
      // Every value is kept for Cancel, whether or not the layout has its control.
      saved1Mode_(zebra1Mode_.Get()),
      saved1Bright_(zebra1Bright_.Get()),
      saved1Dark_(zebra1Dark_.Get()),
      saved2Mode_(zebra2Mode_.Get()),
      saved2Bright_(zebra2Bright_.Get()),
      saved2Dark_(zebra2Dark_.Get()) {
  // Build comes before SetUpControls, which returns early without a root and looks up its controls
  // in nodes_.
  root_ = layoutdialog::Build(*this, "ZebraDialog", nodes_,
                              [this](const std::u16string& name) { return CreateLayoutNode(name); });
  SetUpControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

ZebraDialog::~ZebraDialog() = default;

yului::ui::UI_NodeP ZebraDialog::CreateLayoutNode(const std::u16string&) { return nullptr; }

void ZebraDialog::SetUpControls() {
  if (!root_) return;
  auto onPopup = [this](const yului::controls::UI_ControlChangedMessage& m) { OnPopupChanged(m); };
  auto onNumber = [this](const yului::controls::UI_InteractiveControlChangedMessage& m) {
    OnHotTextChanged(m);
  };
  // For "1" the pair looked up is ID_OUTLINE_ZEBRA1 and ID_OUTLINE_ZEBRA1_LABEL.
  for (const char* n : {"1", "2"}) {
    const std::string zebra = std::string("ID_OUTLINE_ZEBRA") + n;
    layoutdialog::FrameTitle(FindControl<yului::controls::UI_OutlineBox>(nodes_, zebra).get(),
                             FindControl<yului::controls::UI_StaticText>(nodes_, zebra + "_LABEL").get(), 10);
  }
  // The stored value goes in before the handler is attached, so this first fill cannot reach
  // OnPopupChanged. A control the layout lacks gives a null pointer, and its key then keeps its
  // value while the dialog is open.
  const auto popup = [&](const char* id, UInt& key) {
    auto control = FindControl<UI_Popup>(nodes_, id);
    if (!control) return control;
    control->SetValue(static_cast<int>(key.Get()));
    control->NotifyWhenChanged(onPopup);
    control->SetWantsKeyboardFocus(true);
    control->UI_Show(true);
    return control;
  };
  const auto field = [&](const char* id, Float& key) {
    auto control = FindControl<UI_HotTextNumber>(nodes_, id);
    if (!control) return control;
    control->SetMinValue(kThresholdMin);
    control->SetMaxValue(kThresholdMax);
    control->SetValue(key.Get());
    // Both kinds of message end in OnHotTextChanged, so a drag and a typed entry store their value
    // the same way.
    control->NotifyWhenChangedInteractively(onNumber);
    // A typed number arrives as a plain change.
    control->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnHotTextChanged(m); });
    control->SetWantsKeyboardFocus(true);
    control->SetSuppressFocusDrawing(true);
    control->UI_Show(true);
    return control;
  };
  zebra1ModePopup_ = popup("ID_POPUP_ZEBRA1MODE", zebra1Mode_);
  zebra1BrightField_ = field("ID_HOTTEXT_ZEBRA1BRIGHT", zebra1Bright_);
  zebra1DarkField_ = field("ID_HOTTEXT_ZEBRA1DARK", zebra1Dark_);
  zebra2ModePopup_ = popup("ID_POPUP_ZEBRA2MODE", zebra2Mode_);
  zebra2BrightField_ = field("ID_HOTTEXT_ZEBRA2BRIGHT", zebra2Bright_);
  zebra2DarkField_ = field("ID_HOTTEXT_ZEBRA2DARK", zebra2Dark_);
  layoutdialog::SetUpButtons(*this, nodes_);
}

void ZebraDialog::OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto popup = MessageControl<UI_Popup>(message);
  // A negative value must stop here: cast to unsigned, -1 would be stored as mode 4294967295.
  if (!popup || popup->GetValue() < 0) return;
  const auto mode = static_cast<std::uint32_t>(popup->GetValue());
  if (popup == zebra1ModePopup_) zebra1Mode_ = mode;
  if (popup == zebra2ModePopup_) zebra2Mode_ = mode;
}

void ZebraDialog::OnHotTextChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto field = MessageControl<UI_HotTextNumber>(message);
  // Past this check the field is not null, so it cannot match a member left null by a missing
  // control.
  if (!field) return;
  const auto value = static_cast<float>(field->GetValue());
  if (field == zebra1BrightField_) zebra1Bright_ = value;
  if (field == zebra1DarkField_) zebra1Dark_ = value;
  if (field == zebra2BrightField_) zebra2Bright_ = value;
  if (field == zebra2DarkField_) zebra2Dark_ = value;
}

// With a threshold of 70 at opening and 85 set since, kOK leaves 85 in the key and any other
// response writes 70 again. Without an application object, kOK still keeps the values and only the
// logging is skipped.
void ZebraDialog::OnPostClose(int response) {
  if (response == yului::ui::UI_DialogViewContainer::kOK) {
    if (App* app = App::Get()) app->LogZebraSettingsUsage();
    return;
  }
  zebra1Mode_ = saved1Mode_;
  zebra1Bright_ = saved1Bright_;
  zebra1Dark_ = saved1Dark_;
  zebra2Mode_ = saved2Mode_;
  zebra2Bright_ = saved2Bright_;
  zebra2Dark_ = saved2Dark_;
}

}  // namespace kelvra::ui
