/*
 * Shows the quality alert switches and their thresholds and converts between the stored units and
 * those on the page. The constructor first saves each key's value at opening, then fills the
 * controls. Edits of brightness, area and magnitude are written to their keys at once, while the
 * other controls are read at OK. The saved values serve both ends: OnDialogOK logs a setting only
 * if it differs from them, and OnDialogCancel writes them back.
 */
#include "Source/UI/Dialogs/AppSettingsPageRQM.h"

#include <cmath>

#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"

namespace kelvra::ui {

using yului::controls::UI_Checkbox;
using yului::controls::UI_HotTextNumber;

// The alert switches live in the application's property set and the thresholds in the analyzer's,
// so a key moved to the other set would no longer be found where it was stored.
AppSettingsPageRQM::AppSettingsPageRQM(yului::drawbot::SupplierInterface* supplier,
                                       yului::utility::ResourceManager* resources, std::uint32_t pageId,
                                       App* app)
    : PreferencePage(supplier, resources, "AppSettingsRQM", pageId,
                     "$$$/AppSettingsDialog/RQMPageName=Quality Monitoring", app),
      videoOverbright_(QDGetAtom("EnableVideoOverbrightAlerts"),
                       appProps::DefaultUInt32("EnableVideoOverbrightAlerts"), ApplicationSet()),
      highLumaThreshold_(QDGetAtom("highLumaThreshold"),
                         static_cast<std::uint8_t>(appProps::DefaultUInt32("highLumaThreshold")),
                         AnalyzerSet()),
      highLumaPercent_(QDGetAtom("highLumaPercent"), appProps::DefaultFloat("highLumaPercent"),
                       AnalyzerSet()),
      highLumaSamples_(QDGetAtom("highLumaSamples"), appProps::DefaultUInt32("highLumaSamples"),
                       AnalyzerSet()),
      audioPops_(QDGetAtom("EnableAudioPopAlerts"), appProps::DefaultUInt32("EnableAudioPopAlerts"),
                 ApplicationSet()),
      attackDB_(QDGetAtom("lnAttackDB"), appProps::DefaultFloat("lnAttackDB"), AnalyzerSet()),
      decayDB_(QDGetAtom("lnDecayDB"), appProps::DefaultFloat("lnDecayDB"), AnalyzerSet()),
      audioClipping_(QDGetAtom("EnableAudioClippingAlerts"),
                     appProps::DefaultUInt32("EnableAudioClippingAlerts"), ApplicationSet()) {
  FitGroupTitle("ID_OUTLINE_RQMPAGE", "ID_OUTLINE_RQMPAGE_LABEL", 10, 0);
  // Saved before a control gets its handler, since an edit may overwrite a key long before OK or
  // Cancel needs the old value.
  videoOverbrightAtOpen_ = videoOverbright_.Get();
  audioPopsAtOpen_ = audioPops_.Get();
  audioClippingAtOpen_ = audioClipping_.Get();
  highLumaThresholdAtOpen_ = highLumaThreshold_.Get();
  highLumaPercentAtOpen_ = highLumaPercent_.Get();
  highLumaSamplesAtOpen_ = static_cast<float>(highLumaSamples_.Get());
  attackAtOpen_ = attackDB_.Get();
  decayAtOpen_ = decayDB_.Get();

  // A stored value outside the control's range shows clamped; the key keeps
  // it until OK or an edit writes the control's value.
  auto hot = [this](const char* id, double shown) {
    auto field = FindPageControl<UI_HotTextNumber>(id);
    if (!field) return field;
    // A stored float that is infinite or not a number shows as the control's minimum. The value is
    // set before the handler is attached, so filling the page does not write to the keys.
    field->SetValue(std::isfinite(shown) ? shown : field->GetMinValue());
    field->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& m) {
          OnInteractiveControlChanged(m);
        });
    field->SetWantsKeyboardFocus(true);
    field->SetSuppressFocusDrawing(true);
    return field;
  };
  videoCheck_ = SetUpCheckbox("ID_CHKBOX_OVERBRIGHT_ENABLE", videoOverbright_);
  brightness_ = hot("ID_HOTTEXT_BRIGHTNESSTHRESHOLD", BrightnessPercent(highLumaThreshold_.Get()));
  if (brightness_) brightness_->SetDecimalPlaces(0);
  // Stored as a fraction and shown as a percentage: 0.05 shows as 5. Both places that write the
  // key divide by 100 again.
  area_ = hot("ID_HOTTEXT_AREATHRESHOLD", static_cast<double>(highLumaPercent_.Get()) * 100);
  duration_ = hot("ID_HOTTEXT_DURATIONTHRESHOLD", highLumaSamples_.Get());
  popCheck_ = SetUpCheckbox("ID_CHKBOX_AUDIOPOPALERTS_ENABLE", audioPops_);
  magnitude_ = hot("ID_HOTTEXT_POPMAGNITUDETHRESHOLD", attackDB_.Get());
  clippingCheck_ = SetUpCheckbox("ID_CHKBOX_AUDIOCLIPPINGALERTS_ENABLE", audioClipping_);
}

// Maps the 8-bit video range from black at 16 to white at 235 onto 0 to 100 percent: 224 gives 208
// / 219 * 100, about 94.98. A threshold below 16 gives a negative percentage.
double AppSettingsPageRQM::BrightnessPercent(double highLumaThreshold) {
  return (highLumaThreshold - 16) / 219 * 100;
}

std::uint8_t AppSettingsPageRQM::HighLumaThreshold(double percent) {
  // The percent as the control shows it (whole numbers), so a threshold
  // shown unchanged is written back unchanged (224 shows as 95, which gives
  // 224 again; its exact 94.98 would give 223).
  percent = std::round(percent);
  // The cast drops the fraction: 50 percent gives 125.5 and is stored as 125. From 0 to 100
  // percent the result is 16 to 235, where the mask changes nothing.
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(percent * 219 / 100 + 16) & 0xFF);
}

void AppSettingsPageRQM::OnInteractiveControlChanged(
    const yului::controls::UI_InteractiveControlChangedMessage& message) {
  yului::ui::UI_Node* node = message.GetNode().get();
  // Needed before the comparisons: a control missing from the layout is a null pointer too, so a
  // null node would match it and the call on it would fail.
  if (node == nullptr) return;
  if (node == brightness_.get()) highLumaThreshold_ = HighLumaThreshold(brightness_->GetValue());
  if (node == area_.get()) highLumaPercent_ = static_cast<float>(area_->GetValue() / 100);
  // "lnDecayDB" follows at OK.
  if (node == magnitude_.get()) attackDB_ = static_cast<float>(magnitude_->GetValue());
}

// Writes 1 or 0 and logs the matching text if that differs from the value at opening. A missing
// box leaves the key alone and logs nothing.
void AppSettingsPageRQM::CheckboxToKey(UI_Checkbox* box, UInt& key, std::uint32_t atOpen, const char* on,
                                       const char* off) {
  if (box == nullptr) return;
  key = box->GetValue() != 0 ? 1u : 0u;
  if (key.Get() != atOpen) LogEvent("RQM Preferences", key.Get() != 0u ? on : off);
}

void AppSettingsPageRQM::OnDialogOK() {
  CheckboxToKey(videoCheck_.get(), videoOverbright_, videoOverbrightAtOpen_, "Video Clipping Enabled",
                "Video Clipping Disabled");
  if (brightness_) {
    highLumaThreshold_ = HighLumaThreshold(brightness_->GetValue());
    // Compared with the value at opening, not with the key just before this write, because the
    // edit handler may already have stored the new threshold.
    if (highLumaThreshold_.Get() != highLumaThresholdAtOpen_)
      LogEvent("RQM Preferences", "Brightness Threshold");
  }
  if (area_) {
    highLumaPercent_ = static_cast<float>(area_->GetValue() / 100);
    if (highLumaPercent_.Get() != highLumaPercentAtOpen_) LogEvent("RQM Preferences", "Area Threshold");
  }
  if (duration_) {
    // The cast drops a fraction, so 2.9 is stored as 2. The comparison is made in float because
    // the saved value is a float.
    highLumaSamples_ = static_cast<std::uint32_t>(duration_->GetValue());
    if (static_cast<float>(highLumaSamples_.Get()) != highLumaSamplesAtOpen_)
      LogEvent("RQM Preferences", "Duration Threshold");
  }
  CheckboxToKey(popCheck_.get(), audioPops_, audioPopsAtOpen_, "Audio Pop Alerts Enabled",
                "Audio Pop Alerts Disabled");
  if (magnitude_) {
    attackDB_ = static_cast<float>(magnitude_->GetValue());
    // The page has one magnitude field for both keys, so OK makes the decay equal to the attack
    // even if another value was stored for it. Only the attack decides whether a change is logged.
    decayDB_ = attackDB_.Get();
    if (attackDB_.Get() != attackAtOpen_) LogEvent("RQM Preferences", "Magnitude Threshold");
  }
  CheckboxToKey(clippingCheck_.get(), audioClipping_, audioClippingAtOpen_, "Audio Clipping Enabled",
                "Audio Clipping Disabled");
}

// Restores all eight keys, though the edit handler writes only three of them; the others simply
// get the value they had at opening.
void AppSettingsPageRQM::OnDialogCancel() {
  audioPops_ = audioPopsAtOpen_;
  audioClipping_ = audioClippingAtOpen_;
  videoOverbright_ = videoOverbrightAtOpen_;
  highLumaPercent_ = highLumaPercentAtOpen_;
  highLumaThreshold_ = static_cast<std::uint8_t>(highLumaThresholdAtOpen_);
  highLumaSamples_ = static_cast<std::uint32_t>(highLumaSamplesAtOpen_);
  attackDB_ = attackAtOpen_;
  decayDB_ = decayAtOpen_;
}

}  // namespace kelvra::ui
