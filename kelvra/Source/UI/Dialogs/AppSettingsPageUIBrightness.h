#pragma once

#include "Source/UI/Dialogs/PreferencePage.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_TextButton.h"

namespace kelvra::ui {

// Preferences > Appearance: the brightness of the whole user interface and
// the scopes' colour. Both act while the dialog is open (every window
// follows the slider); Cancel puts both keys and the theme back, OK keeps
// them.
class AppSettingsPageUIBrightness : public PreferencePage {
 public:
  AppSettingsPageUIBrightness(yului::drawbot::SupplierInterface* supplier,
                              yului::utility::ResourceManager* resources, std::uint32_t pageId, App* app);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSettingsPageUIBrightness"; }

  void OnDialogOK() override;
  void OnDialogCancel() override;

  // The layout's radio group.
  static yului::ui::UI_NodeP CreateCustomNode(const std::u16string& className);

  // Sets the slider, the key and the theme to `brightness` and redraws
  // every window.
  void ApplyBrightness(float brightness);

 private:
  void OnBrightnessSliderChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  void OnDefaultBrightness(const yului::controls::UI_ControlChangedMessage& message);
  void OnScopesColorChanged(const yului::controls::UI_ControlChangedMessage& message);
  void RedrawAll();

  UInt scopesColor_;
  Float brightness_;
  std::uint32_t scopesColorAtOpen_;
  float brightnessAtOpen_;

  boost::intrusive_ptr<yului::controls::UI_Slider> slider_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> default_;
  boost::intrusive_ptr<yului::controls::UI_RadioGroup> scopes_;
};

// A stored brightness as the theme can take it: within 0 .. 1, the toolkit's
// default for a value that is no number.
float UsableBrightness(float brightness);

}  // namespace kelvra::ui
