/*
 * Runs the two base-name choices through one set of helpers, each choice being a pair of radio
 * buttons and a text field gathered in a Choice. SetUpChoice and SetUpField load the keys into the
 * controls, the change handlers keep each pair exclusive and follow typing, and ApplyChoice writes
 * the result on OK. Handlers are shared by both choices and find the right one by comparing the
 * reporting node with the stored pointers.
 */
#include "Source/UI/Dialogs/AppSettingsPageStillImages.h"

#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"

namespace kelvra::ui {

using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_RadioButton;

// CreateCustomNode goes to the base constructor, which runs before this class's members exist, so
// it has to stay static and use no page state.
AppSettingsPageStillImages::AppSettingsPageStillImages(yului::drawbot::SupplierInterface* supplier,
                                                       yului::utility::ResourceManager* resources,
                                                       std::uint32_t pageId, App* app)
    : PreferencePage(supplier, resources, "AppSettingsStillImages", pageId,
                     "$$$/AppSettingsDialog/StillImagesPageName=Still Images", app, &CreateCustomNode),
      cameraStream_(QDGetAtom("BaseNameCameraStream"), appProps::DefaultUInt32("BaseNameCameraStream"),
                    ApplicationSet()),
      cameraStreamCustom_(QDGetAtom("BaseNameCameraStreamCustom"), u"", ApplicationSet()),
      recordedClip_(QDGetAtom("BaseNameRecordedClip"), appProps::DefaultUInt32("BaseNameRecordedClip"),
                    ApplicationSet()),
      recordedClipCustom_(QDGetAtom("BaseNameRecordedClipCustom"), u"", ApplicationSet()),
      addToShotList_(QDGetAtom("AddGrabbedStillToShotList"), 0, ApplicationSet()),
      stillFormat_(QDGetAtom("GrabbedStillFormat"), appProps::DefaultUInt32("GrabbedStillFormat"),
                   ApplicationSet()) {
  FitGroupTitle("ID_OUTLINE_CAMERASTREAM", "ID_STATIC_CAMERASTREAM_LABEL", 15, 18, true);
  SetUpChoice(stream_, "ID_RADIOGRP_CAMERASTREAM", "ID_RADIOBTN_STREAM_PROJECTNAME",
              "ID_RADIOBTN_STREAM_CUSTOM", cameraStream_);
  SetUpField(stream_, "ID_TEXTEDIT_STREAM_CUSTOM", cameraStreamCustom_);
  FitGroupTitle("ID_OUTLINE_RECORDEDCLIP", "ID_STATIC_RECORDEDCLIP_LABEL", 15, 100, true);
  SetUpChoice(recorded_, "ID_RADIOGRP_RECORDEDCLIP", "ID_RADIOBTN_RECORDED_CLIPNAME",
              "ID_RADIOBTN_RECORDED_CUSTOM", recordedClip_);
  SetUpField(recorded_, "ID_TEXTEDIT_RECORDED_CUSTOM", recordedClipCustom_);
  addStill_ = SetUpCheckbox("ID_CHKBOX_ADDSTILL", addToShotList_);
  FitGroupTitle("ID_OUTLINE_STILLFORMAT", "ID_STATIC_STILLFORMAT_LABEL", 10, 0);
  format_ = FindPageControl<yului::controls::UI_RadioGroup>("ID_RADIOGRP_STILLFORMAT");
  // The key is the group's index, so the order of the format buttons in the layout is part of the
  // stored setting.
  if (format_) format_->SetValue(static_cast<int>(stillFormat_.Get()));
  // No change handler is needed on these buttons, because OnDialogOK reads the choice from the
  // group.
  for (const char* id : {"ID_RADIOBTN_JPEG", "ID_RADIOBTN_PNG", "ID_RADIOBTN_BMP"})
    if (auto button = FindPageControl<UI_RadioButton>(id)) button->SetWantsKeyboardFocus(true);
}

// Matches the exact class names used in the layout and gives null for any other name. A group
// renamed in the layout has to be renamed here too.
yului::ui::UI_NodeP AppSettingsPageStillImages::CreateCustomNode(const std::u16string& className) {
  if (className == u"AppSettingsCameraStreamRadioGroupDCC" ||
      className == u"AppSettingsRecordedClipRadioGroupDCC" ||
      className == u"AppSettingsStillFormatRadioGroupDCC")
    return new yului::controls::UI_RadioGroup(false);
  return nullptr;
}

// Without the group nothing is set up, and ApplyChoice then leaves the key untouched as well.
// Either button may be missing on its own.
void AppSettingsPageStillImages::SetUpChoice(Choice& choice, const char* groupId, const char* fixedId,
                                             const char* customId, const UInt& key) {
  choice.group = FindPageControl<yului::controls::UI_RadioGroup>(groupId);
  if (!choice.group) return;
  choice.fixed = FindPageControl<UI_RadioButton>(fixedId);
  choice.custom = FindPageControl<UI_RadioButton>(customId);
  // Only 0 selects the fixed name; every other stored value, for example 5, shows as the custom
  // text.
  UI_RadioButton* on = key.Get() == 0u ? choice.fixed.get() : choice.custom.get();
  for (UI_RadioButton* button : {choice.fixed.get(), choice.custom.get()}) {
    if (button == nullptr) continue;
    button->NotifyWhenChanged([this](const UI_ControlChangedMessage& m) { OnChoiceChanged(m); });
    button->SetWantsKeyboardFocus(true);
  }
  // Done after both handlers are attached, so if this change is reported, OnChoiceChanged also
  // clears the partner button.
  if (on != nullptr) on->SetValue(1);
}

// The stored text becomes the first accepted text before the field shows it, so later edits have a
// starting value to be compared with or returned to.
void AppSettingsPageStillImages::SetUpField(Choice& choice, const char* fieldId, const Text& key) {
  choice.field = FindPageControl<yului::controls::UI_TextEdit>(fieldId);
  if (!choice.field) return;
  choice.lastAccepted = key.Get();
  choice.field->SetValue(choice.lastAccepted);
  choice.field->NotifyWhenChangedInteractively(
      [this](const yului::controls::UI_InteractiveControlChangedMessage& m) { OnCustomTextChanged(m); });
  choice.field->SetWantsKeyboardFocus(true);
}

// Makes the two buttons of a pair exclude each other. Only a button that has just been switched on
// acts, so the report caused by clearing its partner finds the value 0 and goes no further.
void AppSettingsPageStillImages::OnChoiceChanged(const UI_ControlChangedMessage& message) {
  yului::ui::UI_Node* node = message.GetNode().get();
  for (Choice* choice : {&stream_, &recorded_}) {
    UI_RadioButton* fixed = choice->fixed.get();
    UI_RadioButton* custom = choice->custom.get();
    // Example: clicking the custom button sets it to 1, which clears the fixed one; a report from
    // the fixed button, now 0, changes nothing.
    if (node == fixed && fixed->GetValue() != 0 && custom != nullptr) custom->SetValue(0);
    if (node == custom && custom->GetValue() != 0 && fixed != nullptr) fixed->SetValue(0);
  }
}

void AppSettingsPageStillImages::OnCustomTextChanged(
    const yului::controls::UI_InteractiveControlChangedMessage& message) {
  // Other stages of an interactive change are ignored; only reports of a change in progress are
  // handled.
  if (message.GetChangeMessage() != yului::controls::kChangeChanging) return;
  // Each field passes its own buttons and its own last accepted text, so typing in one choice
  // cannot affect the other.
  for (Choice* choice : {&stream_, &recorded_})
    if (choice->field && message.GetNode().get() == choice->field.get())
      OnCustomNameEdited(choice->field.get(), choice->custom.get(), {choice->fixed.get()},
                         choice->lastAccepted);
}

void AppSettingsPageStillImages::ApplyChoice(const Choice& choice, UInt& key, Text& customKey) {
  // The group's index in layout order: 0 the fixed name, 1 the custom text.
  if (choice.group) {
    const int index = choice.group->GetValue();
    // A negative index leaves the key as it was; cast to unsigned, -1 would be stored as
    // 4294967295.
    if (index >= 0) key = static_cast<std::uint32_t>(index);
  }
  // The text is written even when the fixed name is selected, so a custom name is kept for the
  // next time it is chosen.
  if (choice.field) customKey = StoredBaseName(choice.field->GetValue());
}

void AppSettingsPageStillImages::OnDialogOK() {
  ApplyChoice(stream_, cameraStream_, cameraStreamCustom_);
  ApplyChoice(recorded_, recordedClip_, recordedClipCustom_);
  if (addStill_) addToShotList_ = addStill_->GetValue() != 0 ? 1u : 0u;
  // The same rule as in ApplyChoice: with no group or a negative index, the stored format stays.
  if (format_) {
    const int index = format_->GetValue();
    if (index >= 0) stillFormat_ = static_cast<std::uint32_t>(index);
  }
}

}  // namespace kelvra::ui
