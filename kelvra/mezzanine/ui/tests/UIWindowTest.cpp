// A plain UI window on Qt's offscreen platform: it draws on the thread that
// asks (its paint message), fills its background, and closes what is bound
// to it when its native window goes.
#include <gtest/gtest.h>

#include <QImage>

#include "framework/os/window/MonitorTable.h"
#include "mezzanine/ui/UIWindow.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"

namespace {

class PaintingWindow : public qd::ui::UIWindow {
 public:
  // A blue square at (10, 10) in whatever rectangle is painted.
  void Paint(qd::ui::UISurfaceBase* surface, const float*) override {
    ++paints;
    const float square[4] = {10, 10, 30, 30};
    surface->FillRect(square, 0xFF0000FF);
  }
  using qd::ui::UIWindow::OnSize;
  int paints = 0;
};

class CountingAttachment : public qd::ui::UIWindow::Attachment {
 public:
  explicit CountingAttachment(int* closed) : closed_(closed) {}
  void Close() override { ++*closed_; }

 private:
  int* closed_;
};

TEST(UIWindowTest, APlainWindowDrawsOnTheAskingThreadOverItsBackground) {
  yului::harness::EnsureTestApplication();
  yului::harness::UiPump pump;
  d3d9::testing::ResetHooks();
  qd::os::MonitorTable::Refresh();
  {
    PaintingWindow window;
    window.backgroundColour = 0xFF208040;
    window.Create(nullptr, 0, 0, 64, 48, false);
    window.Show();
    pump.Drain();
    EXPECT_EQ(window.width, 64);
    EXPECT_EQ(window.height, 48);

    qd::ui::Region region(2);
    region.SetRect(0, 0, 64, 48);
    const int before = window.paints;
    window.Invalidate(region);  // drawn before the call returns
    EXPECT_EQ(window.paints, before + 1);
    const QImage front = window.GetFrontImage();
    ASSERT_EQ(front.width(), 64);
    EXPECT_EQ(front.pixel(20, 20), 0xFF0000FFu);
    EXPECT_EQ(front.pixel(40, 40), 0xFF208040u);

    // The same size again changes nothing.
    window.OnSize(64, 48);
    EXPECT_EQ(window.width, 64);

    int closed = 0;
    window.SetAttachment(new CountingAttachment(&closed));
    window.Close(true);
    EXPECT_EQ(closed, 1);
    pump.Drain();
  }
  qd::ui::ShutdownSurfaceManagers();
  base::SetMonitorSource(nullptr);
}

}  // namespace
