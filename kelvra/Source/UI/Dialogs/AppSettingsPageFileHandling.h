#pragma once

#include "Source/UI/Dialogs/PreferencePage.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_TextEdit.h"

namespace kelvra::ui {

// Preferences > File Handling: the base name of new shots (project name,
// current shot or a custom text), how metadata of imported clips is treated
// and two start-up and import switches. Only a Revision Rights choice acts
// while the dialog is open (Blocked at once, Full after a question); the
// rest is written at OK, and Cancel writes nothing.
class AppSettingsPageFileHandling : public PreferencePage {
 public:
  AppSettingsPageFileHandling(yului::drawbot::SupplierInterface* supplier,
                              yului::utility::ResourceManager* resources, std::uint32_t pageId, App* app);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSettingsPageFileHandling"; }

  void OnDialogOK() override;

  // The layout's two radio groups.
  static yului::ui::UI_NodeP CreateCustomNode(const std::u16string& className);

 private:
  void OnNewShotsRadioChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnInteractiveControlChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  void OnRevisionRightsChanged(const yului::controls::UI_ControlChangedMessage& message);

  UInt baseNameNewShots_;
  Text baseNameCustom_;
  UInt injectMetadata_;
  UInt revisionRights_;
  UInt mergePrecedence_;
  UInt autoLoadLastProject_;
  UInt analyzeImported_;
  std::u16string lastAccepted_;

  boost::intrusive_ptr<yului::controls::UI_RadioGroup> newShotsGroup_, metadataGroup_;
  boost::intrusive_ptr<yului::controls::UI_RadioButton> projectName_, currentShot_, custom_, shotList_,
      onDisk_;
  boost::intrusive_ptr<yului::controls::UI_TextEdit> customField_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> inject_, loadLast_, analyze_;
  boost::intrusive_ptr<yului::controls::UI_Popup> revisionRightsPopup_;
};

}  // namespace kelvra::ui
