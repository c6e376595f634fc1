#!/usr/bin/env python3
"""A crew plays back a take and goes back to the camera, in the real
program, driven from outside in the X server this runs in (DISPLAY, with a
window manager): a new project, a take of about 5 s recorded with the DV
replay camera, a double click on its row plays it, then Stop (the Escape
key) while it plays; then it plays again and the View Source button (the
camera picture at the left of the transport buttons) is clicked.

Judged from outside after each: the Field Monitor's time display is grey
again (orange while a clip plays), its picture moves on as the live camera
does (a stopped player stands still) and is one of the camera tape's
pictures as ffmpeg decodes them.

usage: back_to_camera_walk.py PROGRAM SOURCE_DIR WORK_DIR TAPES_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots, the program's output and the take in WORK_DIR."""

import glob
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk  # noqa: E402
import playback_walk  # noqa: E402  (its judges of the monitor's picture)

from crew_walk import Checks, geometry, keys_to, open_new_project, part, screenshot  # noqa: E402

# The current-time display: orange while a clip plays, grey on the camera.
ORANGE = (235, 140, 40)


def display_row(shot, window):
    """(top, bottom, left, right) of the row of time displays and transport
    buttons: the 30 pixel rows under the Field Monitor's picture, which ends
    where the panel's grey begins below its middle."""
    x, y, w, h = geometry(window)
    cx = x + int(w * (crew_walk.PICTURE[0] + crew_walk.PICTURE[2]) / 2)
    bottom = y + int(h * (crew_walk.PICTURE[1] + crew_walk.PICTURE[3]) / 2)
    while bottom < y + h - 1 and not playback_walk.is_panel(shot[bottom + 1, cx]):
        bottom += 1
    return bottom + 1, bottom + 31, x, x + w // 2


def orange_pixels(shot, window):
    """The orange pixels of the Field Monitor's time displays."""
    top, bottom, left, right = display_row(shot, window)
    row = shot[top:bottom, left:right]
    return int((np.abs(row - np.array(ORANGE)).max(axis=2) <= 40).sum())


def view_source_button(shot, window):
    """The middle of the View Source button: the first light picture right
    of the orange current-time display, on the transport buttons' row."""
    top, bottom, x, right = display_row(shot, window)
    band = shot[top:bottom, x:right]
    orange = np.abs(band - np.array(ORANGE)).max(axis=2) <= 40
    rows = np.where(orange.any(axis=1))[0]
    if len(rows) == 0:
        return None
    middle = int(rows.mean())
    end = int(np.where(orange[rows.min():rows.max() + 1].any(axis=0))[0].max())
    light = band[rows.min():rows.max() + 1].min(axis=2) >= 190
    columns = [c for c in np.where(light.any(axis=0))[0] if c > end + 4]
    if not columns:
        return None
    first = columns[0]
    run_end = first
    while run_end + 1 in columns:
        run_end += 1
    return x + (first + run_end) // 2, top + middle


# Seconds after a step by which the time display must have turned grey.
GREY_WITHIN = 2.0


def live_on_monitor(checks, name, window, work, tape_frames):
    """Right after the step: the camera's picture, moving, and the time
    display grey."""
    start = time.monotonic()
    first = screenshot(os.path.join(work, name + "-1.png"))
    taken = time.monotonic() - start
    # The time display is repainted by the window's own timer: when the
    # machine is busy its grey can come a moment after the camera's picture.
    grey, looks = first, 1
    while orange_pixels(grey, window) >= 20 and time.monotonic() - start < GREY_WITHIN:
        grey = screenshot(os.path.join(work, name + "-grey.png"))
        looks += 1
    grey_after = time.monotonic() - start
    time.sleep(max(0.0, taken + 1.0 - (time.monotonic() - start)))
    second = screenshot(os.path.join(work, name + "-2.png"))
    checks.report(name + ".display", orange_pixels(grey, window) < 20 and orange_pixels(second, window) < 20,
                  "orange pixels in the time displays: %d at once, %d after %.2f s (%d looks), a second later %d"
                  % (orange_pixels(first, window), orange_pixels(grey, window), grey_after, looks,
                     orange_pixels(second, window)))
    matched = []
    for label, shot in (("1", first), ("2", second)):
        shown = playback_walk.monitor_picture(shot, window)
        if shown is None:
            checks.report("%s.camera-%s" % (name, label), False, "no picture on the monitor")
            continue
        index, psnr = playback_walk.closest(shown, tape_frames, playback_walk.ASPECTS["dv"])
        checks.report("%s.camera-%s" % (name, label), psnr >= 20.0,
                      "closest to the tape's frame %d of %d at %.1f dB (screenshot %.2f s after the step)"
                      % (index, len(tape_frames), psnr, taken if label == "1" else taken + 1.0))
        if psnr >= 20.0:
            matched.append(index)
    # Moving: the picture changed, or the two shots are different frames of
    # the tape. The tape's test picture looks alike at whole seconds apart
    # but for its counter, and a slow screenshot can put the two shots there.
    a, b = part(first, window, crew_walk.PICTURE), part(second, window, crew_walk.PICTURE)
    moved = float((np.abs(a - b).max(axis=2) > 24).mean())
    other_frame = len(matched) == 2 and matched[0] != matched[1]
    checks.report(name + ".moves", moved > 0.01 or other_frame,
                  "share of the picture changed in a second: %.4f; tape frames %s" % (moved, matched))


def play_take(checks, name, window, row, work):
    subprocess.run(["xdotool", "mousemove", "--sync", str(row[0]), str(row[1])], check=False)
    subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check=False)
    time.sleep(1.5)
    shot = screenshot(os.path.join(work, name + ".png"))
    time.sleep(0.5)
    later = screenshot(os.path.join(work, name + "-later.png"))
    playing = orange_pixels(shot, window) >= 20
    a, b = part(shot, window, crew_walk.PICTURE), part(later, window, crew_walk.PICTURE)
    moved = float((np.abs(a - b).max(axis=2) > 24).mean())
    checks.report(name, playing and moved > 0.01,
                  "the take plays: %d orange pixels in the time displays, %.4f of the picture moved"
                  % (orange_pixels(shot, window), moved))
    return shot if playing else None


def walk(checks, work, docs, tapes, values_holder):
    opened = open_new_project(checks, work, docs, values_holder)
    if opened is None:
        return
    main, _, clips, _ = opened
    key = keys_to(main)
    time.sleep(1.0)
    key("KP_Multiply")
    time.sleep(5)
    key("Escape")
    takes = []
    for _ in range(100):
        takes = sorted(glob.glob(os.path.join(clips, "**", "*.avi"), recursive=True))
        if takes:
            break
        time.sleep(0.1)
    time.sleep(3)
    checks.report("take", len(takes) == 1, " ".join(takes))
    if not takes:
        return
    shot = screenshot(os.path.join(work, "recorded.png"))
    tape_frames = playback_walk.decode(os.path.join(tapes, "walk.dv"), work)
    row = playback_walk.take_row(shot, main)
    checks.report("take.row", row is not None, "the take's row in the Project panel")
    if row is None:
        return

    # Stop while the take plays.
    if play_take(checks, "playing", main, row, work) is None:
        return
    key("Escape")
    live_on_monitor(checks, "stop", main, work, tape_frames)

    # The View Source button while it plays again.
    playing = play_take(checks, "playing-again", main, row, work)
    if playing is None:
        return
    button = view_source_button(playing, main)
    checks.report("view-source.button", button is not None, "the View Source button at %s" % (button,))
    if button is None:
        return
    subprocess.run(["xdotool", "mousemove", "--sync", str(button[0]), str(button[1])], check=False)
    subprocess.run(["xdotool", "click", "1"], check=False)
    live_on_monitor(checks, "view-source", main, work, tape_frames)


def main():
    program, source, work, tapes = sys.argv[1:5]
    checks = Checks()
    prefs = os.path.join(work, "prefs")
    docs = os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = crew_walk.make_material("dv", work, tapes)
    crew_walk.make_preferences(source, prefs, "dv")
    env = dict(os.environ, KELVRA_PREFS_DIR=prefs, KELVRA_DOCS_DIR=docs,
               KELVRA_CACHE_DIR=os.path.join(work, "cache"), KELVRA_RUNTIME_DIR=os.path.join(work, "runtime"),
               KELVRA_PLUGINS_DIR=playback_walk.plugins_folder(program, work),
               KELVRA_CAPTURE_SETTINGS=settings, KELVRA_DEBUG_VALUES_PORT="0", SDL_AUDIODRIVER="dummy",
               SDL_VIDEODRIVER="dummy", QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0")
    log = open(os.path.join(work, "program.out"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    values_holder = []
    try:
        walk(checks, work, docs, tapes, values_holder)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for v in values_holder:
            v.stop = True
        log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
