// A native window once in a real X server: its front image is on screen and
// an xdotool click reaches OnLeftDown.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/os/window/Window.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/testing/Xvfb.h"

namespace {

// A command's status, with its standard output and error in `output`.
int Shell(const std::string& command, std::string* output) {
  // Error output is joined to standard output, so a failed assertion can print the reason.
  int status = -1;
  *output = kelvra::testkit::RunTool(command + " 2>&1", &status);
  return status;
}

class ClickWindow : public qd::os::Window {
 public:
  int clicks = 0;
  // -1 cannot be mistaken for the position of a real click inside the window.
  float x = -1, y = -1;

 protected:
  void OnLeftDown(float cx, float cy) override {
    ++clicks;
    x = cx;
    y = cy;
  }
};

TEST(WindowXvfb, TheWindowShowsItsPictureAndTakesAClick) {
  for (const char* tool : {"xdotool", "import", "identify"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  // Where this is false the test ends here, before any application or window is made.
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::EnsureTestApplication();
  ClickWindow window;
  window.Create(nullptr, 100, 100, 320, 240, true);
  QImage picture(320, 240, QImage::Format_RGB32);
  // Gives 256 x 240 = 61,440 different colours, so the count below tells the picture from a plain
  // background.
  for (int yy = 0; yy < 240; ++yy)
    for (int xx = 0; xx < 320; ++xx) picture.setPixelColor(xx, yy, QColor(xx % 256, yy % 256, 128));
  window.SetFrontImage(picture);
  window.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.GetWidget(), 5000));
  // The condition never holds, so this waits the full 300 milliseconds for the picture to reach
  // the screen.
  yului::harness::WaitReal(300, [] { return false; });

  const char* tmp = std::getenv("KELVRA_TEST_TMP");
  std::string shot =
      (tmp ? std::string(tmp) : std::filesystem::temp_directory_path().string()) + "/xvfb-window.png";
  std::string out;
  ASSERT_EQ(Shell("import -window root '" + shot + "'", &out), 0) << out;
  ASSERT_EQ(Shell("identify -format %k '" + shot + "'", &out), 0) << out;
  // %k prints the number of different colours in the screenshot.
  EXPECT_GT(std::atoi(out.c_str()), 1000) << "colours on screen: " << out;

  // xdotool takes screen positions, so the point is converted; the window must report it back as
  // 40,30.
  QPoint at = window.GetWidget()->mapToGlobal(QPoint(40, 30));
  ASSERT_EQ(
      Shell("xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1",
            &out),
      0)
      << out;
  // The click comes from another process through the X server, so it arrives some time after the
  // command returns.
  EXPECT_TRUE(yului::harness::WaitReal(3000, [&] { return window.clicks > 0; }));
  EXPECT_EQ(window.x, 40);
  EXPECT_EQ(window.y, 30);
}

}  // namespace
