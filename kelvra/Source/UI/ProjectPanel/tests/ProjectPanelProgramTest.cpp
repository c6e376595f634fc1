// The Project panel in the real program, in an X server of its own, driven
// from outside (project_panel_walk.py): placeholders made from the keyboard
// and a recorded take end up in the project file, judged by sqlite3.
#include <gtest/gtest.h>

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
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find(" FAIL "), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvra::ui
