#!/usr/bin/env python3
"""What a crew does with the Media Browser beside the camera, in the real
program, driven from outside in the X server this runs in (DISPLAY, with a
window manager): start the program on fresh preferences whose saved Media
Browser folder holds a take made by ffmpeg, make a new project, open Window >
Media Browser, and judge from outside:
- the "View as:" popup opens its menu of viewers;
- a take the camera writes into the shown folder appears in the list;
- the folder tree takes the arrow keys: Up selects the parent folder and the
  list follows, Down comes back;
- a double click on a take plays it in the Field Monitor: its picture is
  one of the take's frames as ffmpeg decodes them (PSNR, mean colour), and a
  double click on another take changes it to that take's;
- the folder last chosen in the tree is the one the preferences file keeps
  (xmlstarlet) after the program quits;
- a take dragged from the list onto the Project panel comes into the
  project, and after the program quits the sqlite3 shell finds it there (and
  not the take only played).

usage: media_browser_crew_walk.py PROGRAM SOURCE_DIR WORK_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots and the program's output in WORK_DIR."""

import json
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
from media_browser_cards_walk import ASPECTS, decode, monitor_picture, scaled_frames, selected_box, text_rows  # noqa: E402,E501
from media_browser_import_walk import preference  # noqa: E402  a value of the preferences file
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program


def take(path, source, seconds):
    """A DV take in AVI, written beside its place and moved in whole, as a
    camera's file would appear."""
    partial = os.path.join(os.path.dirname(os.path.dirname(path)), os.path.basename(path))
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           source + "=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t",
                           str(seconds), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2",
                           "-f", "avi", partial])
    os.replace(partial, path)


def make_media(folder):
    os.makedirs(os.path.join(folder, "Scene2"), exist_ok=True)
    take(os.path.join(folder, "A001.avi"), "mandelbrot", 8)
    take(os.path.join(folder, "A002.avi"), "testsrc", 1)


# The first tab of the window's top left frame, as parts of the window.
TAB = (0.06, 0.035)


def changed_share(a, b, box):
    x0, y0, x1, y1 = box
    return float((np.abs(a[y0:y1, x0:x1] - b[y0:y1, x0:x1]).max(axis=2) > 24).mean())


def listed_until(work, name, rows_box, count, seconds=10.0):
    """Screenshots until the list shows `count` rows of text, for at most
    `seconds`: the last screenshot and whether it did."""
    deadline = time.monotonic() + seconds
    while True:
        time.sleep(0.5)
        shot = walk.screenshot(os.path.join(work, name))
        if len(text_rows(shot, rows_box)) == count:
            return shot, True
        if time.monotonic() > deadline:
            return shot, False


def closest_take(picture, takes):
    """(take, frame, PSNR, mean colour difference) of the take frame the
    monitor's picture is closest to, tried at each aspect the monitor may
    show a take at (the rest of its box is black). The mean colour
    difference is the largest of the three channels' between the shown part
    and that frame, in levels."""
    h, w = picture.shape[:2]
    best = (-1, -1, 0.0, None)
    for aspect in ASPECTS:
        width, height = min(w, int(round(h * aspect))), min(h, int(round(w / aspect)))
        left, top = (w - width) // 2, (h - height) // 2
        part = picture[top:top + height, left:left + width]
        size = (max(width // 2, 1), max(height // 2, 1))
        shown = np.asarray(Image.fromarray(part.astype(np.uint8)).resize(size, Image.BILINEAR)).astype(np.float64)
        for k, take in enumerate(takes):
            errors = ((scaled_frames(k, take[3], size) - shown) ** 2).mean(axis=(1, 2, 3))
            i = int(np.argmin(errors))
            psnr = 99.0 if errors[i] == 0 else float(10 * np.log10(255.0 ** 2 / errors[i]))
            if psnr > best[2]:
                drift = float(np.abs(part.reshape(-1, 3).mean(axis=0) - take[3][i].reshape(-1, 3).mean(axis=0)).max())
                best = (k, i, psnr, drift)
    return best


def preview_shows(checks, work, place, takes, want, name):
    """Brings the Field Monitor in front (its tab) and screenshots it until
    its picture is one of take `want`'s frames, for at most 20 s: the take
    frame the picture is closest to must be one of that take's, at 24 dB or
    better, with a mean colour within 8 levels a channel of the frame's."""
    x, y, w, h = place
    walk.xdotool("mousemove", "--sync", str(x + int(w * TAB[0])), str(y + int(h * TAB[1])))
    walk.xdotool("click", "1")
    deadline = time.monotonic() + 20.0
    while True:
        time.sleep(0.5)
        picture = monitor_picture(walk.screenshot(os.path.join(work, name + ".png")), place)
        seen = closest_take(picture, takes) if picture is not None else (-1, -1, 0.0, None)
        ok = seen[0] == want and seen[2] >= 24.0 and seen[3] <= 8.0
        if ok or time.monotonic() > deadline:
            break
    checks.report(name, ok, "the monitor's picture is closest to %s frame %d at %.1f dB (want %s), its mean "
                  "colour %s levels from the frame's" % (takes[seen[0]][1] if seen[0] >= 0 else "no take", seen[1],
                                                         seen[2], takes[want][1],
                                                         None if seen[3] is None else "%.1f" % seen[3]))


def main():
    program, source, work = sys.argv[1:4]
    checks = walk.Checks()
    media = os.path.join(work, "media", "Day1")
    proc, docs, log = start_program(program, source, work, media, make_media)
    project = None
    try:
        opened = open_browser(checks, work, docs)
        if opened is None:
            return 0
        main_window, project, place = opened
        x, y, w, h = place
        tree_box = (x, y + int(h * 0.085), x + int(w * 0.25), y + int(h * 0.62))
        list_box = (x + int(w * 0.25), y + int(h * 0.05), x + int(w * 0.50), y + int(h * 0.62))
        shot = walk.screenshot(os.path.join(work, "browser.png"))
        folder_row = selected_box(shot, tree_box)
        first = selected_box(shot, list_box)
        # The list's rows, from its first (selected) one down.
        top = first[0] - 2 if first is not None else list_box[1]
        rows_box = (list_box[0] + 30, top, list_box[0] + int((list_box[2] - list_box[0]) * 0.6), list_box[3] - 10)
        rows = text_rows(shot, rows_box)
        checks.report("browsing", folder_row is not None and first is not None and len(rows) == 3,
                      "window at %s, tree row %s, list row %s, rows of text at %s" % (place, folder_row, first, rows))
        if folder_row is None or first is None or len(rows) != 3:
            return 0

        # The "View as:" popup sits in the bar above the list's header: a
        # click opens its menu beside it, Escape closes it.
        bar_y = list_box[1] + 4
        popup = None
        for py in range(list_box[1], list_box[1] + 45):
            line = shot[py, list_box[0]:list_box[2]]
            bright = np.nonzero(line.min(axis=1) > 150)[0]
            if len(bright) > 3:
                bar_y, popup = py, list_box[0] + int(bright.max()) - 4
                break
        if popup is not None:
            walk.xdotool("mousemove", "--sync", str(popup), str(bar_y + 2))
            walk.xdotool("click", "1")
            time.sleep(1.0)
            menu = walk.screenshot(os.path.join(work, "view-as.png"))
            near = (max(0, popup - 150), bar_y, popup + 150, min(bar_y + 150, shot.shape[0]))
            shown = changed_share(shot, menu, near)
            walk.xdotool("key", "Escape")
            time.sleep(0.5)
            checks.report("view-as-menu", shown > 0.15, "share changed under the popup at (%d, %d): %.2f"
                          % (popup, bar_y, shown))
        else:
            checks.report("view-as-menu", False, "no popup text above the list")

        # A take written into the shown folder appears in the list.
        take(os.path.join(media, "A003.avi"), "smptebars", 1)
        time.sleep(2.5)
        shot = walk.screenshot(os.path.join(work, "new-take.png"))
        rows = text_rows(shot, rows_box)
        checks.report("new-take-listed", len(rows) == 4, "rows of text at %s" % rows)

        # The tree takes the arrow keys: Up to the parent folder (one row
        # in its list), Down back to the takes.
        walk.xdotool("mousemove", "--sync", str(folder_row[2]), str((folder_row[0] + folder_row[1]) // 2))
        walk.xdotool("click", "1")
        time.sleep(1.0)
        walk.xdotool("key", "Up")
        up, _ = listed_until(work, "tree-up.png", rows_box, 1)
        above = selected_box(up, tree_box)
        up_rows = text_rows(up, rows_box)
        walk.xdotool("key", "Down")
        down, _ = listed_until(work, "tree-down.png", rows_box, 4)
        back = selected_box(down, tree_box)
        down_rows = text_rows(down, rows_box)
        # (Rows of other folders may come and go above meanwhile: the tree
        # follows the disk; and a row the tree scrolls into view as it is
        # selected keeps its place on screen.)
        checks.report("tree-arrow-keys", above is not None and back is not None and above[0] < folder_row[0]
                      and back[0] >= above[0] and len(up_rows) == 1 and len(down_rows) == 4,
                      "selected row at %s, after Up %s (%d rows listed), after Down %s (%d rows)"
                      % (folder_row[0], above and above[0], len(up_rows), back and back[0], len(down_rows)))

        # The second take dragged onto the Project panel.
        before = walk.screenshot(os.path.join(work, "before-drag.png"))
        rows = text_rows(before, rows_box)
        project_box = (x + 4, y + int(h * 0.70), x + w - 4, y + int(h * 0.95))
        sx, sy = first[2], rows[1]
        tx, ty = x + int(w * 0.30), y + int(h * 0.82)
        walk.xdotool("mousemove", "--sync", str(sx), str(sy))
        walk.xdotool("mousedown", "1")
        for i in range(1, 21):
            walk.xdotool("mousemove", "--sync", str(sx + (tx - sx) * i // 20), str(sy + (ty - sy) * i // 20))
            time.sleep(0.05)
        time.sleep(0.5)
        walk.xdotool("mouseup", "1")
        time.sleep(3.0)
        after = walk.screenshot(os.path.join(work, "dragged.png"))
        share = changed_share(before, after, project_box)
        checks.report("dragged-into-project", share > 0.002, "share of the Project panel changed: %.3f" % share)
        # A double click on the first take makes it the Field Monitor's clip:
        # the monitor's tab, the first of the frame the browser shares with
        # it, names the take instead of the camera.
        tab_box = (x + 2, y + int(h * 0.02), x + int(w * 0.18), y + int(h * 0.055))
        walk.xdotool("mousemove", "--sync", str(first[2]), str(rows[0]))
        walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.5)
        named = walk.screenshot(os.path.join(work, "double-clicked.png"))
        tab = changed_share(before, named, tab_box)
        checks.report("double-click-previews", tab > 0.05, "share of the monitor's tab changed: %.2f" % tab)
        # Its picture, once the monitor is in front: one of the take's own
        # frames (ffmpeg's decode; the takes' pictures differ: mandelbrot,
        # test card, colour bars). Then back to the browser, a double click
        # on the third take, and the monitor shows that take instead.
        takes = [("Day1", name, [], decode(os.path.join(media, name + ".avi"), work), None)
                 for name in ("A001", "A002", "A003")]
        preview_shows(checks, work, place, takes, 0, "preview-picture")
        walk.keys_to(main_window)("alt+w", "b")
        time.sleep(1.5)
        walk.xdotool("mousemove", "--sync", str(first[2]), str(rows[2]))
        walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.0)
        preview_shows(checks, work, place, takes, 2, "preview-picture-changes")
        # Last, the folder above the takes chosen in the tree: it is the
        # folder the browser keeps for the next start.
        walk.keys_to(main_window)("alt+w", "b")
        time.sleep(1.5)
        row = selected_box(walk.screenshot(os.path.join(work, "browser-again.png")), tree_box)
        if row is not None:
            walk.xdotool("mousemove", "--sync", str(row[2]), str((row[0] + row[1]) // 2))
            walk.xdotool("click", "1")
            time.sleep(1.0)
            walk.xdotool("key", "Up")
            listed_until(work, "parent-chosen.png", rows_box, 1)
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    finally:
        stop_program(proc, log)
    saved = preference(os.path.join(work, "prefs"), "MediaBrowserSavedDirectory")
    checks.report("saved-folder", saved == os.path.dirname(media), "MediaBrowserSavedDirectory %r" % saved)
    if project:
        out = subprocess.run(["sqlite3", "-json", project, "SELECT filename, filepath FROM m_clips ORDER BY filename;"],
                             capture_output=True, text=True).stdout
        stored = json.loads(out) if out.strip() else []
        names = [r["filename"] for r in stored]
        checks.report("stored", names == ["A002.avi"] and all(r["filepath"].rstrip("/") == media for r in stored),
                      "project clips: %s" % json.dumps(stored))
    return 0


if __name__ == "__main__":
    sys.exit(main())
