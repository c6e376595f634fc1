/*
 * Connects the controls of a layout-built dialog to preference keys. The constructor opens the
 * keys, remembers their values, builds the node tree and then has each control found, loaded and
 * subscribed. From then on every change message ends in a handler that compares the sender with
 * the control pointers kept at setup and writes the matching key at once. A control that the
 * layout lacks leaves its pointer null, which no sender matches, so the rest keeps working.
 * Closing with anything but OK writes the remembered values back.
 */
#include "Source/UI/FieldMonitor/MonitorSettingsDialog.h"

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
using yului::controls::UI_Checkbox;
using yului::controls::UI_HotTextNumber;
using yului::controls::UI_Popup;
using yului::controls::UI_RadioButton;
using yului::controls::UI_RadioGroup;

// These names serve only to find the buttons and attach the handler; the number that is stored
// comes from the group's own value, not from a position in this table. Both tables need four
// entries, because SetUpRadioGroup loops to 4 and its array parameter is really a pointer, so the
// compiler checks no size.
constexpr const char* kMonitorButtons[4] = {"ID_RADIO_MONITOR_ASPECT_AUTO", "ID_RADIO_MONITOR_ASPECT_4X3",
                                            "ID_RADIO_MONITOR_ASPECT_16X9", "ID_RADIO_MONITOR_ASPECT_CUSTOM"};
constexpr const char* kLetterboxButtons[4] = {
    "ID_RADIO_LETTERBOX_ASPECT_4X3", "ID_RADIO_LETTERBOX_ASPECT_16X9", "ID_RADIO_LETTERBOX_ASPECT_239",
    "ID_RADIO_LETTERBOX_ASPECT_CUSTOM"};

// A real value is written back when it is not the saved one; a value that is
// not a number never equals anything.
template <class Handle, class T>
void Restore(Handle& handle, T saved) {
  if (!(handle.Get() == saved)) handle = saved;
}

// The radio group that `node` is, or whose button it is.
UI_RadioGroup* GroupOf(yului::ui::UI_Node* node) {
  // Both kinds of node occur as senders, since SetUpRadioGroup gives the group and its buttons the
  // same handler. A null node fails both casts and ends as null, which OnRadioButtonChanged tests
  // for.
  if (auto* group = dynamic_cast<UI_RadioGroup*>(node)) return group;
  if (auto* button = dynamic_cast<UI_RadioButton*>(node)) return button->GetGroup();
  return nullptr;
}

}  // namespace

// Members are initialised in the order the header declares them, so the property handles have to
// stay declared ahead of the saved values that read them. All keys belong to the application
// properties except SplitVideoSetpoint, which lives with the analyzer's. The saved values are
// taken before a control exists, so nothing done during setup can alter what Cancel brings back.
MonitorSettingsDialog::MonitorSettingsDialog(yului::drawbot::SupplierInterface* supplier,
                                             yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize("$$$/FieldMonitor/FlyoutMenu/MonitorSettingsTitle=Monitor Settings"),
                {0, 0}, {540, 370}, false, parent, true, false, true, true, 0),
      monitorAR_(QDGetAtom("MonitorAR"), DefaultUInt32("MonitorAR"), appProps->application.Get()),
      monitorARCustom_(QDGetAtom("MonitorARCustom"), DefaultFloat("MonitorARCustom"),
                       appProps->application.Get()),
      letterboxEnabled_(QDGetAtom("LetterboxEnabled"), DefaultUInt32("LetterboxEnabled"),
                        appProps->application.Get()),
      letterboxMode_(QDGetAtom("LetterboxMode"), DefaultUInt32("LetterboxMode"), appProps->application.Get()),
      letterboxAR_(QDGetAtom("LetterboxAR"), DefaultUInt32("LetterboxAR"), appProps->application.Get()),
      letterboxARCustom_(QDGetAtom("LetterboxARCustom"), DefaultFloat("LetterboxARCustom"),
                         appProps->application.Get()),
      gridEnabled_(QDGetAtom("GridEnabled"), DefaultUInt32("GridEnabled"), appProps->application.Get()),
      gridMode_(QDGetAtom("GridMode"), DefaultUInt32("GridMode"), appProps->application.Get()),
      gridScale_(QDGetAtom("GridScale"), DefaultFloat("GridScale"), appProps->application.Get()),
      safeAreaSize_(QDGetAtom("SafeAreaSize"), DefaultFloat("SafeAreaSize"), appProps->application.Get()),
      splitVideoSetpoint_(QDGetAtom("SplitVideoSetpoint"), DefaultFloat("SplitVideoSetpoint"),
                          appProps->analyzer.Get()),
      // Every value is kept for Cancel, whether or not the layout has its control.
      savedMonitorAR_(monitorAR_.Get()),
      savedMonitorARCustom_(monitorARCustom_.Get()),
      savedLetterboxEnabled_(letterboxEnabled_.Get()),
      savedLetterboxMode_(letterboxMode_.Get()),
      savedLetterboxAR_(letterboxAR_.Get()),
      savedLetterboxARCustom_(letterboxARCustom_.Get()),
      savedGridEnabled_(gridEnabled_.Get()),
      savedGridMode_(gridMode_.Get()),
      savedGridScale_(gridScale_.Get()),
      savedSafeAreaSize_(safeAreaSize_.Get()),
      savedSplitVideoSetpoint_(splitVideoSetpoint_.Get()) {
  // Build has to run before SetUpControls, which looks up every control by its ID in nodes_.
  root_ = layoutdialog::Build(*this, "MonitorSettings", nodes_,
                              [this](const std::u16string& name) { return CreateLayoutNode(name); });
  SetUpControls();
  // Registered even when no root was built. The lambda holds a plain `this`, so the dialog must
  // still exist when its closing is reported.
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

MonitorSettingsDialog::~MonitorSettingsDialog() = default;

yului::ui::UI_NodeP MonitorSettingsDialog::CreateLayoutNode(const std::u16string& className) {
  // Both names give the same kind of group; SetUpControls tells the two apart later by their IDs.
  // For any other name the answer is null, as this dialog makes no other node itself.
  if (className == u"MonitorAspectRatioGrpDCC" || className == u"LetterboxAspectRatioGrpDCC")
    return new UI_RadioGroup(false);
  return nullptr;
}

// Loads the group from `key` and subscribes the group and its buttons to one handler. Without the
// group it returns null at once and leaves the buttons unsubscribed, since their choice could not
// be matched to a key.
MonitorSettingsDialog::Group MonitorSettingsDialog::SetUpRadioGroup(const char* id,
                                                                    const char* const buttons[4], UInt& key) {
  Group group = FindControl<UI_RadioGroup>(nodes_, id);
  if (!group) return group;
  // The value goes in before the handlers are attached, so that loading a preference is not taken
  // for a choice by the user.
  group->SetValue(static_cast<int>(key.Get()));
  auto handler = [this](const yului::controls::UI_ControlChangedMessage& m) { OnRadioButtonChanged(m); };
  // The toolkit's group reports a choice among its buttons itself.
  group->NotifyWhenChanged(handler);
  for (int i = 0; i < 4; ++i) {
    auto button = FindControl<UI_RadioButton>(nodes_, buttons[i]);
    // A missing button is skipped alone; the other buttons and the group still report.
    if (!button) continue;
    // One click may therefore reach the handler more than once. That does no harm, because the
    // handler stores the group's current value, and storing the same number again changes nothing.
    button->NotifyWhenChanged(handler);
    button->SetWantsKeyboardFocus(true);
  }
  return group;
}

// Returns the field for the caller to keep in a member, or null when the layout has none. The key
// is only read here; writing it is left to OnHotTextChanged.
MonitorSettingsDialog::Field MonitorSettingsDialog::SetUpField(const char* id, Float& key) {
  Field field = FindControl<UI_HotTextNumber>(nodes_, id);
  if (!field) return field;
  field->SetValue(key.Get());
  // Interactive changes have their own message type, but OnHotTextChanged takes them as ordinary
  // control changes, so both subscriptions end in the same code.
  field->NotifyWhenChangedInteractively(
      [this](const yului::controls::UI_InteractiveControlChangedMessage& m) { OnHotTextChanged(m); });
  // A typed number arrives as a plain change.
  field->NotifyWhenChanged(
      [this](const yului::controls::UI_ControlChangedMessage& m) { OnHotTextChanged(m); });
  field->SetWantsKeyboardFocus(true);
  field->SetSuppressFocusDrawing(true);
  return field;
}

void MonitorSettingsDialog::SetUpControls() {
  // Without a tree all control members stay null and no handler is attached.
  if (!root_) return;
  const auto frame = [this](const char* box, const char* title) {
    layoutdialog::FrameTitle(FindControl<yului::controls::UI_OutlineBox>(nodes_, box).get(),
                             FindControl<yului::controls::UI_StaticText>(nodes_, title).get(), 0);
  };
  const auto check = [this](const char* id, UInt& key) {
    auto box = FindControl<UI_Checkbox>(nodes_, id);
    if (!box) return box;
    // Only a stored 1 shows as checked. A stored 2, for example, shows as unchecked and stays 2 in
    // the preferences until the user changes the box.
    box->SetValue(key.Get() == 1 ? 1 : 0);
    box->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnCheckboxChanged(m); });
    box->SetWantsKeyboardFocus(true);
    return box;
  };
  const auto popup = [this](const char* id, UInt& key) {
    auto control = FindControl<UI_Popup>(nodes_, id);
    if (!control) return control;
    // The stored number is the popup's value itself, with no mapping between, so reordering the
    // items in the layout could change what an existing preference means.
    control->SetValue(static_cast<int>(key.Get()));
    control->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnPopupChanged(m); });
    control->SetWantsKeyboardFocus(true);
    return control;
  };
  // Hands the field through, null included, so that it can wrap SetUpField within an assignment.
  // The opacity field is the one set up without it.
  const auto shown = [](const Field& field) {
    if (field) field->UI_Show(true);
    return field;
  };

  frame("ID_OUTLINE_MONITOR_ASPECT", "ID_STATIC_MONITOR_ASPECT_GRP_LABEL");
  // The returned pointer must land in its member: a message from a control whose member is still
  // null matches nothing and is dropped.
  monitorGroup_ = SetUpRadioGroup("ID_RADIOGRP_MONITOR_ASPECT", kMonitorButtons, monitorAR_);
  monitorCustom_ = shown(SetUpField("ID_HOTTEXT_MONITOR_ASPECT_CUSTOM", monitorARCustom_));
  frame("ID_OUTLINE_LETTERBOX_GRP", "ID_STATIC_LETTERBOX_GRP_LABEL");
  letterboxCheck_ = check("ID_CHECK_LETTERBOX_ENABLE", letterboxEnabled_);
  letterboxModePopup_ = popup("ID_POPUP_LETTERBOX_MODE", letterboxMode_);
  letterboxGroup_ = SetUpRadioGroup("ID_RADIOGRP_LETTERBOX", kLetterboxButtons, letterboxAR_);
  letterboxCustom_ = shown(SetUpField("ID_HOTTEXT_LETTERBOX_ASPECT_CUSTOM", letterboxARCustom_));
  frame("ID_OUTLINE_GRID_GRP", "ID_STATIC_GRID_GRP_LABEL");
  gridCheck_ = check("ID_CHECK_GRID_ENABLE", gridEnabled_);
  gridModePopup_ = popup("ID_POPUP_GRID_MODE", gridMode_);
  gridScaleField_ = shown(SetUpField("ID_HOTTEXT_GRID_SCALE", gridScale_));
  safeAreaField_ = shown(SetUpField("ID_HOTTEXT_SAFE_AREA_SIZE", safeAreaSize_));
  opacityField_ = SetUpField("ID_HOTOPACITY", splitVideoSetpoint_);
  if (opacityField_) {
    // SetUpField has already loaded the value under the layout's limits, so the limits are
    // replaced first and the value is set after them. The handlers are attached by now, and a
    // change reported from here would be written to the key.
    opacityField_->SetMinValue(kOpacityMin);
    opacityField_->SetMaxValue(kOpacityMax);
    // The value again, now within the opacity's own range.
    opacityField_->SetValue(splitVideoSetpoint_.Get());
  }
  layoutdialog::SetUpButtons(*this, nodes_);
}

void MonitorSettingsDialog::OnRadioButtonChanged(const yului::controls::UI_ControlChangedMessage& message) {
  UI_RadioGroup* group = GroupOf(message.GetNode().get());
  // A negative value means that there is no choice to store. Cast to unsigned, -1 would become
  // 4294967295 and be saved as the preference.
  if (group == nullptr || group->GetValue() < 0) return;
  const auto index = static_cast<std::uint32_t>(group->GetValue());
  if (group == monitorGroup_.get()) monitorAR_ = index;
  if (group == letterboxGroup_.get()) letterboxAR_ = index;
}

void MonitorSettingsDialog::OnHotTextChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto field = MessageControl<UI_HotTextNumber>(message);
  if (!field) return;
  const auto value = static_cast<float>(field->GetValue());
  // The pointers are compared by identity, so at most one line applies. `field` is not null here,
  // so the null member of an absent control cannot match.
  if (field == monitorCustom_) monitorARCustom_ = value;
  if (field == letterboxCustom_) letterboxARCustom_ = value;
  if (field == gridScaleField_) gridScale_ = value;
  if (field == safeAreaField_) safeAreaSize_ = value;
  if (field == opacityField_) splitVideoSetpoint_ = value;
}

void MonitorSettingsDialog::OnCheckboxChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto box = MessageControl<UI_Checkbox>(message);
  if (!box) return;
  // Any value other than 0 is stored as 1, the one number that SetUpControls shows as checked.
  const std::uint32_t on = box->GetValue() != 0 ? 1 : 0;
  if (box == letterboxCheck_) letterboxEnabled_ = on;
  if (box == gridCheck_) gridEnabled_ = on;
}

void MonitorSettingsDialog::OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto popup = MessageControl<UI_Popup>(message);
  // As with the radio groups, a negative value is dropped before the cast to unsigned.
  if (!popup || popup->GetValue() < 0) return;
  const auto item = static_cast<std::uint32_t>(popup->GetValue());
  if (popup == letterboxModePopup_) letterboxMode_ = item;
  if (popup == gridModePopup_) gridMode_ = item;
}

void MonitorSettingsDialog::OnPostClose(int response) {
  // The handlers have already written each edit to its key, so OK has nothing left to do.
  if (response == yului::ui::UI_DialogViewContainer::kOK) return;
  // A key needs its own line here as well as its handle and saved value; without it, an edit would
  // survive Cancel. With a grid scale of 1.0 at opening and 1.5 now, 1.0 is written back; a key
  // still at its saved number is left alone.
  Restore(monitorAR_, savedMonitorAR_);
  Restore(monitorARCustom_, savedMonitorARCustom_);
  Restore(letterboxEnabled_, savedLetterboxEnabled_);
  Restore(letterboxMode_, savedLetterboxMode_);
  Restore(letterboxAR_, savedLetterboxAR_);
  Restore(letterboxARCustom_, savedLetterboxARCustom_);
  Restore(gridEnabled_, savedGridEnabled_);
  Restore(gridMode_, savedGridMode_);
  Restore(gridScale_, savedGridScale_);
  Restore(safeAreaSize_, savedSafeAreaSize_);
  Restore(splitVideoSetpoint_, savedSplitVideoSetpoint_);
}

}  // namespace kelvra::ui
