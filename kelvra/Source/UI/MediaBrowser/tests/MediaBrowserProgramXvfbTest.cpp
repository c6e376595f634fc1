// The Media Browser in the real program, in an X server of its own with a
// window manager, driven from outside with xdotool (media_browser_walk.py):
// opened from the Window menu over a folder of clips made by ffmpeg, it
// leaves the row of panels below on screen, the UI thread settles, the tree
// and the list each show a selected row, and a right-click on the row
// brings up its menu. The screenshots and the program's output stay in the
// test's folder ("media-browser-walk").
#include <gtest/gtest.h>

#include <string>

#include "Source/UI/MediaBrowser/tests/MediaBrowserWalk.h"

namespace {

// Runs one of the walks below for at most `seconds`, at least `minimum` of
// its checks passing.
void RunWalk(const std::string& script, const std::string& folder, int minimum, int seconds = 180) {
  kelvra::ui::mediabrowsertest::RunWalk(
      script, folder, minimum, seconds,
      {"xdotool", "xwininfo", "import", "ffmpeg", "sqlite3", "xmlstarlet", "/usr/bin/python3"});
}

TEST(MediaBrowserProgram, OpenedFromTheWindowMenuItBrowsesItsFolderAndLeavesTheOtherPanelsOnScreen) {
  RunWalk("media_browser_walk.py", "media-browser-walk", 9);
}

// A crew selects two files of the browsed folder and imports them as new
// items from the row menu: the Project panel lists them and the sqlite3
// shell finds both in the project file. The import button above the list
// brings up Auto-Match's warning; "Hide Media in Project" takes the two
// imported rows out of the list, and xmlstarlet finds the box kept in the
// preferences file; after a restart into the project the box is still
// checked and the rows still hidden (media_browser_import_walk.py, folder
// "media-browser-import-walk").
TEST(MediaBrowserProgram, TwoFilesImportedAsNewItemsLandInTheProjectAndHideWithTheProjectFilter) {
  RunWalk("media_browser_import_walk.py", "media-browser-import-walk", 19, 240);
}

// A crew walks down four camera cards in the browsed folder (P2, XDCAM EX,
// a Sony HDV recorder's folder, AVCHD) and imports each card's shots as new
// items: every card lists its shots as rows, a shot the camera split over
// several files as one, and the sqlite3 shell finds each shot in the
// project at the length ffprobe gives its media. A double click on each
// imported shot's row plays it: the monitor shows ffmpeg's frames of that
// shot, moving on with the clock from its first frames, with its sound on the meters and drawn across the
// peak strip under the transport (media_browser_cards_walk.py, folder "media-browser-cards-walk").
TEST(MediaBrowserProgram, ShotsOfFourCameraCardsImportedAsNewItemsLandInTheProjectAndPlay) {
  RunWalk("media_browser_cards_walk.py", "media-browser-cards-walk", 60, 540);
}

// What a crew does with the browser beside the camera: the "View as:" popup
// opens its menu, a take written into the shown folder appears, the folder
// tree takes the arrow keys, a double-clicked take plays in the Field
// Monitor (its picture one of the take's frames as ffmpeg decodes them, and
// another take's once that one is double-clicked), a take dragged onto the
// Project panel lands in the project file (sqlite3), and the folder last
// chosen is the one the preferences file keeps (media_browser_crew_walk.py,
// folder "media-browser-crew-walk").
TEST(MediaBrowserProgram, ACrewBrowsesPreviewsAndDragsTakesIntoTheProject) {
  RunWalk("media_browser_crew_walk.py", "media-browser-crew-walk", 15);
}

}  // namespace
