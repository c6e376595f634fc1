// A crew imports two files from the Media Browser as new items in the real
// program, in an X server of its own with a window manager, driven from
// outside with xdotool (media_browser_import_walk.py); the sqlite3 shell
// finds both in the project file. The screenshots and the program's output
// stay in the test's folder ("media-browser-import-walk").
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;

TEST(MediaBrowserProgram, TwoFilesImportedAsNewItemsLandInTheProject) {
  for (const char* tool : {"xdotool", "xwininfo", "import", "ffmpeg", "sqlite3", "/usr/bin/python3"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  const std::string dir = kelvra::testkit::SharedTempDir() + "/media-browser-import-walk";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  int status = -1;
  const std::string output = kelvra::testkit::RunTool(
      kelvra::testkit::InOwnXServer() + "timeout 180 /usr/bin/python3 " +
          Quote(source + "/kelvra/Source/UI/MediaBrowser/tests/media_browser_import_walk.py") + " " +
          Quote(KELVRA_PROGRAM) + " " + Quote(source) + " " + Quote(dir) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  int checks = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    EXPECT_EQ(line.find(" FAIL"), std::string::npos) << line;
  }
  EXPECT_GE(checks, 8) << output;
  if (HasFailure())
    std::printf("%s\nscreenshots and the program's output: %s\n", output.c_str(), dir.c_str());
}

}  // namespace
