#!/usr/bin/env python3
"""A crew records a take with the DV replay camera and plays it back in the
real program, driven from outside in the X server this runs in (DISPLAY,
with a window manager): a new project from the welcome screen, a take of
about 5 s, then a double click on the take's row in the Project panel, and
the Field Monitor shows the take's pictures. Judged from outside: the
monitor's picture in screenshots against ffmpeg's decode of the recorded
file (the frame it is closest to, and how close), and the frames it shows
moving on while the take plays, and the audio peak strip under the
transport, which draws the take's sound while it plays (flat for a silent
take).

The program reads clip files through the importer plug-ins of its plug-ins
folder; the walk's folder is the program's, as installed: a DV take is
read back by the AVI importer, an HDV take by the MPEG importer, whose
sound is conformed to a file before the take plays.

usage: playback_walk.py PROGRAM SOURCE_DIR WORK_DIR TAPES_DIR CAMERA
  CAMERA: dv (DV in AVI), dv_qtavid (DV in QuickTime for Avid, read back by
  the QuickTime importer), hdv (an HDV transport stream) or hdv_silent (an
  HDV camera whose tape holds silence)

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots, the program's output and the take in WORK_DIR."""

import glob
import os
import shutil
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk  # noqa: E402  (the crew walk's steps and judges)

from crew_walk import Checks, find_window, geometry, keys_to, open_new_project, part, screenshot  # noqa: E402


def plugins_folder(program, work):
    """The program's plug-ins folder as installed: its capture plug-ins and
    its importers, which read the take back."""
    folder = os.path.join(work, "plugins")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(os.path.dirname(program), "plugins"), folder)
    return folder


# ffmpeg's pictures of a take, at a size the judge can hold for every frame.
DECODED = (360, 288)


def decode(take, work):
    """ffmpeg's pictures of the take as RGB arrays."""
    raw = os.path.join(work, "take.rgb")
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", take, "-vf",
                           "scale=%d:%d:flags=area" % DECODED, "-f", "rawvideo", "-pix_fmt", "rgb24", raw])
    data = np.fromfile(raw, dtype=np.uint8)
    return data.reshape(-1, DECODED[1], DECODED[0], 3).astype(np.float64)


PANEL_GREY = 82


def is_panel(pixel):
    return all(abs(int(c) - PANEL_GREY) <= 2 for c in pixel)


def monitor_picture(shot, window):
    """The Field Monitor's picture: from the middle of the monitor's part of
    the window out to the panel's grey on each side."""
    x, y, w, h = geometry(window)
    cx = x + int(w * (crew_walk.PICTURE[0] + crew_walk.PICTURE[2]) / 2)
    cy = y + int(h * (crew_walk.PICTURE[1] + crew_walk.PICTURE[3]) / 2)
    if is_panel(shot[cy, cx]):
        return None
    left, right, top, bottom = cx, cx, cy, cy
    while left > x and not is_panel(shot[cy, left - 1]):
        left -= 1
    while right < x + w - 1 and not is_panel(shot[cy, right + 1]):
        right += 1
    while top > y and not is_panel(shot[top - 1, cx]):
        top -= 1
    while bottom < y + h - 1 and not is_panel(shot[bottom + 1, cx]):
        bottom += 1
    if right - left < 100 or bottom - top < 60:
        return None
    return shot[top:bottom + 1, left:right + 1].astype(np.float64)


def take_row(shot, window):
    """The middle of the selected row of the Project panel (the take just
    recorded is selected), or None."""
    x, y, w, h = geometry(window)
    lower = shot[y + h // 2:y + h, x:x + w // 2].astype(int)
    selected = (np.abs(lower - np.array(SELECTED_ROW)).max(axis=2) <= 6)
    rows = np.where(selected.sum(axis=1) > 100)[0]
    if len(rows) == 0:
        return None
    return x + w // 6, y + h // 2 + int(rows.mean())


# The Project panel's selected row.
SELECTED_ROW = (82, 116, 170)


def closest(monitor, frames, aspects):
    """(index, PSNR) of the take's frame the monitor's picture is closest to.
    The monitor shows the picture at its display aspect, pillarboxed or
    letterboxed in black within the monitor's box; the aspects the camera's
    picture may be shown at are tried."""
    h, w = monitor.shape[:2]
    best = (-1, 0.0)
    for aspect in aspects:
        width, height = min(w, int(round(h * aspect))), min(h, int(round(w / aspect)))
        left, top = (w - width) // 2, (h - height) // 2
        picture = monitor[top:top + height, left:left + width]
        # Half size on both sides: scaling leaves its own small differences.
        size = (max(width // 2, 1), max(height // 2, 1))
        shown = np.asarray(Image.fromarray(picture.astype(np.uint8)).resize(size, Image.BILINEAR)).astype(float)
        for i, frame in enumerate(frames):
            scaled = np.asarray(Image.fromarray(frame.astype(np.uint8)).resize(size, Image.BILINEAR)).astype(float)
            mse = float(((scaled - shown) ** 2).mean())
            psnr = 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
            if psnr > best[1]:
                best = (i, psnr)
    return best


# The display aspects each camera's picture may be shown at.
ASPECTS = {"dv": (4.0 / 3.0, 720.0 / 576.0 * 59.0 / 54.0, 720.0 / 576.0), "hdv": (16.0 / 9.0, 1440.0 / 1080.0)}
TAKES = {"dv": "*.avi", "dv_qtavid": "*.mov", "hdv": "*.m2t"}
# The recording format a camera's takes are written in, where it is not the
# program's default.
FILE_FORMAT_DV = {"dv_qtavid": 3}  # DV in QuickTime for Avid


# The audio peak strip: a black box under the transport controls, the sound
# drawn in its green tint, alerts in their lanes, the play position as a red
# line; the panels around it are grey.
STRIP_BAND = (0.455, 0.75)  # the window's rows the strip lies within (below the monitor's picture)
STRIP_COLUMNS = (0.05, 0.45)  # columns of the window inside the strip


def strip_pixels(shot, window):
    """The strip's part of the screenshot: the tallest run of the window's
    rows (in the band) without the panels' grey, or None."""
    return strip_pixels_in(shot, geometry(window))


def strip_pixels_in(shot, place):
    """strip_pixels of the window at `place` (x, y, width, height)."""
    x, y, w, h = place
    top = y + int(h * STRIP_BAND[0])
    band = shot[top:y + int(h * STRIP_BAND[1]), x + int(w * STRIP_COLUMNS[0]):x + int(w * STRIP_COLUMNS[1])]
    band = band.astype(int)
    grey = (band.max(axis=2) - band.min(axis=2) <= 4) & (band.min(axis=2) >= 60) & (band.max(axis=2) <= 140)
    strip_rows = grey.mean(axis=1) < 0.02
    best, start = (0, 0), None
    for i, row in enumerate(list(strip_rows) + [False]):
        if row and start is None:
            start = i
        elif not row and start is not None:
            best = max(best, (i - start, start))
            start = None
    height, first = best
    if not 25 <= height <= 80:
        return None
    return band[first:first + height]


def drawn_share(strip):
    """The share of the strip's columns in which sound is drawn (two rows of
    its tint or more)."""
    tint = (strip[:, :, 1] > 120) & (strip[:, :, 0] < 160)
    return float((tint.sum(axis=0) >= 2).mean())


def walk(checks, proc, camera, work, docs, values_holder):
    opened = open_new_project(checks, work, docs, values_holder)
    if opened is None:
        return
    main, project, clips, values = opened
    key = keys_to(main)
    time.sleep(1.0)
    key("KP_Multiply")
    time.sleep(5)
    key("Escape")
    takes = []
    for _ in range(100):
        takes = sorted(glob.glob(os.path.join(clips, "**", TAKES.get(camera, TAKES[camera.split("_")[0]])),
                                 recursive=True))
        if takes:
            break
        time.sleep(0.1)
    time.sleep(3)
    checks.report("take", len(takes) == 1, " ".join(takes))
    if not takes:
        return
    shot = screenshot(os.path.join(work, "recorded.png"))
    frames = decode(takes[0], work)
    if camera == "dv_qtavid":
        # Avid's codec type over plain DV, as ffprobe reads it.
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "stream=codec_name,codec_tag_string", "-of", "csv=p=0", takes[0]],
                               capture_output=True, text=True).stdout.strip()
        checks.report("take.codec", probe == "dvvideo,AVdv", probe)

    # The take's row in the Project panel, selected as recorded.
    row = take_row(shot, main)
    checks.report("take.row", row is not None, "the take's row in the Project panel")
    if row is None:
        return
    subprocess.run(["xdotool", "mousemove", "--sync", str(row[0]), str(row[1])], check=False)
    subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check=False)
    time.sleep(1.5)
    first = screenshot(os.path.join(work, "playing-1.png"))
    time.sleep(1.0)
    second = screenshot(os.path.join(work, "playing-2.png"))
    # Until the take has played to its end, and a second more.
    time.sleep(max(1.0, len(frames) / crew_walk.RATE - 2.5 + 1.0))
    # A loaded machine can start the take late; it has ended once the
    # monitor stops changing. A live camera never stops, so a few more
    # seconds still tell the two apart.
    end = screenshot(os.path.join(work, "played.png"))
    for waited in range(1, 7):
        time.sleep(1.0)
        later = screenshot(os.path.join(work, "played-later.png"))
        if changed_share(end, later, main) < 0.001:
            break
        end = later
    print("the monitor stood still %d s after the take's expected end" % waited, flush=True)

    checks.report("take.frames", len(frames) > 50, "%d frames in the take" % len(frames))
    seen = []
    for name, picture in (("playing-1", first), ("playing-2", second), ("played", end)):
        shown = monitor_picture(picture, main)
        if shown is None:
            checks.report(name + ".picture", False, "no picture on the monitor")
            seen.append(None)
            continue
        index, psnr = closest(shown, frames, ASPECTS[camera.split("_")[0]])
        seen.append(index)
        checks.report(name + ".picture", psnr >= 20.0, "closest to frame %d of %d at %.1f dB" % (index, len(frames),
                                                                                                psnr))
    if seen[0] is not None and seen[1] is not None:
        # The take from its start (the live camera would show any part of
        # the tape the take was recorded from), moving on.
        checks.report("playing.start", seen[0] <= 2.5 * 25,
                      "1.5 s after the double click frame %d" % seen[0])
        checks.report("playing.moves", seen[1] > seen[0], "frame %d, a second later frame %d" % (seen[0], seen[1]))
    # Once the take has ended the monitor stands still; the camera would not.
    moved = changed_share(end, later, main)
    checks.report("played.still", moved < 0.001, "share of the picture changed a second apart: %.4f" % moved)
    # The strip under the transport while the take plays: the take's sound
    # across it, or flat for a silent take.
    strip = strip_pixels(second, main)
    if strip is None:
        checks.report("playing.strip", False, "no peak strip under the transport")
    else:
        share = drawn_share(strip)
        if silent(camera):
            checks.report("playing.strip", share < 0.02, "silent take: sound drawn in %.2f of the strip" % share)
        else:
            checks.report("playing.strip", share > 0.5, "sound drawn in %.2f of the strip" % share)
    # What the monitor holds once the take has ended is the player's
    # choice; it is printed to be looked at.
    print("after the end the monitor shows frame %s of %d" % (seen[2], len(frames)), flush=True)


def changed_share(shot, later, main):
    """The share of the monitor's picture that changed between two screenshots."""
    a, b = part(shot, main, crew_walk.PICTURE), part(later, main, crew_walk.PICTURE)
    return float((np.abs(a - b).max(axis=2) > 24).mean())


def silent(camera):
    return camera.endswith("_silent")


def make_material(camera, work, tapes):
    """The replay camera's settings; a silent camera replays a tape whose
    sound is silence."""
    settings = crew_walk.make_material(camera.split("_")[0], work, tapes)
    if silent(camera):
        quiet = crew_walk.tape(tapes, "walk-silent-wide.m2t", [
            "-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-f", "lavfi", "-i",
            "anullsrc=sample_rate=48000:channel_layout=stereo", "-t", "60", "-c:v", "mpeg2video", "-b:v", "25M",
            "-maxrate", "25M", "-bufsize", "8M", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-aspect", "16:9", "-c:a", "mp2",
            "-b:a", "384k", "-f", "mpegts"])
        with open(settings) as read:
            lines = [line for line in read.read().splitlines() if not line.startswith("hdv.file")]
        with open(settings, "w") as out:
            out.write("\n".join(lines + ["hdv.file = " + quiet]) + "\n")
    return settings


def main():
    program, source, work, tapes, camera = sys.argv[1:6]
    checks = Checks()
    prefs = os.path.join(work, "prefs")
    docs = os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = make_material(camera, work, tapes)
    crew_walk.make_preferences(source, prefs, camera.split("_")[0])
    if camera in FILE_FORMAT_DV:
        props = os.path.join(prefs, "AppPropsKelv.xml")
        with open(props) as f:
            text = f.read()
        with open(props, "w") as f:
            f.write(text.replace("    </PROPERTYSET></ENTRY></PROPERTY>",
                                 '      <PROPERTY NAME="FileFormatDV"><ENTRY><INT32>%d</INT32></ENTRY></PROPERTY>\n'
                                 "    </PROPERTYSET></ENTRY></PROPERTY>" % FILE_FORMAT_DV[camera]))
    env = dict(os.environ, KELVRA_PREFS_DIR=prefs, KELVRA_DOCS_DIR=docs,
               KELVRA_CACHE_DIR=os.path.join(work, "cache"), KELVRA_RUNTIME_DIR=os.path.join(work, "runtime"),
               KELVRA_PLUGINS_DIR=plugins_folder(program, work),
               KELVRA_CAPTURE_SETTINGS=settings, KELVRA_DEBUG_VALUES_PORT="0", SDL_AUDIODRIVER="dummy",
               SDL_VIDEODRIVER="dummy", QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0",
               KELVRA_TRACE="ui.statusline=4")
    log = open(os.path.join(work, "program.out"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    values_holder = []
    try:
        walk(checks, proc, camera, work, docs, values_holder)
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
