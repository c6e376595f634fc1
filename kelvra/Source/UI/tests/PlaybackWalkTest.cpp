// A crew plays back the take it just recorded, in the real program: in an X
// server of its own, driven from outside with xdotool (playback_walk.py),
// the program records a take with the DV replay camera and plays it when
// its row in the Project panel is double-clicked, reading the file through
// the importers the program installs (an HDV take's sound conformed to a
// file first). The walk judges the monitor's picture in
// screenshots against ffmpeg's decode of the recorded file, and the peak
// strip under the transport drawing the take's sound. Screenshots,
// the program's output and the take stay in "playback-walk-<camera>".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;

class PlaybackWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackWalk, ARecordedTakePlaysWhenItsRowIsDoubleClicked) {
  for (const char* tool : {"xdotool", "xwininfo", "import", "ffmpeg", "/usr/bin/python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string camera = GetParam();
  const std::string dir = testkit::SharedTempDir() + "/playback-walk-" + camera;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  int status = -1;
  const std::string output = testkit::RunTool(
      testkit::InOwnXServer() + "timeout 240 /usr/bin/python3 " +
          Quote(source + "/kelvra/Source/UI/tests/playback_walk.py") + " " + Quote(KELVRA_PROGRAM) + " " +
          Quote(source) + " " + Quote(dir) + " " + Quote(testkit::SharedTempDir() + "/crew-walk-tapes") +
          " " + Quote(camera) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  std::istringstream lines(output);
  int checks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    EXPECT_EQ(line.find(" FAIL"), std::string::npos) << line;
  }
  EXPECT_GE(checks, 12) << output;
  if (HasFailure()) std::printf("%s\nscreenshots, logs and the take: %s\n", output.c_str(), dir.c_str());
}

// DV in AVI, DV in QuickTime for Avid (its pictures decoded by the QuickTime
// server) and an HDV transport stream, each recorded from its replay camera,
// and an HDV take of silence (its peak strip draws flat).
INSTANTIATE_TEST_SUITE_P(Cameras, PlaybackWalk, ::testing::Values("dv", "dv_qtavid", "hdv", "hdv_silent"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kelvra::ui
