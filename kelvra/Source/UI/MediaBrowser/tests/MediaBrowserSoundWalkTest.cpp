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

#include <string>

#include "Source/UI/MediaBrowser/tests/MediaBrowserWalk.h"

namespace {

class ImportedClipSoundWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportedClipSoundWalk, ItsPicturesAndSoundPlayAsFfmpegDecodesThem) {
  const std::string kind = GetParam();
  kelvra::ui::mediabrowsertest::RunWalk(
      "media_browser_sound_walk.py", "media-browser-sound-walk-" + kind, 18, 240,
      {"xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "sqlite3", "/usr/bin/python3"}, kind,
      "screenshots, the sound played and the program's output");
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
