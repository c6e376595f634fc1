// The Metadata panel and the custom schemas in the real program, in an X
// server of its own, driven from outside (metadata_walk.py): a value typed
// into a recorded take's Metadata panel reaches the take's file (exiftool),
// an imported schema is listed after a restart and exported again
// (xmllint).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Source/UI/tests/WalkTestSupport.h"
#include "testing/TempFiles.h"

namespace kelvra::ui {
namespace {

TEST(MetadataProgram, ACrewTypesATakesSceneAndCarriesItsOwnSchemaAcrossARestart) {
  const std::string source = KELVRA_SOURCE_FALLBACK;
  // Kept after the run, for its screenshots.
  const std::string dir = testkit::SharedTempDir() + "/metadata-walk";
  std::filesystem::remove_all(dir);
  int status = -1;
  const std::string output = walktest::RunWalk(
      source, KELVRA_PROGRAM, "kelvra/Source/UI/MetadataPanel/tests/metadata_walk.py", dir, 280, &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find(" FAIL "), std::string::npos) << output;
}

}  // namespace
}  // namespace kelvra::ui
