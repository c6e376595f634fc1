// A clip from elsewhere, its sound compressed, imported from the Media
// Browser and played in the real program, in an X server of its own with a
// window manager, driven from outside with xdotool
// (media_browser_sound_walk.py): its row in the Project panel, the monitor
// showing ffmpeg's frames of it, and the sound the program plays (SDL's
// disk driver writes it to a file) equal to ffmpeg's float decode; a take
// without XMP keeps the recording date its DV packs hold, also when it was
// previewed from the browser before its import. The
// screenshots, the sound played and the program's output stay in
// "media-browser-sound-walk-<kind>".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;

class ImportedClipSoundWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportedClipSoundWalk, ItsPicturesAndSoundPlayAsFfmpegDecodesThem) {
  for (const char* tool :
       {"xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "sqlite3", "/usr/bin/python3"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  const std::string kind = GetParam();
  const std::string dir = kelvra::testkit::SharedTempDir() + "/media-browser-sound-walk-" + kind;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  int status = -1;
  const std::string output = kelvra::testkit::RunTool(
      kelvra::testkit::InOwnXServer() + "timeout 240 /usr/bin/python3 " +
          Quote(source + "/kelvra/Source/UI/MediaBrowser/tests/media_browser_sound_walk.py") + " " +
          Quote(KELVRA_PROGRAM) + " " + Quote(source) + " " + Quote(dir) + " " + Quote(kind) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  int checks = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    EXPECT_EQ(line.find(" FAIL"), std::string::npos) << line;
  }
  EXPECT_GE(checks, 18) << output;
  if (HasFailure())
    std::printf("%s\nscreenshots, the sound played and the program's output: %s\n", output.c_str(),
                dir.c_str());
}

// DV with IMA ADPCM in AVI (the AVI importer's compressed-sound decoders,
// conformed by the host), H.264 with AAC in QuickTime (the QuickTime
// importer's server), a DV camera's take in AVI without XMP, whose
// recording date the clip takes from its frames' packs, and that take
// previewed from the browser before it is imported.
INSTANTIATE_TEST_SUITE_P(Importers, ImportedClipSoundWalk,
                         ::testing::Values("avi_adpcm", "mov_aac", "avi_dv_date", "avi_dv_previewed"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
