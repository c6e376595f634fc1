// Typing after menu commands given by keyboard, in the real program: in an X
// server of its own, driven from outside (menu_keys_walk.py), Window >
// Metadata by Alt+W then M, then Window > Workspace > New Workspace by Alt+W,
// W, N with "nn scene" typed as its name. The workspace's file must carry the
// whole name, and no key may be left held down in the X server by the walk's
// driving of the welcome screen (a held "n" swallowed the next "n" typed).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Source/UI/tests/WalkTestSupport.h"
#include "testing/TempFiles.h"

namespace kelvra::ui {
namespace {

TEST(MenuKeysWalk, EveryLetterTypedAfterMenuCommandsByKeyboardReachesTheField) {
  const std::string source = KELVRA_SOURCE_FALLBACK;
  // Kept after the run, for its screenshot.
  const std::string dir = testkit::SharedTempDir() + "/menu-keys-walk";
  std::filesystem::remove_all(dir);
  int status = -1;
  const std::string output = walktest::RunWalk(source, KELVRA_PROGRAM,
                                               "kelvra/Source/UI/tests/menu_keys_walk.py", dir, 150, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("CHECK name-typed-whole PASS"), std::string::npos) << output;
  EXPECT_EQ(output.find(" FAIL "), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvra::ui
