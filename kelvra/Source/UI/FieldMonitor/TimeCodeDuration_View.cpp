/*
 * Shows a duration as time code text, taking it from the recorder or the player's clip, whichever
 * source is active. The constructor builds the layout and joins the listener lists;
 * BuildDurationText later finds the text control and attaches the layout, and until then
 * ShowDuration does nothing. Each notification is checked against the active source and then goes
 * through ShowDuration, which formats the ticks and passes the shown text on to TimeDisplayValues.
 */
#include "Source/UI/FieldMonitor/TimeCodeDuration_View.h"

#include <vector>

#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/FieldMonitor/TimeDisplayValues.h"
#include "capture/device/Device.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "yulmediatypes/TimeDisplay.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

namespace {

qd::property::IPropertySet* Application(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->application.Get() : nullptr;
}

}  // namespace

std::int64_t SnappedFrameDuration(std::int64_t frameDuration) {
  // The NTSC frame while the application knows no rate.
  if (frameDuration <= 0) return yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  return trovan::device::SnapTicksPerFrame(frameDuration, false);
}

yului::ui::UI_NodeP BuildTimecodeLayout(yului::utility::ResourceManager* resources) {
  return BuildViewLayout(resources, "TimeCodeDisplay", nullptr);
}

// Tries sizes from 20 down in steps of 0.5 and stops at the first that leaves 4 units spare: a
// width of 100 needs text of at most 96. If none fits, the loop ends at 8, which is applied
// unmeasured by the call after it.
void FitTimecodeText(yului::controls::UI_ControlView& display, float width) {
  constexpr float kLargest = 20, kSmallest = 8;
  float size = kLargest;
  for (; size > kSmallest; size -= 0.5f) {
    display.SetTextSize(size);
    if (display.GetFont()->MeasureText(u"00:00:00;00") <= width - 4) break;
  }
  display.SetTextSize(size);
  display.UI_Invalidate();
}

TimeCodeDuration_View::TimeCodeDuration_View()
    : services_(TransportServices::Get()),
      frameDuration_(QDGetAtom("FrameDuration2", true),
                     static_cast<std::int64_t>(kelvra::appProps::Default("FrameDuration2").integer),
                     Application(appProps)) {
  layout_ = BuildTimecodeLayout(services_.GetResourceManager());
  services_.AddListeners(nullptr, this, nullptr);
  services_.AddCrossbarListener(this);
}

TimeCodeDuration_View::~TimeCodeDuration_View() {
  services_.RemoveListeners(nullptr, this, nullptr);
  services_.RemoveCrossbarListener(this);
}

void TimeCodeDuration_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  if (text_) {
    // The text fills the slot, whatever size the layout gave it.
    if (layout_) layout_->UI_SetLocalRectF(localRect);
    text_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
    FitTimecodeText(*text_, localRect.width);
  }
  UI_Invalidate();
}

// Run this once the view has its size, since the layout and text copy the view's rectangle here.
void TimeCodeDuration_View::BuildDurationText() {
  if (!layout_) return;
  const yului::ui::RectF local = UI_GetLocalRectF();
  for (const yului::ui::UI_NodeP& child : layout_->UI_GetChildren()) {
    if (child->GetID() != "ID_TEXT_TIMECODE") continue;
    // A node of another type casts to null, so the view then stays without text or layout.
    text_.reset(dynamic_cast<yului::controls::UI_StaticText*>(child.get()));
  }
  if (!text_) return;
  ShowDuration(0);
  text_->SetAlignment(2);
  text_->UI_Show(true);
  layout_->UI_SetLocalRectF(local);
  text_->UI_SetLocalRectF({0, 0, local.width, local.height});
  FitTimecodeText(*text_, local.width);
  layout_->UI_Show(true);
  ChildPushBack(layout_);
  UI_Invalidate();
}

void TimeCodeDuration_View::ShowDuration(std::int64_t ticks) {
  if (!text_) return;
  // The rate is read at each call, so a changed frame duration appears with the next duration
  // shown.
  const auto rate = yulmediatypes::FrameRate::Create(SnappedFrameDuration(frameDuration_.Get()));
  text_->SetValue(yulmediatypes::TimeToTimecode(ticks, rate, yulmediatypes::kTimeDisplay_Default, 0));
  // Reads the text back from the control, so the debug value matches what is displayed.
  TimeDisplayValues::Show(TimeDisplayValues::Display::kDuration, text_->GetValue());
}

void TimeCodeDuration_View::RecordingTime(App*, std::int64_t ticks) {
  if (services_.ActiveSource() == TransportServices::Source::kDevice) ShowDuration(ticks);
}

void TimeCodeDuration_View::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) {
  const bool playing =
      services_.ActiveSource() == TransportServices::Source::kPlayer && services_.IsClipLoaded();
  // A loaded clip keeps its text here, because its duration arrives through OnClipDurationChanged.
  if (!playing) ShowDuration(0);
}

void TimeCodeDuration_View::OnClipDurationChanged(kelvra::mezzanine::Crossbar*, std::int64_t duration) {
  if (services_.ActiveSource() == TransportServices::Source::kPlayer) ShowDuration(duration);
}

}  // namespace kelvra::ui
