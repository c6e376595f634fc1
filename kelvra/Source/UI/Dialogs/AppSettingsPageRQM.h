#pragma once

#include "Source/UI/Dialogs/PreferencePage.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_HotTextNumber.h"

namespace kelvra::ui {

// Preferences > Quality Monitoring: the automatic alerts for video clipping
// (brightness, area and duration thresholds), audio pops (magnitude) and
// audio clipping. Brightness, area and magnitude reach the analysis while
// the dialog is open; Cancel puts every key of the page back.
class AppSettingsPageRQM : public PreferencePage {
 public:
  AppSettingsPageRQM(yului::drawbot::SupplierInterface* supplier, yului::utility::ResourceManager* resources,
                     std::uint32_t pageId, App* app);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSettingsPageRQM"; }

  void OnDialogOK() override;
  void OnDialogCancel() override;

  // The brightness threshold's percent of the luma range 16 .. 235, and back.
  static double BrightnessPercent(double highLumaThreshold);
  static std::uint8_t HighLumaThreshold(double percent);

 private:
  void OnInteractiveControlChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  void CheckboxToKey(yului::controls::UI_Checkbox* box, UInt& key, std::uint32_t atOpen, const char* on,
                     const char* off);

  UInt videoOverbright_;
  UInt8 highLumaThreshold_;
  Float highLumaPercent_;
  UInt highLumaSamples_;
  UInt audioPops_;
  Float attackDB_;
  Float decayDB_;
  UInt audioClipping_;

  std::uint32_t videoOverbrightAtOpen_, audioPopsAtOpen_, audioClippingAtOpen_;
  float highLumaThresholdAtOpen_, highLumaPercentAtOpen_, highLumaSamplesAtOpen_, attackAtOpen_, decayAtOpen_;

  boost::intrusive_ptr<yului::controls::UI_Checkbox> videoCheck_, popCheck_, clippingCheck_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> brightness_, area_, duration_, magnitude_;
};

}  // namespace kelvra::ui
