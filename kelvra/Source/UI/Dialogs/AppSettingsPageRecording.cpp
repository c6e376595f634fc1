/*
 * Fills the page's controls from the stored keys on construction and copies the controls back into
 * the keys on OK. In between, the controls alone hold the edits. A control pointer can be null,
 * and then OK skips that control and its key keeps its value. Scrub audio, the pre-roll switch and
 * the pre-roll length are also compared with their earlier values, so that only a real change is
 * logged.
 */
#include "Source/UI/Dialogs/AppSettingsPageRecording.h"

#include "Source/UI/App.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"

namespace kelvra::ui {

using yului::controls::UI_Checkbox;
using yului::controls::UI_HotTextNumber;

namespace {
// Log category of the two pre-roll events; the scrub event passes a different text.
constexpr char kRecording[] = "Recording Preferences";
}

// Each key name appears twice, once for the atom and once for the default's lookup, so both
// spellings have to be changed together.
AppSettingsPageRecording::AppSettingsPageRecording(yului::drawbot::SupplierInterface* supplier,
                                                   yului::utility::ResourceManager* resources,
                                                   std::uint32_t pageId, App* app)
    : PreferencePage(supplier, resources, "AppSettingsRecording", pageId,
                     "$$$/AppSettingsDialog/RecordingPageName=Recording and Playback", app),
      recordInSlave_(QDGetAtom("EnableRecordInSlaveToCamera"),
                     appProps::DefaultUInt32("EnableRecordInSlaveToCamera"), ApplicationSet()),
      preRoll_(QDGetAtom("EnablePreRollBuffer"), appProps::DefaultUInt32("EnablePreRollBuffer"),
               ApplicationSet()),
      preRollSeconds_(QDGetAtom("PreRollBufferSeconds"), appProps::DefaultUInt32("PreRollBufferSeconds"),
                      ApplicationSet()),
      remainingDiscSpace_(QDGetAtom("ShowRemainingDiscSpace"),
                          appProps::DefaultUInt32("ShowRemainingDiscSpace"), ApplicationSet()),
      warningMegabytes_(QDGetAtom("WarningThresholdMegabytes"),
                        appProps::DefaultUInt32("WarningThresholdMegabytes"), ApplicationSet()),
      stopMegabytes_(QDGetAtom("StopRecordingMegabytes"), appProps::DefaultUInt32("StopRecordingMegabytes"),
                     ApplicationSet()),
      autoMute_(QDGetAtom("AutoMute"), appProps::DefaultUInt32("AutoMute"), ApplicationSet()),
      scrubAudio_(QDGetAtom("PlayAudioWhileScrubbing"), appProps::DefaultUInt32("PlayAudioWhileScrubbing"),
                  ApplicationSet()) {
  // The range is set before the value, so a stored value outside it shows
  // clamped; the key keeps it until OK.
  auto hot = [this](const char* id, const UInt& key, double low, double high) {
    // A field that is not found comes back null; the member then stays null and OnDialogOK leaves
    // the key alone.
    auto field = FindPageControl<UI_HotTextNumber>(id);
    if (!field) return field;
    field->SetMinValue(low);
    field->SetMaxValue(high);
    field->SetValue(key.Get());
    // The handler is deliberately empty: an edit has no effect until OnDialogOK reads the field.
    field->NotifyWhenChangedInteractively([](const yului::controls::UI_InteractiveControlChangedMessage&) {});
    field->SetWantsKeyboardFocus(true);
    field->SetSuppressFocusDrawing(true);
    return field;
  };
  recordInSlaveCheck_ = SetUpCheckbox("ID_CHKBOX_RECORDINSLAVE", recordInSlave_);
  autoMuteCheck_ = SetUpCheckbox("ID_CHKBOX_AUTOMUTE", autoMute_);
  FitGroupTitle("ID_OUTLINEBOX_PREROLL", "ID_STATICTEXT_PREROLL_LABEL", 10, 0);
  FitGroupTitle("ID_OUTLINEBOX_AUDIO", "ID_STATICTEXT_AUDIO_LABEL", 10, 0);
  scrubCheck_ = SetUpCheckbox("ID_CHKBOX_PLAY_WHILE_SCRUBBING", scrubAudio_);
  // Kept for the comparison in OnDialogOK, which decides whether a scrub event is logged.
  scrubAudioAtOpen_ = scrubAudio_.Get();
  preRollCheck_ = SetUpCheckbox("ID_CHKBOX_ENABLE_PREROLL", preRoll_);
  seconds_ = hot("ID_HOTTEXT_PREROLL_SECONDS", preRollSeconds_, 0, kMaxPreRollSeconds);
  FitGroupTitle("ID_OUTLINEBOX_HARD_DRIVE", "ID_STATICTEXT_HARD_DRIVE_LABEL", 10, 0);
  discSpace_ = FindPageControl<yului::controls::UI_Popup>("ID_POPUP_REMAINING_DISCSPACE");
  if (discSpace_) {
    // The key holds the popup's own value, with no mapping between them, so renumbering the
    // popup's items would change the meaning of stored settings.
    discSpace_->SetValue(static_cast<int>(remainingDiscSpace_.Get()));
    discSpace_->SetWantsKeyboardFocus(true);
  }
  // The lower bound is 1 for both thresholds, so a stored 0 shows as 1 and is saved as 1 on OK.
  warning_ = hot("ID_HOTTEXT_WARNING_THRESHOLD", warningMegabytes_, 1, kMaxThresholdMegabytes);
  stop_ = hot("ID_HOTTEXT_STOP_RECORDING", stopMegabytes_, 1, kMaxThresholdMegabytes);
}

void AppSettingsPageRecording::OnDialogOK() {
  // Any state other than 0 counts as ticked, so the keys only receive 0 or 1 from here.
  auto checked = [](const UI_Checkbox& box) { return box.GetValue() != 0 ? 1u : 0u; };
  // The cast drops the fraction, so 12.9 is stored as 12. The fields' ranges matter here: a
  // negative number or one beyond 32 bits would make the conversion undefined, while the largest
  // limit, 16777216, fits easily.
  auto whole = [](const UI_HotTextNumber& field) { return static_cast<std::uint32_t>(field.GetValue()); };
  if (scrubCheck_) {
    scrubAudio_ = checked(*scrubCheck_);
    if (scrubAudio_.Get() != scrubAudioAtOpen_)
      LogEvent("Record and Playback Preferences", scrubAudio_.Get() != 0u
                                                      ? "Play Audio While Scrubbing Enabled"
                                                      : "Play Audio While Scrubbing Disabled");
  }
  if (recordInSlaveCheck_) recordInSlave_ = checked(*recordInSlaveCheck_);
  if (autoMuteCheck_) autoMute_ = checked(*autoMuteCheck_);
  if (preRollCheck_) {
    // Read before the assignment below; afterwards the old value is gone and the comparison would
    // never find a change.
    const std::uint32_t before = preRoll_.Get();
    preRoll_ = checked(*preRollCheck_);
    if (preRoll_.Get() != before)
      LogEvent(kRecording, preRoll_.Get() != 0u ? "Pre-Roll Buffer Enabled" : "Pre-Roll Buffer Disabled");
    // Passed on whether it changed or not.
    if (app_ != nullptr) app_->GetServices().SetPreRollDisabled(preRoll_.Get() == 0u);
  }
  if (seconds_) {
    // The same order as for the switch: old value first, then the write. Going from 5 to 5.7
    // seconds stores 5 again and logs nothing.
    const std::uint32_t before = preRollSeconds_.Get();
    preRollSeconds_ = whole(*seconds_);
    if (preRollSeconds_.Get() != before) LogEvent(kRecording, "Pre-Roll Buffer Changed");
  }
  if (discSpace_) remainingDiscSpace_ = static_cast<std::uint32_t>(discSpace_->GetValue());
  if (warning_) warningMegabytes_ = whole(*warning_);
  if (stop_) stopMegabytes_ = whole(*stop_);
}

}  // namespace kelvra::ui
