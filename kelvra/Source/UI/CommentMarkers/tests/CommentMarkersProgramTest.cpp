// The preset comments in the real program, in an X server of its own,
// driven from outside (comment_markers_walk.py): a recorded take gets preset
// 3 with Ctrl+3, and the project file holds the marker, judged by sqlite3.
#include <gtest/gtest.h>

#include <string>

#include "Source/UI/tests/WalkTestSupport.h"
#include "testing/TempFiles.h"

namespace kelvra::ui {
namespace {

TEST(CommentMarkersProgram, ACrewNotesATakeWithAPresetKey) {
  const std::string source = KELVRA_SOURCE_FALLBACK;
  const std::string dir = testkit::TempPath("comment-markers-walk");
  int status = -1;
  const std::string output =
      walktest::RunWalk(source, KELVRA_PROGRAM,
                        "kelvra/Source/UI/CommentMarkers/tests/comment_markers_walk.py", dir, 200, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find(" FAIL "), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvra::ui
