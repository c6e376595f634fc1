// A press on a slider's track beside the thumb: it jumps there, or steps a
// tenth of the range toward the press.
#include <gtest/gtest.h>

#include "yului/controls/UI_Slider.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_Window.h"

namespace {

using yului::controls::UI_Slider;

TEST(SliderClick, APressBesideTheThumbJumpsOrStepsAsSet) {
  yului::harness::UiPump pump;
  const struct {
    int behavior;
    float x;  // of 210: the thumb (10 wide) starts at 0.5, in the middle
    double value;
  } rows[] = {
      {UI_Slider::kClickJumps, 205, 1.0}, {UI_Slider::kClickJumps, 5, 0.0},
      {UI_Slider::kClickPages, 205, 0.6}, {UI_Slider::kClickPages, 5, 0.4},
      {UI_Slider::kClickPages, 105, 0.5},  // on the thumb: no step
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.behavior * 1000 + row.x);
    boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window(u"slider"));
    window->UI_SetLocalRectF({0, 0, 210, 20});
    boost::intrusive_ptr<UI_Slider> slider(new UI_Slider);
    window->ChildPushBack(slider);
    slider->UI_SetLocalRectF({0, 0, 210, 20});
    slider->SetValue(0.5);
    slider->SetBackgroundClickBehavior(row.behavior);
    window->ShowWindow();
    pump.Drain();
    yului::harness::UiDriver(pump, window.get()).ClickAt(slider.get(), {row.x, 10});
    EXPECT_NEAR(slider->GetValue(), row.value, 1e-9);
    window->ChildRemove(slider.get());
    window->CloseWindow();
  }
}

}  // namespace
