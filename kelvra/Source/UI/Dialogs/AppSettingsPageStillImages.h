#pragma once

#include "Source/UI/Dialogs/PreferencePage.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_TextEdit.h"

namespace kelvra::ui {

// Preferences > Still Images: the base names of stills grabbed from the
// camera stream and from a recorded clip (each a fixed name or a custom
// text) and the grabbed stills' file format. Written at OK; Cancel writes
// nothing.
class AppSettingsPageStillImages : public PreferencePage {
 public:
  AppSettingsPageStillImages(yului::drawbot::SupplierInterface* supplier,
                             yului::utility::ResourceManager* resources, std::uint32_t pageId, App* app);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSettingsPageStillImages"; }

  void OnDialogOK() override;

  // The layout's three radio groups.
  static yului::ui::UI_NodeP CreateCustomNode(const std::u16string& className);

 private:
  // One base-name choice: a fixed name or the custom text of its field.
  struct Choice {
    boost::intrusive_ptr<yului::controls::UI_RadioGroup> group;
    boost::intrusive_ptr<yului::controls::UI_RadioButton> fixed, custom;
    boost::intrusive_ptr<yului::controls::UI_TextEdit> field;
    std::u16string lastAccepted;
  };
  void SetUpChoice(Choice& choice, const char* groupId, const char* fixedId, const char* customId,
                   const UInt& key);
  void SetUpField(Choice& choice, const char* fieldId, const Text& key);
  void OnChoiceChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnCustomTextChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  static void ApplyChoice(const Choice& choice, UInt& key, Text& customKey);

  UInt cameraStream_;
  Text cameraStreamCustom_;
  UInt recordedClip_;
  Text recordedClipCustom_;
  UInt addToShotList_;
  UInt stillFormat_;

  Choice stream_, recorded_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> addStill_;
  boost::intrusive_ptr<yului::controls::UI_RadioGroup> format_;
};

}  // namespace kelvra::ui
