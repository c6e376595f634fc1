// The drawing layer on a real native window, offscreen: what the device
// presents becomes the window's front image at the right place.
#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <vector>

#include "framework/os/window/MonitorTable.h"
#include "framework/os/window/Window.h"
#include "mezzanine/ui/NativeWindowTarget.h"
#include "mezzanine/ui/tests/DisplayTestSupport.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"

namespace {

using namespace displaytest;

class HandleSurface : public qd::ui::UISurfaceBase {
 public:
  HandleSurface(void* handle, float w, float h) : UISurfaceBase(w, h), handle_(handle) {}
  void* GetNativeHandle() override { return handle_; }

 private:
  void* handle_;
};

// A 160x90 native window at (20, 30) on the offscreen screen, with the
// drawing layer's target attached.
class NativeWindowTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d9::testing::ResetHooks();
    window.Create(nullptr, 20, 30, 160, 90, false);
    window.Show();
    pump.Drain();
    qd::os::MonitorTable::Refresh();  // the offscreen screen becomes the adapter
    qd::ui::NativeWindowTarget::Attach(&window);
  }
  void TearDown() override {
    qd::ui::NativeWindowTarget::Detach(&window);
    window.Close(true);
    pump.Drain();
    qd::ui::ShutdownSurfaceManagers();
    base::SetMonitorSource(nullptr);
  }
  // The application comes first: the pump and the window need it.
  bool application = (yului::harness::EnsureTestApplication(), true);
  yului::harness::UiPump pump;
  qd::os::Window window;
};

TEST_F(NativeWindowTargetTest, PresentsBecomeTheWindowsFrontImage) {
  {
    HandleSurface surface(window.GetHandle(), 160, 90);
    auto* m = qd::ui::GetSurfaceManager(6);
    ASSERT_NE(m, nullptr);
    const FrameResult r = DrawFrame(m, &surface, WholeRegion(160, 90), [&] {
      const float left[4] = {0, 0, 80, 90}, right[4] = {80, 0, 160, 90};
      m->FillRect(0xFF2040C0, left);
      m->FillRect(0xFFC04020, right);
    });
    EXPECT_EQ(r.last, 1);
    EXPECT_EQ(r.bands.size(), 1u);
  }
  pump.Drain();
  const QImage front = window.GetFrontImage();
  ASSERT_EQ(front.width(), 160);
  ASSERT_EQ(front.height(), 90);
  EXPECT_EQ(front.pixel(0, 0), 0xFF2040C0u);
  EXPECT_EQ(front.pixel(79, 89), 0xFF2040C0u);
  EXPECT_EQ(front.pixel(80, 0), 0xFFC04020u);
  EXPECT_EQ(front.pixel(159, 89), 0xFFC04020u);
}

// Whole-window presents hand the back buffer to the window instead of a
// copy: a picture the window showed must never change afterwards, even while
// someone (a painting UI thread, here the test) still holds it, and with
// nobody holding the old pictures the same few buffers go round.
TEST_F(NativeWindowTargetTest, TakenBackBuffersNeverChangeOnceShownAndGoRound) {
  std::vector<QImage> held;
  std::set<const uchar*> buffers;
  {
    HandleSurface surface(window.GetHandle(), 160, 90);
    auto* m = qd::ui::GetSurfaceManager(6);
    ASSERT_NE(m, nullptr);
    for (std::uint32_t n = 0; n < 12; ++n) {
      const std::uint32_t colour = 0xFF000000u | (n * 0x151515u);
      DrawFrame(m, &surface, WholeRegion(160, 90), [&] {
        const float all[4] = {0, 0, 160, 90};
        m->FillRect(colour, all);
      });
      const QImage front = window.GetFrontImage();
      ASSERT_EQ(front.size(), QSize(160, 90));
      EXPECT_EQ(front.pixel(159, 89), colour);
      if (n < 6) {
        held.push_back(front);  // the first six stay held
      } else {
        buffers.insert(front.constBits());
      }
    }
    // A partial present still shows the rest of the picture before it.
    qd::ui::Region part(2);
    part.SetRect(0, 0, 40, 30);
    DrawFrame(m, &surface, part, [&] {
      const float part[4] = {0, 0, 40, 30};
      m->FillRect(0xFFFFFFFF, part);
    });
  }
  for (std::size_t n = 0; n < held.size(); ++n)
    EXPECT_EQ(held[n].pixel(80, 45), 0xFF000000u | (static_cast<std::uint32_t>(n) * 0x151515u)) << n;
  EXPECT_LE(buffers.size(), 3u);
  const QImage front = window.GetFrontImage();
  EXPECT_EQ(front.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(front.pixel(40, 30), 0xFF000000u | (11 * 0x151515u));
}

}  // namespace
