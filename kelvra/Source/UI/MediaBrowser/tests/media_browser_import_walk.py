#!/usr/bin/env python3
"""A crew imports from the Media Browser in the real program, driven from
outside in the X server this runs in (DISPLAY, with a window manager): start
the program on fresh preferences whose saved Media Browser folder holds two
clips made by ffmpeg, make a new project from the welcome screen, open
Window > Media Browser, select both rows of its list (a click, then a
shift-click), choose "Import as new items" from the row menu, and judge from
outside: the Project panel's rows change, and after the program quits the
sqlite3 shell finds both clips in the project file, the movie with the length
its importer read.

usage: media_browser_import_walk.py PROGRAM SOURCE_DIR WORK_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots ("browser.png", "selected.png", "row-menu.png", "imported.png")
and the program's output in WORK_DIR."""

import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program

# The toolkit's selection colour (a selected row), and how near a pixel must be.
SELECTION = (85, 119, 170)
FOCUSED = (77, 140, 236)


def make_media(folder):
    os.makedirs(folder, exist_ok=True)
    for name, args in (("clip1.mov", ["-pix_fmt", "yuv420p", "-c:v", "dvvideo", "-f", "mov"]),
                       ("take2.avi", ["-target", "pal-dv", "-f", "avi"])):
        subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=720x576:rate=25", "-t", "1", *args, os.path.join(folder, name)])


def selection(shot, box):
    """The selected pixels' rows and columns (window coordinates) inside box,
    in the colour of a selection with or without the keyboard focus."""
    x0, y0, x1, y1 = box
    part = shot[y0:y1, x0:x1]
    ys, xs = np.nonzero(np.minimum(np.abs(part - np.array(SELECTION)).max(axis=2),
                                   np.abs(part - np.array(FOCUSED)).max(axis=2)) <= 12)
    return ys + y0, xs + x0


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
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
