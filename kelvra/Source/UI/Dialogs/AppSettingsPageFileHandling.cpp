/*
 * Carries the File Handling preferences between their stored keys and the controls of the page.
 * The constructor binds each key with its default, looks up the controls and shows the stored
 * values in them; OnDialogOK goes the other way. Between the two, the handlers keep the new shot
 * buttons exclusive, pass on edits of the custom name and write or question a Revision Rights
 * choice. A control that the layout lacks leaves a null pointer, and its key is then left alone at
 * OK.
 */
#include "Source/UI/Dialogs/AppSettingsPageFileHandling.h"

#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/dialogs/UI_MessageBox.h"

namespace kelvra::ui {

using yului::controls::UI_Checkbox;
using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_RadioButton;

namespace {
// The event category for the switch that analyzes imported files; the metadata switch is logged
// under "Recording Preferences" instead.
constexpr char kAction[] = "File Handling Preferences";
}

// CreateCustomNode goes to the base class as a static function, so it can be called before the
// members of this class exist. The layout's control ids must match the strings here, since a
// control that is not found is skipped without a message.
AppSettingsPageFileHandling::AppSettingsPageFileHandling(yului::drawbot::SupplierInterface* supplier,
                                                         yului::utility::ResourceManager* resources,
                                                         std::uint32_t pageId, App* app)
    : PreferencePage(supplier, resources, "AppSettingsFileHandling", pageId,
                     "$$$/AppSettingsDialog/FileSettingsPageName=File Handling", app, &CreateCustomNode),
      baseNameNewShots_(QDGetAtom("BaseNameNewShots"), appProps::DefaultUInt32("BaseNameNewShots"),
                        ApplicationSet()),
      baseNameCustom_(QDGetAtom("BaseNameNewShotsCustom"), u"", ApplicationSet()),
      injectMetadata_(QDGetAtom("InjectMetadata"), appProps::DefaultUInt32("InjectMetadata"),
                      ApplicationSet()),
      revisionRights_(QDGetAtom("RevisionRights"), appProps::DefaultUInt32("RevisionRights"),
                      ApplicationSet()),
      mergePrecedence_(QDGetAtom("MetadataMergePrecedence"),
                       appProps::DefaultUInt32("MetadataMergePrecedence"), ApplicationSet()),
      autoLoadLastProject_(QDGetAtom("AutoLoadLastProject"), appProps::DefaultUInt32("AutoLoadLastProject"),
                           ApplicationSet()),
      analyzeImported_(QDGetAtom("AnalyzeImportedFiles"), appProps::DefaultUInt32("AnalyzeImportedFiles"),
                       ApplicationSet()) {
  FitGroupTitle("ID_OUTLINE_NEWSHOTSGRP", "ID_STATIC_NEWSHOTSGRP_LABEL", 10, 0);
  newShotsGroup_ = FindPageControl<yului::controls::UI_RadioGroup>("ID_RADIOGRP_NEWSHOTS");
  // Without the group its buttons are not looked up either, and OnDialogOK then leaves the stored
  // choice as it is.
  if (newShotsGroup_) {
    auto button = [this](const char* id) {
      auto b = FindPageControl<UI_RadioButton>(id);
      if (!b) return b;
      b->SetWantsKeyboardFocus(true);
      b->NotifyWhenChanged([this](const UI_ControlChangedMessage& m) { OnNewShotsRadioChanged(m); });
      return b;
    };
    projectName_ = button("ID_RADIOBTN_NEWSHOTS_PROJECTNAME");
    currentShot_ = button("ID_RADIOBTN_NEWSHOTS_CURRENTSHOT");
    custom_ = button("ID_RADIOBTN_NEWSHOTS_CUSTOM");
    UI_RadioButton* buttons[] = {projectName_.get(), currentShot_.get(), custom_.get()};
    // The stored number is the index into the buttons: 0 project name, 1 current shot, 2 custom. A
    // stored value such as 5 matches none, so all three show as off.
    const std::uint32_t chosen = baseNameNewShots_.Get();
    for (std::uint32_t i = 0; i < 3; ++i)
      if (buttons[i] != nullptr) buttons[i]->SetValue(i == chosen ? 1 : 0);
  }
  customField_ = FindPageControl<yului::controls::UI_TextEdit>("ID_TEXTEDIT_NEWSHOTS_CUSTOM");
  if (customField_) {
    // The stored text is the starting point for the edits: OnCustomNameEdited gets lastAccepted_
    // along with the field each time.
    lastAccepted_ = baseNameCustom_.Get();
    customField_->SetValue(lastAccepted_);
    customField_->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& m) {
          OnInteractiveControlChanged(m);
        });
    customField_->SetWantsKeyboardFocus(true);
  }
  FitGroupTitle("ID_OUTLINE_METADATAGRP", "ID_STATIC_METADATAGRP_LABEL", 10, 0);
  inject_ = SetUpCheckbox("ID_CHKBOX_INJECTMETADATA", injectMetadata_);
  revisionRightsPopup_ = FindPageControl<yului::controls::UI_Popup>("ID_POPUP_REVISIONRIGHTS");
  if (revisionRightsPopup_) {
    // The popup's item index is the stored value itself, so the order of the items in the layout
    // must not change without the key's meaning.
    revisionRightsPopup_->SetValue(static_cast<int>(revisionRights_.Get()));
    revisionRightsPopup_->NotifyWhenChanged(
        [this](const UI_ControlChangedMessage& m) { OnRevisionRightsChanged(m); });
    revisionRightsPopup_->SetWantsKeyboardFocus(true);
  }
  metadataGroup_ = FindPageControl<yului::controls::UI_RadioGroup>("ID_RADIOGRP_METADATA");
  if (metadataGroup_) {
    shotList_ = FindPageControl<UI_RadioButton>("ID_RADIOBTN_SHOTLIST");
    onDisk_ = FindPageControl<UI_RadioButton>("ID_RADIOBTN_ONDISK");
    // 0 turns on the shot list button and 1 the on disk button; another value turns on neither.
    // These two get no change handler from this page.
    const std::uint32_t precedence = mergePrecedence_.Get();
    if (shotList_) {
      shotList_->SetWantsKeyboardFocus(true);
      shotList_->SetValue(precedence == 0u ? 1 : 0);
    }
    if (onDisk_) {
      onDisk_->SetWantsKeyboardFocus(true);
      onDisk_->SetValue(precedence == 1u ? 1 : 0);
    }
  }
  loadLast_ = SetUpCheckbox("ID_CHK_LOAD_LAST_PROJECT", autoLoadLastProject_);
  analyze_ = SetUpCheckbox("ID_CHK_ANALYZE_IMPORTED_FILES", analyzeImported_);
}

// Builds the group node for the two class names the layout uses; another name gives null. A new
// radio group in the layout needs its class name added here.
yului::ui::UI_NodeP AppSettingsPageFileHandling::CreateCustomNode(const std::u16string& className) {
  if (className == u"AppSettingsNewShotsRadioGroupDCC" ||
      className == u"AppSettingsMetadataPrefsRadioGroupDCC")
    return new yului::controls::UI_RadioGroup(false);
  return nullptr;
}

// Turns the other two buttons off when one is turned on. Only the button that sent the message and
// is now on gets past the test, so turning the others off cannot start a further round even if it
// sends messages of its own.
void AppSettingsPageFileHandling::OnNewShotsRadioChanged(const UI_ControlChangedMessage& message) {
  UI_RadioButton* buttons[] = {projectName_.get(), currentShot_.get(), custom_.get()};
  yului::ui::UI_Node* node = message.GetNode().get();
  for (UI_RadioButton* button : buttons) {
    if (button == nullptr || button != node || button->GetValue() == 0) continue;
    for (UI_RadioButton* other : buttons)
      if (other != nullptr && other != button) other->SetValue(0);
  }
}

void AppSettingsPageFileHandling::OnInteractiveControlChanged(
    const yului::controls::UI_InteractiveControlChangedMessage& message) {
  if (!customField_ || message.GetNode().get() != customField_.get()) return;
  // Other kinds of change message from the field are dropped, so the name is looked at only while
  // it is being edited.
  if (message.GetChangeMessage() != yului::controls::kChangeChanging) return;
  OnCustomNameEdited(customField_.get(), custom_.get(), {projectName_.get(), currentShot_.get()},
                     lastAccepted_);
}

// A choice other than 0 is stored at once. Item 0, which makes the names of imported clips
// editable, is stored only after the user agrees to the warning.
void AppSettingsPageFileHandling::OnRevisionRightsChanged(const UI_ControlChangedMessage& message) {
  if (!revisionRightsPopup_ || message.GetNode().get() != revisionRightsPopup_.get()) return;
  const int item = revisionRightsPopup_->GetValue();
  if (item != 0) {
    revisionRights_ = static_cast<std::uint32_t>(item);
    return;
  }
  // The box takes both labels by address, so they are held in locals that last until it has
  // answered.
  const std::u16string yes = Localize("$$$/AppSettingsDialog/FileHandling/ConfirmDialog/Yes=Yes");
  const std::u16string no = Localize("$$$/AppSettingsDialog/FileHandling/ConfirmDialog/No=No");
  const bool confirmed = yului::dialogs::SimpleConfirmationBox(
      DialogSupplier(), Localize("$$$/AppSettingsDialog/FileHandling/ConfirmDialog/Title=Warning"),
      Localize(
          "$$$/AppSettingsDialog/FileHandling/ConfirmDialog/Message=Renaming an imported clip that belongs "
          "to "
          "another Kelvra project or another program will make the clip inaccessible in the other program. "
          "Do you want to make filenames editable?"),
      MainWindowNode(), &yes, &no);
  // On "No" the key has not been touched, so the popup can be set back from it and again shows
  // what is stored.
  if (confirmed)
    revisionRights_ = 0u;
  else
    revisionRightsPopup_->SetValue(static_cast<int>(revisionRights_.Get()));
}

// Writes each key whose control exists. The two logged switches compare the key before and after
// the write, so an OK without a change logs nothing for them.
void AppSettingsPageFileHandling::OnDialogOK() {
  if (newShotsGroup_) {
    // The first button found on decides. With none on, the key gets its own value again, so an
    // unknown stored value such as 5 survives.
    if (projectName_ && projectName_->GetValue() != 0)
      baseNameNewShots_ = 0u;
    else if (currentShot_ && currentShot_->GetValue() != 0)
      baseNameNewShots_ = 1u;
    else if (custom_ && custom_->GetValue() != 0)
      baseNameNewShots_ = 2u;
    else
      baseNameNewShots_ = baseNameNewShots_.Get();
  }
  // The custom text is stored whichever button is on, so it is still there when the user comes
  // back to the custom choice. It passes through StoredBaseName first.
  if (customField_) baseNameCustom_ = StoredBaseName(customField_->GetValue());
  if (inject_) {
    // Read before the assignment, because afterwards the old value is gone and the change could
    // not be seen.
    const std::uint32_t before = injectMetadata_.Get();
    injectMetadata_ = inject_->GetValue() != 0 ? 1u : 0u;
    if (injectMetadata_.Get() != before)
      LogEvent("Recording Preferences",
               injectMetadata_.Get() != 0u ? "XMP Ouput Enabled" : "XMP Output Disabled");
  }
  // After a refused 0 the popup shows the stored value again, so the refused choice does not slip
  // in here.
  if (revisionRightsPopup_) revisionRights_ = static_cast<std::uint32_t>(revisionRightsPopup_->GetValue());
  // With neither button on, the key keeps its stored value.
  if (metadataGroup_) {
    if (shotList_ && shotList_->GetValue() != 0)
      mergePrecedence_ = 0u;
    else if (onDisk_ && onDisk_->GetValue() != 0)
      mergePrecedence_ = 1u;
  }
  if (loadLast_) autoLoadLastProject_ = loadLast_->GetValue() != 0 ? 1u : 0u;
  if (analyze_) {
    const std::uint32_t before = analyzeImported_.Get();
    analyzeImported_ = analyze_->GetValue() != 0 ? 1u : 0u;
    if (analyzeImported_.Get() != before)
      LogEvent(kAction, analyzeImported_.Get() != 0u ? "Analyze Imported Files Enabled"
                                                     : "Analyze Imported Files Disabled");
  }
}

}  // namespace kelvra::ui
