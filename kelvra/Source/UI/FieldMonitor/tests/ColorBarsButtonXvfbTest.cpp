// The Field Monitor's colour bars button after Monitor Calibration closes,
// in a real X server with a window manager, where windows are activated
// and the keyboard focus comes back to the monitor's window.
#include <gtest/gtest.h>

#include <QImage>

#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/FieldMonitor/MonitorControls_View.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "yului/ui/UI_Window.h"

namespace kelvra::ui {
namespace {

using C = MonitorControls_View::Control;

// Shows the monitor's controls in a window, captures the colour bars button, opens Monitor
// Calibration by clicking it, and checks that after OK the button is neither down nor changed in a
// single pixel. The dialog's answer is queued before the click that opens it. Waits in real time
// between the steps give window events a chance to arrive and be drained.
TEST(ColorBarsButtonXvfb, TheButtonIsUpAndUnlitAfterTheCalibrationsOK) {
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window(u"controls"));
  window->UI_SetLocalRectF({0, 0, 450, 24});
  boost::intrusive_ptr<MonitorControls_View> view(new MonitorControls_View);
  window->ChildPushBack(view);
  view->UI_SetLocalRectF({0, 0, 450, 24});
  view->SetUpControls();
  window->ShowWindow();
  const auto settle = [&](int ms) {
    // The predicate drains the pump and returns false, so it never ends the wait early.
    yului::harness::WaitReal(ms, [&] {
      pump.Drain();
      return false;
    });
  };
  settle(500);
  yului::harness::UiDriver driver(pump, window.get());
  yului::controls::UI_PictureButton* button = view->GetButton(C::kColorBars);
  ASSERT_NE(button, nullptr);
  const yului::ui::RectF r = button->UI_GetLocalRectF(true);
  const QRect area(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                   static_cast<int>(r.height));
  const QImage before = driver.Screenshot().copy(area);

  yului::harness::DialogScript script;
  script.Answer("ColorBarsDialog", [&](yului::ui::OS_Dialog& dialog) {
    yului::harness::WaitReal(300, [&] { return false; });
    yului::harness::UiDriver(pump, &dialog).Click("ID_BTN_OK");
  });
  driver.Click("ID_BTN_COLORBARS");
  settle(800);
  // An empty script proves the dialog did open and was answered; without this, a click that did
  // nothing would pass the checks below.
  EXPECT_EQ(script.Remaining(), 0u);
  EXPECT_FALSE(view->IsDown(C::kColorBars));
  const QImage after = driver.Screenshot().copy(area);
  driver.SaveScreenshot(ShotPath("ColorBarsButtonAfterOK.png"));
  int differing = 0;
  // Both images are cut from the same rectangle, so one pair of bounds serves both; each unequal
  // pixel adds 1.
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
  EXPECT_EQ(differing, 0) << "the button looks as it did before the calibration";
  window->ChildRemove(view.get());
  view.reset();
  window->CloseWindow();
}

}  // namespace
}  // namespace kelvra::ui
