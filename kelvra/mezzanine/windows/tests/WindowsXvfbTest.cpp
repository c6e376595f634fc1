// The video and scope windows once in a real X server: a frame and a trace
// reach the screen.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using kelvra::mezzanine::ScopeWindow;
using kelvra::mezzanine::VideoWindow;
using namespace windowtest;

int Shell(const std::string& command, std::string* output) {
  int status = -1;
  *output = kelvra::testkit::RunTool(command + " 2>&1", &status);
  return status;
}

// Waits in real time until the window's picture has the colour at (x, y).
template <class W>
bool Shows(W& window, int x, int y, const std::function<bool(QRgb)>& wanted) {
  return yului::harness::WaitReal(5000, [&] {
    const QImage front = window.GetFrontImage();
    return !front.isNull() && wanted(front.pixel(x, y));
  });
}

TEST(WindowsXvfb, TheWindowsShowTheirPicturesOnAnXServer) {
  for (const char* tool : {"import", "convert"}) ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::EnsureTestApplication();
  qd::os::MonitorTable::Refresh();
  {
    VideoWindow video(true);
    video.Create(nullptr, 40, 40, 320, 240, true);
    video.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video.GetWidget(), 5000));
    const float bounds[4] = {0, 0, 320, 240};
    video.SetBounds(bounds);
    FrameStream stream(720, 480, qd::bitmap::fmt::YUY2, 2, 4.0f / 3);
    stream.AddDestination(&video);
    // Studio white on the left half, black on the right.
    std::vector<std::uint8_t> frame(720 * 2 * 480);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
      const bool left = (i / 4) % 360 < 180;
      frame[i] = frame[i + 2] = left ? 235 : 16;
      frame[i + 1] = frame[i + 3] = 128;
    }
    stream.Show(frame.data(), 0);
    EXPECT_TRUE(Shows(video, 40, 120, [](QRgb c) { return qGray(c) > 240; }));
    EXPECT_TRUE(Shows(video, 280, 120, [](QRgb c) { return qGray(c) < 15; }));

    ScopeWindow scope;
    scope.Create(nullptr, 400, 40, 256, 256, true);
    scope.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.GetWidget(), 5000));
    kelvra::mezzanine::GraticuleDescriptor d;
    d.traceWidth = d.traceHeight = d.unitsX = d.unitsY = 256;
    d.imageWidth = d.imageHeight = d.scaleWidth = d.scaleHeight = 256;
    scope.SetGraticule(d);
    const float square[4] = {0, 0, 256, 256};
    scope.SetBounds(square);
    scope.GetShaderEffect()->SetFillColour(0, 1, 0);
    // A diagonal trace, handed over directly.
    qd::bitmap::bitmap_t trace;
    trace.width = trace.height = 256;
    trace.fourcc = qd::bitmap::fmt::A8;
    trace.bytesPerPixel = 1;
    trace.SetStride(16);
    trace.Allocate();
    for (std::uint32_t y = 0; y < 256; ++y)
      for (std::uint32_t x = 0; x < 256; ++x)
        trace.planes[0][y * trace.rowBytes[0] + x] = x / 4 == y / 4 ? 255 : 0;
    scope.Deliver(trace);
    EXPECT_TRUE(Shows(scope, 128, 128, [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 60; }));

    yului::harness::WaitReal(300, [] { return false; });
    const char* tmp = std::getenv("KELVRA_TEST_TMP");
    const std::string shot =
        (tmp ? std::string(tmp) : std::filesystem::temp_directory_path().string()) + "/xvfb-windows.png";
    std::string out;
    ASSERT_EQ(Shell("import -window root '" + shot + "'", &out), 0) << out;
    ASSERT_EQ(Shell("convert '" + shot + "' -crop 1x1+" + std::to_string(40 + 40) + "+" +
                        std::to_string(40 + 120) + " -format '%[fx:int(255*r)]' info:",
                    &out),
              0)
        << out;
    EXPECT_GT(std::atoi(out.c_str()), 200) << "the white half on the screen: " << out;
    stream.RemoveDestination(&video);
    scope.DetachFromRenderThread();
    video.DetachFromRenderThread();
  }
  kelvra::mezzanine::Crossbar::DestroyInstance();
  qd::ui::ShutdownSurfaceManagers();
}

}  // namespace
