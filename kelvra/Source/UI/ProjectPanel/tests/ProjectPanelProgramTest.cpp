// The Project panel in the real program, in an X server of its own, driven
// from outside (project_panel_walk.py): placeholders made from the keyboard
// and a recorded take end up in the project file, judged by sqlite3.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;

TEST(ProjectPanelProgram, PlaceholdersAndARecordedTakeGoIntoTheProject) {
  const std::string source = KELVRA_SOURCE_FALLBACK;
  const std::string dir = testkit::TempPath("project-panel-walk");
  int status = -1;
  const std::string output =
      testkit::RunTool(testkit::InOwnXServer() + "timeout 200 /usr/bin/python3 " +
                           Quote(source + "/kelvra/Source/UI/ProjectPanel/tests/project_panel_walk.py") +
                           " " + Quote(KELVRA_PROGRAM) + " " + Quote(source) + " " + Quote(dir) + " " +
                           Quote(testkit::SharedTempDir() + "/crew-walk-tapes") + " 2>&1",
                       &status);
  int checks = 0;
  int failed = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    if (line.find(" FAIL ") == std::string::npos) continue;
    ++failed;
    ADD_FAILURE() << line << "\n" << output;
  }
  EXPECT_GT(checks, 0) << output;
  // The walk answers 1 when any check failed.
  EXPECT_EQ(status, failed > 0 ? 1 : 0) << output;
}

}  // namespace
}  // namespace kelvra::ui
