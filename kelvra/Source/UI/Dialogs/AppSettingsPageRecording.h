#pragma once

#include "Source/UI/Dialogs/PreferencePage.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_Popup.h"

namespace kelvra::ui {

// Preferences > Recording and Playback: the live source's pre-roll buffer,
// the free-space thresholds at which a recording is warned about and
// stopped, and scrub audio. Everything is written at OK, which also passes
// the pre-roll switch to the crossbar; Cancel writes nothing.
class AppSettingsPageRecording : public PreferencePage {
 public:
  // The largest threshold a field takes: 16 TiB in megabytes, far above any
  // disk and exactly representable in the 32-bit key.
  static constexpr double kMaxThresholdMegabytes = 16777216;
  static constexpr double kMaxPreRollSeconds = 34;

  AppSettingsPageRecording(yului::drawbot::SupplierInterface* supplier,
                           yului::utility::ResourceManager* resources, std::uint32_t pageId, App* app);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSettingsPageRecording"; }

  void OnDialogOK() override;

 private:
  UInt recordInSlave_;
  UInt preRoll_;
  UInt preRollSeconds_;
  UInt remainingDiscSpace_;
  UInt warningMegabytes_;
  UInt stopMegabytes_;
  UInt autoMute_;
  UInt scrubAudio_;
  std::uint32_t scrubAudioAtOpen_;

  boost::intrusive_ptr<yului::controls::UI_Checkbox> recordInSlaveCheck_, autoMuteCheck_, scrubCheck_,
      preRollCheck_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> seconds_, warning_, stop_;
  boost::intrusive_ptr<yului::controls::UI_Popup> discSpace_;
};

}  // namespace kelvra::ui
