#!/usr/bin/env python3
"""The Media Browser in the real program, driven from outside in the X server
this runs in (DISPLAY, with a window manager): start the program on fresh
preferences whose saved Media Browser folder holds clips made by ffmpeg, make
a new project from the welcome screen, open Window > Media Browser and judge
from outside: the row of panels below is still on screen, the UI thread
settles, the browser shows its folder with a selected row in the tree and in
the list, the list's row menu comes up on a right-click, and the program
quits through its close button.

usage: media_browser_walk.py PROGRAM SOURCE_DIR WORK_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots ("before.png", "browser.png", "row-menu.png") and the program's output in
WORK_DIR."""

import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers

# The toolkit's selection colour (a selected row), and how near a pixel must be.
SELECTION = (85, 119, 170)


def ui_thread_cpu(pid, seconds):
    """The share of one core the program's UI thread (its first) used."""
    def ticks():
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    start = ticks()
    time.sleep(seconds)
    return 100.0 * (ticks() - start) / os.sysconf("SC_CLK_TCK") / seconds


def make_media(folder):
    """Two short clips, a note and a folder of a scene, made by ffmpeg."""
    os.makedirs(os.path.join(folder, "Scene2"), exist_ok=True)
    for name, args in (("clip1.mov", ["-c:v", "mjpeg"]), ("take2.avi", ["-target", "pal-dv"])):
        subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=720x576:rate=25", "-t", "1", *args, os.path.join(folder, name)])
    with open(os.path.join(folder, "notes.txt"), "w") as out:
        out.write("not media\n")


def selected_pixels(shot, box):
    x0, y0, x1, y1 = box
    part = shot[y0:y1, x0:x1]
    return int((np.abs(part - np.array(SELECTION)).max(axis=2) <= 12).sum())


def start_program(program, source, work, media, make, fresh=True, more_env=None):
    """Starts the program on fresh preferences of the raw camera whose saved
    Media Browser folder is `media` (filled by `make`); the process, the
    documents folder and the program's output file. With `fresh` false it
    starts again on what the last run left (a restart). `more_env` adds to
    or replaces the program's environment (another sound driver)."""
    prefs, docs = os.path.join(work, "prefs"), os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = walk.make_material("raw", work, work)
    if fresh:
        make(media)
        walk.make_preferences(source, prefs, "raw")
        props = os.path.join(prefs, "AppPropsKelv.xml")
        with open(props) as f:
            text = f.read()
        with open(props, "w") as f:
            f.write(text.replace("</PROPERTYSET></ENTRY></PROPERTY>",
                                 '  <PROPERTY NAME="MediaBrowserSavedDirectory"><ENTRY><STRING>%s</STRING>'
                                 '</ENTRY></PROPERTY>\n    </PROPERTYSET></ENTRY></PROPERTY>' % media, 1))
    env = dict(os.environ, KELVRA_PREFS_DIR=prefs, KELVRA_DOCS_DIR=docs,
               KELVRA_CACHE_DIR=os.path.join(work, "cache"), KELVRA_RUNTIME_DIR=os.path.join(work, "runtime"),
               KELVRA_PLUGINS_DIR=os.path.join(os.path.dirname(program), "plugins"),
               KELVRA_CAPTURE_SETTINGS=settings, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy",
               QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0")
    env.update(more_env or {})
    log = open(os.path.join(work, "program.out"), "w")
    return subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT), docs, log


def open_browser(checks, work, docs, wait=3.0, values=None):
    """A new project from the welcome screen, then Window > Media Browser:
    the main window, the project file and the window's place and size, or
    None where a step failed (reported). `values`, a list, receives the
    reader of the program's debug values when the program serves them."""
    opened = walk.open_new_project(checks, work, docs, [] if values is None else values)
    if opened is None:
        return None
    main_window, project = opened[0], opened[1]
    key = walk.keys_to(main_window)
    time.sleep(1.5)
    place = walk.geometry(main_window)
    key("alt+w", "b")
    time.sleep(wait)
    return main_window, project, place


def stop_program(proc, log):
    """Ends the program if it still runs, and closes its output file."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()
    log.close()


def main():
    program, source, work = sys.argv[1:4]
    checks = walk.Checks()
    proc, docs, log = start_program(program, source, work, os.path.join(work, "media", "Day1"), make_media)
    try:
        opened = walk.open_new_project(checks, work, docs, [])
        if opened is None:
            return 0
        main_window = opened[0]
        key = walk.keys_to(main_window)
        time.sleep(1.5)
        x, y, w, h = walk.geometry(main_window)
        before = walk.screenshot(os.path.join(work, "before.png"))
        key("alt+w", "b")
        time.sleep(2.5)
        cpu = ui_thread_cpu(proc.pid, 2.0)
        checks.report("settles", cpu < 50, "UI thread at %.0f %% of a core after the panel opened" % cpu)
        after = walk.screenshot(os.path.join(work, "browser.png"))
        # The Production workspace's bottom row (Project and Metadata) keeps
        # its place and looks as it did. It is mostly flat grey, so grey laid
        # over it shows only where its tabs and texts were: the bar is low.
        row = (slice(y + int(h * 0.70), y + int(h * 0.95)), slice(x + 4, x + w - 4))
        changed = float((np.abs(before[row] - after[row]).max(axis=2) > 24).mean())
        checks.report("bottom-row", changed < 0.002, "share of the bottom row changed: %.3f" % changed)
        # The browser opens in the top left frame: the tree selects the saved
        # folder and the list its first row.
        tree = selected_pixels(after, (x, y, x + int(w * 0.25), y + int(h * 0.62)))
        listed = selected_pixels(after, (x + int(w * 0.25), y, x + int(w * 0.50), y + int(h * 0.62)))
        checks.report("browsing", tree > 500 and listed > 500,
                      "selected pixels: %d in the tree, %d in the list" % (tree, listed))
        # The row menu, on the list's selected row: a menu comes up beside
        # the pointer, and Escape takes it away.
        box = (x + int(w * 0.25), y, x + int(w * 0.50), y + int(h * 0.62))
        ys, xs = np.nonzero((np.abs(after[box[1]:box[3], box[0]:box[2]] - np.array(SELECTION)).max(axis=2) <= 12))
        if len(xs):
            px, py = box[0] + int(xs.mean()), box[1] + int(ys.mean())
            walk.xdotool("mousemove", "--sync", str(px), str(py))
            walk.xdotool("click", "3")
            time.sleep(1.0)
            menu = walk.screenshot(os.path.join(work, "row-menu.png"))
            near = (slice(py, min(py + 80, menu.shape[0])), slice(px, min(px + 260, menu.shape[1])))
            opened = float((np.abs(menu[near] - after[near]).max(axis=2) > 24).mean())
            walk.xdotool("key", "Escape")
            time.sleep(0.5)
            checks.report("row-menu", opened > 0.2, "share changed beside the pointer: %.2f" % opened)
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    finally:
        stop_program(proc, log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
