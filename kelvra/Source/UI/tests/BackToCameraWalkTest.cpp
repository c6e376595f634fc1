// A crew goes back to the camera after playing a take, in the real program:
// in an X server of its own, driven from outside with xdotool
// (back_to_camera_walk.py), Stop while the take plays and the View Source
// button each give the Field Monitor the live camera again. The walk judges
// the screenshots: the time display's colour, the picture moving on and
// matching ffmpeg's decode of the camera's tape. Screenshots, the program's
// output and the take stay in "back-to-camera-walk".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;

TEST(BackToCameraWalk, StopWhileATakePlaysAndViewSourceShowTheCameraAgain) {
  for (const char* tool : {"xdotool", "xwininfo", "import", "ffmpeg", "/usr/bin/python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string dir = testkit::SharedTempDir() + "/back-to-camera-walk";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  int status = -1;
  const std::string output =
      testkit::RunTool(testkit::InOwnXServer() + "timeout 240 /usr/bin/python3 " +
                           Quote(source + "/kelvra/Source/UI/tests/back_to_camera_walk.py") + " " +
                           Quote(KELVRA_PROGRAM) + " " + Quote(source) + " " + Quote(dir) + " " +
                           Quote(testkit::SharedTempDir() + "/crew-walk-tapes") + " 2>&1",
                       &status);
  EXPECT_EQ(status, 0) << output;
  std::istringstream lines(output);
  int checks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    EXPECT_EQ(line.find(" FAIL"), std::string::npos) << line;
  }
  // Every step reached: up to the View Source button's second screenshot.
  EXPECT_GE(checks, 17) << output;
  std::printf("%s\nscreenshots, logs and the take: %s\n", output.c_str(), dir.c_str());
}

}  // namespace
}  // namespace kelvra::ui
