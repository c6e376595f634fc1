#!/usr/bin/env python3
"""A crew imports from the Media Browser in the real program, driven from
outside in the X server this runs in (DISPLAY, with a window manager): start
the program on fresh preferences whose saved Media Browser folder holds two
clips made by ffmpeg, make a new project from the welcome screen, open
Window > Media Browser, select both rows of its list (a click, then a
shift-click), choose "Import as new items" from the row menu, and judge from
outside: the Project panel's rows change, and after the program quits the
sqlite3 shell finds both clips in the project file, the movie with the length
its importer read. The import button above the list brings up Auto-Match's
warning (the project has no timestamped placeholder). Then "Hide Media in
Project" beside it: a click
takes the two imported rows out of the list and leaves the third clip;
xmlstarlet finds the box's state in the preferences file after the program
quits, and after a restart into the same project the box is still checked
and the two clips still hidden. The import gave each imported file the
document id its XMP lacked, written into the file in place: exiftool reads
it, ffprobe still reads the file's streams, and the clip that was only
browsed is left without one. Before the filter, the crew selects the
imported movie's row in the Project panel and types a scene into the
Metadata panel's Dynamic Media section: exiftool reads it in the movie,
written there through its importer.

usage: media_browser_import_walk.py PROGRAM SOURCE_DIR WORK_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots ("browser.png", "selected.png", "row-menu.png", "imported.png",
"auto-match-warning.png", "filtered.png", "restarted.png") and the program's output in WORK_DIR
("program.out", the first run's "program-1.out")."""

import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program

SCENE = "14C"
# Where the Project panel's first row and the Metadata panel's rows are, as
# parts of the main window (x, y), in the layout the walk's workspace has
# (the Metadata panel at the bottom right, beside the Project panel).
PROJECT_FIRST_ROW = (0.12, 0.747)
DM_HEADER = (0.664, 0.811)
QUICK_FIND = (0.80, 0.677)
SCENE_VALUE = (0.857, 0.758)

# The toolkit's selection colour (a selected row), and how near a pixel must be.
SELECTION = (85, 119, 170)
FOCUSED = (77, 140, 236)


def make_media(folder):
    os.makedirs(folder, exist_ok=True)
    # The third clip sorts last and is not imported. The AVI is DV with PCM
    # sound, as a camera writes it: after -target pal-dv, -f avi alone would
    # take the AVI muxer's own codecs (MPEG-4, no sound from one input).
    tone = ["-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"]
    for name, inputs, args in (("clip1.mov", [], ["-pix_fmt", "yuv420p", "-c:v", "dvvideo", "-f", "mov"]),
                               ("take2.avi", tone, ["-target", "pal-dv", "-c:v", "dvvideo", "-c:a", "pcm_s16le",
                                                    "-ac", "2", "-f", "avi"]),
                               ("zoom3.mov", [], ["-pix_fmt", "yuv420p", "-c:v", "dvvideo", "-f", "mov"])):
        out = os.path.join(folder, name)
        subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=720x576:rate=25", *inputs, "-t", "1", *args, out])
        if name.endswith(".avi"):
            streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                                      "-of", "csv=p=0", out], capture_output=True, text=True).stdout.split()
            if streams != ["dvvideo", "pcm_s16le"]:
                raise RuntimeError("%s is not DV with PCM sound: %r" % (name, streams))


def selection(shot, box):
    """The selected pixels' rows and columns (window coordinates) inside box,
    in the colour of a selection with or without the keyboard focus."""
    x0, y0, x1, y1 = box
    part = shot[y0:y1, x0:x1]
    ys, xs = np.nonzero(np.minimum(np.abs(part - np.array(SELECTION)).max(axis=2),
                                   np.abs(part - np.array(FOCUSED)).max(axis=2)) <= 12)
    return ys + y0, xs + x0


def preference(prefs, name):
    """A value of the preferences file's Application set, as xmlstarlet reads it."""
    return walk.run(["xmlstarlet", "sel", "-t", "-v",
                     "//PROPERTY[@NAME='Application']//PROPERTY[@NAME='%s']/ENTRY" % name,
                     os.path.join(prefs, "AppPropsKelv.xml")]).stdout.strip()


def set_preference(prefs, name, value):
    """Sets (or adds) a 32-bit value of the Application set."""
    path = os.path.join(prefs, "AppPropsKelv.xml")
    where = "//PROPERTY[@NAME='Application']/ENTRY/PROPERTYSET"
    if preference(prefs, name):
        walk.run(["xmlstarlet", "ed", "-L", "-u", "%s/PROPERTY[@NAME='%s']/ENTRY/UINT32" % (where, name),
                  "-v", str(value), path])
    else:
        walk.run(["xmlstarlet", "ed", "-L", "-s", where, "-t", "elem", "-n", "PROPERTY", "-i",
                  "%s/PROPERTY[last()]" % where, "-t", "attr", "-n", "NAME", "-v", name, "-s",
                  "%s/PROPERTY[last()]" % where, "-t", "elem", "-n", "ENTRY", "-s",
                  "%s/PROPERTY[last()]/ENTRY" % where, "-t", "elem", "-n", "UINT32", "-v", str(value), path])


class ListPlace:
    """Where the list's rows, its import button and its "Hide Media in
    Project" box are on screen, from its first row selected alone: the
    button's and the box's middles lie 33 pixels above that row's top (the
    header's 20 and 13 from their middles down to the header), 23 and 50
    right of the list's left edge."""

    def __init__(self, ys, xs):
        self.top, self.bottom = int(ys.min()), int(ys.max())
        self.left = int(xs.min())
        self.right = int(xs.max())
        self.row = self.bottom - self.top + 1

    def button_point(self):
        return self.left + 23, self.top - 33

    def box_point(self):
        return self.left + 50, self.top - 33

    def box_area(self, shot):
        """Inside the box's frame, where its check mark is drawn."""
        return shot[self.top - 37:self.top - 29, self.left + 46:self.left + 54]

    def band(self, shot, n):
        """Row n (0 the first) of the list, inside its edges."""
        return shot[self.top + n * self.row + 2:self.top + (n + 1) * self.row - 2, self.left + 4:self.right - 4]


def marks(band):
    """How many pixels of a band stand out from its commonest colour: text,
    a thumbnail or a selection; a band with no row has none."""
    flat = band.reshape(-1, 3)
    if not len(flat):
        return 0
    colours, counts = np.unique(flat, axis=0, return_counts=True)
    ground = colours[counts.argmax()]
    return int((np.abs(flat - ground).max(axis=1) > 40).sum())


def poll(seconds, shot_path, judge):
    """Screenshots every half second until `judge` of one holds, for at most
    `seconds`: the last screenshot and whether it held."""
    end = time.monotonic() + seconds
    while True:
        shot = walk.screenshot(shot_path)
        if judge(shot) or time.monotonic() > end:
            return shot, judge(shot)
        time.sleep(0.5)


def hidden_rows(place):
    """The two imported rows are gone: the first row (the third clip, now
    selected) shows, the two below it are empty."""
    return lambda shot: (marks(place.band(shot, 0)) > 50 and marks(place.band(shot, 1)) < 10
                         and marks(place.band(shot, 2)) < 10)


def click(window, at):
    x, y, w, h = walk.geometry(window)
    walk.xdotool("mousemove", "--sync", str(x + int(w * at[0])), str(y + int(h * at[1])))
    time.sleep(0.3)
    walk.xdotool("click", "1")
    time.sleep(0.5)


def type_scene(work, main_window):
    """The imported movie's row (the first, sorted by name) selected in the
    Project panel, and the scene typed into its Dynamic Media section."""
    walk.xdotool("windowactivate", "--sync", main_window)
    click(main_window, PROJECT_FIRST_ROW)
    time.sleep(1.0)
    click(main_window, DM_HEADER)
    click(main_window, QUICK_FIND)
    walk.xdotool("type", "--delay", "50", "sce")
    time.sleep(1.0)
    click(main_window, SCENE_VALUE)
    walk.xdotool("type", "--delay", "50", SCENE)
    walk.xdotool("key", "Return")
    time.sleep(1.5)
    walk.screenshot(os.path.join(work, "scene-typed.png"))


def filter_walk(checks, program, source, work, media, proc, log, main_window, place, imported):
    """Checks the box over the imported clips, quits, and starts again into
    the same project: the process and its output file of the run that is
    left running (the caller stops it)."""
    prefs = os.path.join(work, "prefs")
    unchecked = place.box_area(imported)
    listed = [marks(place.band(imported, n)) for n in range(3)]
    checks.report("three-rows", min(listed) > 50, "marks in the list's first three rows: %s" % listed)
    # The import button beside the box imports the selection by Auto-Match:
    # this project has no timestamped placeholder, so its warning comes up.
    walk.xdotool("windowactivate", "--sync", main_window)
    x, y = place.button_point()
    walk.xdotool("mousemove", "--sync", str(x), str(y))
    walk.xdotool("click", "1")
    warning = walk.find_window("^Auto-Match Warning$", timeout=20)
    checks.report("import-button", warning is not None, "the Auto-Match warning after the import button")
    if warning is not None:
        walk.screenshot(os.path.join(work, "auto-match-warning.png"))
        walk.xdotool("windowactivate", "--sync", warning)
        walk.xdotool("key", "Return")
        end = time.monotonic() + 20
        while walk.visible("^Auto-Match Warning$") and time.monotonic() < end:
            time.sleep(0.2)
    walk.xdotool("windowactivate", "--sync", main_window)
    x, y = place.box_point()
    walk.xdotool("mousemove", "--sync", str(x), str(y))
    walk.xdotool("click", "1")
    filtered, ok = poll(20, os.path.join(work, "filtered.png"), hidden_rows(place))
    checks.report("filter-hides", ok, "marks in the first three rows: %s" %
                  [marks(place.band(filtered, n)) for n in range(3)])
    checked = place.box_area(filtered)
    looks = float(np.abs(checked - unchecked).max(axis=2).mean())
    checks.report("box-checked", looks > 8, "the box's look changed by %.1f" % looks)
    time.sleep(1.0)
    walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    stop_program(proc, log)
    saved = preference(prefs, "MediaBrowserProjectFilter")
    checks.report("filter-saved", saved == "1", "MediaBrowserProjectFilter %r" % saved)

    # Again, straight into the last project.
    set_preference(prefs, "AutoLoadLastProject", 1)
    os.replace(os.path.join(work, "program.out"), os.path.join(work, "program-1.out"))
    proc, docs, log = start_program(program, source, work, media, make_media, fresh=False)
    main_window = walk.find_window("^Vostrel Kelvra - ", timeout=40)
    checks.report("restarted", main_window is not None, "the main window, with the project")
    if main_window is None:
        return proc, log
    # The workspace brings the browser back; where it does not, the
    # Window menu opens it.
    shot, shown = poll(8, os.path.join(work, "restarted.png"), lambda s: marks(place.band(s, 0)) > 50)
    if not shown:
        walk.keys_to(main_window)("alt+w", "b")
    restarted, ok = poll(20, os.path.join(work, "restarted.png"), hidden_rows(place))
    checks.report("restart-hides", ok, "marks in the first three rows: %s" %
                  [marks(place.band(restarted, n)) for n in range(3)])
    box = place.box_area(restarted)
    near = float(np.abs(box - checked).max(axis=2).mean())
    far = float(np.abs(box - unchecked).max(axis=2).mean())
    checks.report("restart-box-checked", near < far, "the box against its checked look %.1f, unchecked %.1f"
                  % (near, far))
    walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    saved = preference(prefs, "MediaBrowserProjectFilter")
    checks.report("filter-kept", saved == "1", "MediaBrowserProjectFilter %r after the restart" % saved)
    return proc, log


def main():
    program, source, work = sys.argv[1:4]
    checks = walk.Checks()
    media = os.path.join(work, "media", "Card1")
    proc, docs, log = start_program(program, source, work, media, make_media)
    project = None
    try:
        opened = open_browser(checks, work, docs)
        if opened is None:
            return 0
        main_window, project, (x, y, w, h) = opened
        browser = walk.screenshot(os.path.join(work, "browser.png"))
        # The list, right of the tree in the top left frame: its first row is
        # selected; the second lies one row height below.
        box = (x + int(w * 0.25), y + int(h * 0.085), x + int(w * 0.50), y + int(h * 0.62))
        ys, xs = selection(browser, box)
        checks.report("first-row", len(ys) > 300, "selected pixels in the list: %d" % len(ys))
        if len(ys) <= 300:
            return 0
        top, bottom = int(ys.min()), int(ys.max())
        cx = int(np.median(xs))
        walk.xdotool("mousemove", "--sync", str(cx), str((top + bottom) // 2))
        walk.xdotool("click", "1")
        time.sleep(0.4)
        walk.xdotool("mousemove", "--sync", str(cx), str(bottom + (bottom - top) // 2 + 2))
        walk.xdotool("keydown", "shift")
        walk.xdotool("click", "1")
        walk.xdotool("keyup", "shift")
        time.sleep(0.8)
        both = walk.screenshot(os.path.join(work, "selected.png"))
        ys2, _ = selection(both, box)
        checks.report("two-rows", len(ys2) > 1.6 * len(ys), "selected pixels: %d, then %d" % (len(ys), len(ys2)))
        # The row menu on the selection: its second entry imports as new
        # items.
        px, py = cx, bottom + (bottom - top) // 2 + 2
        walk.xdotool("click", "3")
        time.sleep(1.0)
        menu = walk.screenshot(os.path.join(work, "row-menu.png"))
        # The menu opens at the pointer, its entries one below the other:
        # the second entry's middle is about one and a half entries down.
        rows = np.nonzero((np.abs(menu[py:py + 120, px + 30] - both[py:py + 120, px + 30]).max(axis=1) > 24))[0]
        entry = (int(rows.max()) - int(rows.min())) // 2 if len(rows) else 22
        walk.xdotool("mousemove", "--sync", str(px + 40), str(py + int(rows.min() if len(rows) else 0) + entry * 3 // 2))
        time.sleep(0.3)
        walk.xdotool("click", "1")
        time.sleep(3.0)
        imported = walk.screenshot(os.path.join(work, "imported.png"))
        # The Project panel (the bottom row) now lists rows.
        row = (slice(y + int(h * 0.70), y + int(h * 0.95)), slice(x + 4, x + w - 4))
        changed = float((np.abs(both[row] - imported[row]).max(axis=2) > 24).mean())
        checks.report("project-panel", changed > 0.002, "share of the Project panel changed: %.3f" % changed)
        time.sleep(2.0)
        type_scene(work, main_window)
        proc, log = filter_walk(checks, program, source, work, media, proc, log, main_window, ListPlace(ys, xs),
                                imported)
    finally:
        stop_program(proc, log)
    if project:
        rows = subprocess.run(["sqlite3", project, "SELECT filename, status, filepath, duration FROM m_clips ORDER BY filename;"],
                              capture_output=True, text=True).stdout.strip()
        # Both clips are the project's; the movie's length is its file's, one
        # second, as the QuickTime importer reads it (the AVI importer gives
        # no length yet).
        second = 254016000000
        lines = rows.splitlines()
        checks.report("stored", len(lines) == 2 and lines[0] == "clip1.mov|4|%s|%d" % (media, second)
                      and lines[1].startswith("take2.avi|4|%s|" % media), repr(rows))
    for name, streams, imported in (("clip1.mov", ["dvvideo"], True),
                                    ("take2.avi", ["dvvideo", "pcm_s16le"], True),
                                    ("zoom3.mov", ["dvvideo"], False)):
        path = os.path.join(media, name)
        document = walk.run(["exiftool", "-s3", "-XMP-xmpMM:DocumentID", path]).stdout.strip()
        probed = walk.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                           path]).stdout.split()
        checks.report("document-id-" + name, document.startswith("xmp.did:") == imported and probed == streams,
                      "DocumentID %r, streams %r" % (document, probed))
    scene = walk.run(["exiftool", "-s3", "-XMP-xmpDM:Scene", os.path.join(media, "clip1.mov")]).stdout.strip()
    checks.report("scene-in-movie", scene == SCENE, "exiftool reads %r in clip1.mov" % scene)
    return 0


if __name__ == "__main__":
    sys.exit(main())
