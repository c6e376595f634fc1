/*
 * Previews the interface brightness while the slider moves and stores the scopes' colour as soon
 * as it is chosen. The slider and the default button both lead to ApplyBrightness, which updates
 * the control, the key and the theme together and then repaints. The values read at construction
 * are the ones OnDialogCancel restores. Every brightness passed to the theme goes through
 * UsableBrightness first, since a stored key can hold anything.
 */
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"

#include <algorithm>
#include <cmath>

#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

using yului::controls::UI_ControlChangedMessage;

// The NaN test has to come first: comparisons with NaN are false, so clamping would not bring it
// into range. Otherwise 1.5 becomes 1 and -0.2 becomes 0.
float UsableBrightness(float brightness) {
  if (std::isnan(brightness)) return yului::ui::GetDefaultBrightness();
  return std::clamp(brightness, 0.0f, 1.0f);
}

// The two opening values are read from the keys in the initializer list. That works because the
// header declares the keys before them, and members are initialized in declaration order.
AppSettingsPageUIBrightness::AppSettingsPageUIBrightness(yului::drawbot::SupplierInterface* supplier,
                                                         yului::utility::ResourceManager* resources,
                                                         std::uint32_t pageId, App* app)
    : PreferencePage(supplier, resources, "AppSettingsUIBrightness", pageId,
                     "$$$/AppSettingsDialog/UIBrightnessPageName=Appearance", app, &CreateCustomNode),
      scopesColor_(QDGetAtom("VideoScopesColor"), appProps::DefaultUInt32("VideoScopesColor"), AnalyzerSet()),
      brightness_(QDGetAtom("UIBrightness"), yului::ui::GetDefaultBrightness(), ApplicationSet()),
      scopesColorAtOpen_(scopesColor_.Get()),
      brightnessAtOpen_(brightness_.Get()) {
  FitGroupTitle("ID_OUTLINE_UI_BRIGHTNESS", "ID_LABEL_UI_BRIGHTNESS", 15, 16, true);
  slider_ = FindPageControl<yului::controls::UI_Slider>("ID_SLIDER_UI_BRIGHTNESS");
  if (slider_) {
    // Only the slider gets the corrected value; the key keeps the stored one for now. The handler
    // is attached afterwards, so this first set does not reach it.
    slider_->SetValue(UsableBrightness(brightness_.Get()));
    slider_->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& m) {
          OnBrightnessSliderChanged(m);
        });
    slider_->SetBackgroundClickBehavior(yului::controls::UI_Slider::kClickJumps);
    slider_->SetWantsKeyboardFocus(true);
  }
  default_ = FindPageControl<yului::controls::UI_TextButton>("ID_BTN_DEFAULT");
  if (default_) {
    default_->NotifyWhenChanged([this](const UI_ControlChangedMessage& m) { OnDefaultBrightness(m); });
    default_->SetWantsKeyboardFocus(true);
  }
  FitGroupTitle("ID_OUTLINE_VIDEOSCOPES", "ID_RADIOGRP_VIDEOSCOPES_LABEL", 15, 110, true);
  scopes_ = FindPageControl<yului::controls::UI_RadioGroup>("ID_RADIOGRP_VIDEOSCOPES");
  if (scopes_) {
    scopes_->SetValue(static_cast<int>(scopesColor_.Get()));
    // The toolkit's group reports a choice among its buttons itself.
    scopes_->NotifyWhenChanged([this](const UI_ControlChangedMessage& m) { OnScopesColorChanged(m); });
    scopes_->SetWantsKeyboardFocus(true);
  }
  // The buttons report to the same handler as the group. It reads the group and not the message,
  // so two reports of one choice merely store the same index twice.
  for (const char* id : {"ID_RADIO_COLOR", "ID_RADIO_MONOCHROME"}) {
    if (auto button = FindPageControl<yului::controls::UI_RadioButton>(id)) {
      button->NotifyWhenChanged([this](const UI_ControlChangedMessage& m) { OnScopesColorChanged(m); });
      button->SetWantsKeyboardFocus(true);
    }
  }
}

// Static for the same reason as on the Still Images page: the base constructor receives it before
// this object's members exist.
yului::ui::UI_NodeP AppSettingsPageUIBrightness::CreateCustomNode(const std::u16string& className) {
  if (className == u"RadioGroupScopeColorsDCC") return new yului::controls::UI_RadioGroup(false);
  return nullptr;
}

void AppSettingsPageUIBrightness::ApplyBrightness(float brightness) {
  // Corrected once at the top, so the slider, the key and the theme all receive the same number.
  brightness = UsableBrightness(brightness);
  if (slider_) {
    slider_->SetValue(brightness);
    slider_->UI_Invalidate();
  }
  brightness_ = brightness;
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  // The new brightness is set before the notification, so that whoever reacts to it reads the new
  // value; the repaint comes last for the same reason.
  theme.SetBrightness(brightness);
  theme.NotifyThemeChanged();
  RedrawAll();
}

void AppSettingsPageUIBrightness::RedrawAll() {
  // The slider lives in the page's window: one repaint draws both.
  UI_Invalidate();
  UI_UpdateNow();
  // With no current workspace, only the page itself is repainted.
  if (yulworkspace::workspace::Workspace* workspace = CurrentWorkspace()) {
    workspace->InvalidateTopLevelWindows();
    workspace->UpdateNowTopLevelWindows();
  }
}

void AppSettingsPageUIBrightness::OnBrightnessSliderChanged(
    const yului::controls::UI_InteractiveControlChangedMessage& message) {
  // Reports from other nodes and from other stages of a change are dropped, so the theme is only
  // reapplied while the value is changing.
  if (!slider_ || message.GetNode().get() != slider_.get()) return;
  if (message.GetChangeMessage() != yului::controls::kChangeChanging) return;
  ApplyBrightness(static_cast<float>(slider_->GetValue()));
}

void AppSettingsPageUIBrightness::OnDefaultBrightness(const UI_ControlChangedMessage&) {
  const float brightness = yului::ui::GetDefaultBrightness();
  brightness_ = brightness;
  ApplyBrightness(brightness);
}

void AppSettingsPageUIBrightness::OnScopesColorChanged(const UI_ControlChangedMessage&) {
  if (!scopes_) return;
  const int index = scopes_->GetValue();
  // A negative index keeps the stored colour. Otherwise the key is written at once, which is why
  // OnDialogOK has nothing to do for it.
  if (index >= 0) scopesColor_ = static_cast<std::uint32_t>(index);
}

// Stores what the slider shows, even if it was never moved: a stored 1.4 appears as 1 and is saved
// as 1.
void AppSettingsPageUIBrightness::OnDialogOK() {
  if (slider_) brightness_ = static_cast<float>(slider_->GetValue());
}

void AppSettingsPageUIBrightness::OnDialogCancel() {
  scopesColor_ = scopesColorAtOpen_;
  brightness_ = brightnessAtOpen_;
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  theme.SetBrightness(UsableBrightness(brightnessAtOpen_));
  theme.NotifyThemeChanged();
  RedrawAll();
}

}  // namespace kelvra::ui
