#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

// The Field Monitor's duration display (read-only): the running time of the
// recording while the camera is shown, the duration of the player's clip
// while the player is. UI thread.
class TimeCodeDuration_View : public yului::ui::UI_LayoutView,
                              public kelvra::appProps::CAppPropsManager,
                              public TimecodeUIListener,
                              public kelvra::mezzanine::Crossbar::CrossbarUIListener {
 public:
  TimeCodeDuration_View();
  ~TimeCodeDuration_View() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::TimeCodeDuration_View"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  // Prepares the layout's text, showing time 0.
  void BuildDurationText();
  // The text becomes `ticks` as time code at the application's frame rate.
  void ShowDuration(std::int64_t ticks);

  void RecordingTime(App*, std::int64_t ticks) override;
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) override;
  void OnClipDurationChanged(kelvra::mezzanine::Crossbar*, std::int64_t duration) override;

  yului::controls::UI_StaticText* GetText() const { return text_.get(); }

 private:
  TransportServices& services_;
  qd::property::Property<std::int64_t, qd::property::kTypeInt64> frameDuration_;
  yului::ui::UI_NodeP layout_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> text_;
};

// The application's frame duration snapped to the nearest standard one (the
// NTSC frame while none is known).
std::int64_t SnappedFrameDuration(std::int64_t frameDuration);
// The layout "TimeCodeDisplay" of both time code views; null without a
// resource manager or the resource.
yului::ui::UI_NodeP BuildTimecodeLayout(yului::utility::ResourceManager* resources);
// Gives a time code display the largest text size up to 20 at which the
// longest time code ("00:00:00;00") fits `width`, so the slot never cuts it.
void FitTimecodeText(yului::controls::UI_ControlView& display, float width);

}  // namespace kelvra::ui
