#!/usr/bin/env python3
"""A crew's day with the real program, driven from outside in the X server
this runs in (DISPLAY, with a window manager): start the program on fresh
folders with one replay camera, make a new project from the welcome screen,
record a take of about 10 s, switch to Calibration and back, turn split
screen on and off, record a second take, and quit through the main window's
close button. Then judge from outside: ffprobe and ffmpeg on each take, the
sqlite3 shell on the project, the screenshots taken after each workspace
switch, and the time displays as the program's debug values report them.

usage: crew_walk.py PROGRAM SOURCE_DIR CAMERA WORK_DIR TAPES_DIR [DOCS_DIR [THROTTLE DEVICE]]
  CAMERA: dv, hdv or raw (the synthetic source); or rawrate, the synthetic
    source at 960 x 720 and 25 frames a second, recorded as DVCPRO HD 720p
    on the 525-line system, whose walk is one take judged for its sound and
    for what the status line said; or dvdrops, a DV camera
    recording into a disk slower than it (DOCS_DIR, made slow by the
    caller), whose walk is one take that drops frames; or diskfull, a DV
    camera recording into a disk that fills during the take (DOCS_DIR, a
    small file system made by the caller)
  TAPES_DIR: where the replay cameras' material is made once and kept
  DOCS_DIR: the documents folder, where the project and its takes go
    (WORK_DIR/docs without it)
  THROTTLE, DEVICE: the block-I/O throttle file that holds DOCS_DIR's disk
    back and the disk's "major:minor"; dvdrops lifts it once frames drop

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots, the program's output and the takes in WORK_DIR."""

import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image

TICKS = 254016000000
RATE = 25.0  # every replay camera of the walk runs at 25 frames a second
SPLIT_KEY = "alt+shift+j"  # the walk's own shortcut for Field Monitor > Split
# The synthetic camera's faults: first frame, distance between runs, length.
FAULT_FIRST, FAULT_EVERY, CLIP_FRAMES, WHITE_FRAMES = 75, 75, 12, 10
# The first take's file begins with the pre-roll (about 3.5 s of the
# synthetic camera's frames queued before Record was pressed).
PRE_ROLL_SECONDS = 4.0
# The most a take's pre-roll holds: the program's PreRollBufferSeconds.
PRE_ROLL_WINDOW = 5.0


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def xdotool(*args, timeout=30):
    return run(["xdotool", *args], timeout=timeout).stdout.strip()


def find_window(pattern, timeout=30):
    """The first visible window whose title matches, waited for. Polled
    rather than with --sync: a window that goes while xdotool walks the tree
    (a dialog closing) ends a waiting search with an X error."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = visible(pattern)
        if found:
            return found
        time.sleep(0.1)
    return None


def visible(pattern):
    found = run(["xdotool", "search", "--onlyvisible", "--name", pattern]).stdout.split()
    return found[0] if found else None


class Checks:
    def __init__(self):
        self.failed = 0

    def report(self, name, ok, detail=""):
        print("CHECK %s %s %s" % (name, "PASS" if ok else "FAIL", detail), flush=True)
        if not ok:
            self.failed += 1


# ---- fixtures and folders ----

def tape(tapes, name, arguments):
    """A camera's material, made once by ffmpeg into `tapes` and kept for
    later walks (renamed into place whole, so walks in parallel share it)."""
    path = os.path.join(tapes, name)
    if not os.path.exists(path):
        os.makedirs(tapes, exist_ok=True)
        part = "%s.%d%s" % (path, os.getpid(), os.path.splitext(name)[1])
        subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", *arguments, part])
        os.replace(part, path)
    return path


def make_material(camera, work, tapes):
    """The camera's settings file, with the material it replays."""
    settings = os.path.join(work, "CapturePlugins.txt")
    lines = ["synthetic.enabled = %d" % (1 if camera in ("raw", "rawrate") else 0)]
    if camera == "rawrate":
        lines += ["synthetic.width = 960", "synthetic.height = 720", "synthetic.ratecode = 2"]
    if camera == "raw":
        # Every 3 s from the camera's start, a burst of clipped sound and,
        # 1.4 s later, a run of white pictures: the takes are marked where
        # their files have them.
        # Only within the first take, so the monitor's later screenshots
        # show the bars.
        for start in range(FAULT_FIRST, FAULT_FIRST + 4 * FAULT_EVERY, FAULT_EVERY):
            lines.append("synthetic.clip = %d %d" % (start, CLIP_FRAMES))
            lines.append("synthetic.white = %d %d" % (start + 35, WHITE_FRAMES))
        # And one run before the first burst, over before Record is pressed:
        # the first take's pre-roll holds it.
        lines.append("synthetic.white = %d %d" % (FAULT_FIRST - 35, WHITE_FRAMES))
        # Every settings call the camera takes, for the device-settings judge.
        lines.append("settings.log = " + os.path.join(work, "settings.log"))
    if camera in ("dv", "dvdrops", "diskfull"):
        dv = tape(tapes, "walk.dv", ["-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=48000", "-ac", "2", "-t", "8",
                                     "-target", "pal-dv", "-f", "dv"])
        lines += ["dv.file = " + dv, "dv.timecode = 10:00:00:00"]
        if camera == "dvdrops":
            # As fast as the program takes frames: faster than the disk.
            lines += ["dv.pace = fast"]
    elif camera == "hdv":
        # Longer than the walk, also on a busy machine that makes it last
        # twice as long: the tape starting again is a break in the stream,
        # after which recording goes on in a new clip. The replay camera
        # sends a 25 Mbit/s camera's packets a frame, so this tape, about
        # 20 Mbit/s, lasts some 120 s. Its pictures say 16:9, as an HDV
        # camera's do.
        hdv = tape(tapes, "walk-wide-150s.m2t", ["-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-f",
                                            "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "150", "-c:v",
                                       "mpeg2video", "-b:v", "25M", "-maxrate", "25M", "-bufsize", "8M", "-g",
                                       "12", "-bf", "2", "-pix_fmt", "yuv420p", "-aspect", "16:9", "-c:a", "mp2", "-b:a", "384k",
                                       "-ac", "2", "-f", "mpegts"])
        lines += ["hdv.file = " + hdv]
    with open(settings, "w") as out:
        out.write("\n".join(lines) + "\n")
    return settings


def make_preferences(source, prefs, camera):
    """Fresh preferences but for a shortcut set of the walk's own: the
    default keys and one for Split, which has no default key (the crew
    clicks its button; the key runs the same command). The walk into a
    small disk lowers the free-space thresholds below what it holds."""
    os.makedirs(os.path.join(prefs, "Shortcuts"), exist_ok=True)
    with open(os.path.join(source, "kelvra/resources/keymaps/KV_EN_US_DEFAULTKEYMAP.xml")) as keymap:
        keys = keymap.read()
    split = "  <keycmd><cmd>FieldMonitor.Split</cmd><uchar>J</uchar><mod><alt/><shift/></mod></keycmd>\n"
    with open(os.path.join(prefs, "Shortcuts", "Walk.xml"), "w") as out:
        out.write(keys.replace("</keymap>", split + "</keymap>"))
    # The disk that fills has no threshold at all: the take runs until a
    # write fails.
    # The raw camera's walk starts with a stored selection for the camera to
    # take, its external output damaged (only 0 and 1 are meant).
    thresholds = {"dvdrops": (("StopRecordingMegabytes", 16), ("WarningThresholdMegabytes", 32)),
                  "diskfull": (("StopRecordingMegabytes", 0), ("WarningThresholdMegabytes", 0)),
                  "raw": (("VideoFormat", 28), ("ExternalOutput", 7), ("TimeCodeSource", 1)),
                  "rawrate": (("VideoFormat", 19),)}
    with open(os.path.join(prefs, "AppPropsKelv.xml"), "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTYSET>\n'
                  '  <PROPERTY NAME="Application"><ENTRY><PROPERTYSET NAME="Application">\n'
                  '      <PROPERTY NAME="KeyboardShortcutSet"><ENTRY><WCSTRING>Walk</WCSTRING></ENTRY>'
                  '</PROPERTY>\n' + ("".join(
                      '      <PROPERTY NAME="%s"><ENTRY><UINT32>%d</UINT32></ENTRY></PROPERTY>\n' % row
                      for row in thresholds.get(camera, ()))) +
                  '    </PROPERTYSET></ENTRY></PROPERTY>\n</PROPERTYSET>\n')


def program_env(program, work, prefs, docs, settings, **more):
    """The program's environment in a walk: its folders inside `work`, the
    camera's settings, the debug value server on a free port and no sound
    or video device."""
    return dict(os.environ, KELVRA_PREFS_DIR=prefs, KELVRA_DOCS_DIR=docs,
                KELVRA_CACHE_DIR=os.path.join(work, "cache"), KELVRA_RUNTIME_DIR=os.path.join(work, "runtime"),
                KELVRA_PLUGINS_DIR=os.path.join(os.path.dirname(program), "plugins"),
                KELVRA_CAPTURE_SETTINGS=settings, KELVRA_DEBUG_VALUES_PORT="0", SDL_AUDIODRIVER="dummy",
                SDL_VIDEODRIVER="dummy", QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0", **more)


# ---- the program's debug values ----

class DebugValues(threading.Thread):
    """Reads "Time Display/Current" and "Time Display/Duration" ten times a
    second from the program's debug value server; `samples` holds
    (seconds since start, current, duration), each value unpacked to
    (hours, minutes, seconds, frames, separator) or None."""

    HEADER = struct.Struct("<IIH8sqI")

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.samples = []
        self.ids = {}
        self.error = None
        self.stop = False

    def receive(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise EOFError("connection closed")
            data += part
        return data

    def record(self):
        kind, ident, length, value, time_or_type, _ = self.HEADER.unpack(self.receive(self.HEADER.size))
        return kind, ident, self.receive(length).decode(errors="replace"), value

    @staticmethod
    def unpack(bits):
        if bits == 0:
            return None
        return (bits >> 32 & 0xFF, bits >> 24 & 0xFF, bits >> 16 & 0xFF, bits >> 8 & 0xFF, chr(bits & 0xFF))

    def run(self):
        try:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            groups = {}
            # The offers come back to back; a pause ends them.
            self.sock.settimeout(1.0)
            while True:
                try:
                    kind, ident, name, value = self.record()
                except socket.timeout:
                    break
                if kind == 3:
                    groups[ident] = name
                elif kind == 4:
                    group = struct.unpack("<I", value[:4])[0]
                    self.ids[ident] = groups.get(group, "?") + "/" + name
                wanted = kind == 3 and name == "Time Display" or self.ids.get(ident, "").startswith("Time Display/")
                self.sock.sendall(struct.pack("<II", 0 if wanted else 1, ident))
            self.sock.settimeout(5)
            names = {v: k for k, v in self.ids.items()}
            current, duration = names["Time Display/Current"], names["Time Display/Duration"]
            start = time.monotonic()
            while not self.stop:
                self.sock.sendall(struct.pack("<II", 5, current) + struct.pack("<II", 5, duration))
                got = {}
                while len(got) < 2:
                    kind, ident, _, value = self.record()
                    if kind in (3, 4):
                        self.sock.sendall(b"\0")  # registered later: not wanted
                        continue
                    got[ident] = struct.unpack("<Q", value)[0]
                self.samples.append((time.monotonic() - start, self.unpack(got[current]),
                                     self.unpack(got[duration])))
                time.sleep(0.1)
        except Exception as error:  # the program ended, or never listened
            if not self.stop:
                self.error = repr(error)


# ---- screenshots ----

def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False)
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def geometry(window):
    info = run(["xwininfo", "-id", window]).stdout
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values.get("Absolute upper-left X", 0), values.get("Absolute upper-left Y", 0),
            values.get("Width", 0), values.get("Height", 0))


# The Field Monitor's picture in the Production and the Calibration
# workspaces alike, as parts of the main window (left, top, right, bottom):
# both put the monitor at the top left, above its time displays.
PICTURE = (0.02, 0.10, 0.48, 0.40)
PANEL = (0.0, 0.05, 0.50, 0.50)  # with the time displays under the picture


def part(shot, window, box):
    x, y, w, h = geometry(window)
    return shot[y + int(h * box[1]):y + int(h * box[3]), x + int(w * box[0]):x + int(w * box[2])]


def judge_monitor(checks, name, first, second, window, camera):
    picture = part(first, window, PICTURE)
    # Not flat grey: the camera's colours are there (bars, test pictures);
    # a blank monitor is the panels' grey.
    saturated = (picture.max(axis=2) - picture.min(axis=2)) > 60
    share = float(saturated.mean())
    checks.report(name + ".picture", share > 0.2, "coloured share of the monitor's picture: %.2f" % share)
    # Live: two shots a second apart differ. The synthetic camera's bars
    # stand still, so for it the picture must still be there in the second
    # shot and the panel's running time display is what moves: a second
    # later the display may differ in one digit only (about 30 pixels).
    if camera == "raw":
        later = part(second, window, PICTURE)
        still = float(((later.max(axis=2) - later.min(axis=2)) > 60).mean())
        a, b = part(first, window, PANEL), part(second, window, PANEL)
        moved = int((np.abs(a - b).max(axis=2) > 24).sum())
        checks.report(name + ".live", still > 0.2 and moved > 15,
                      "bars a second later: %.2f of the picture; %d pixels of the panel changed" % (still, moved))
    else:
        a, b = part(first, window, PICTURE), part(second, window, PICTURE)
        moved = float((np.abs(a - b).max(axis=2) > 24).mean())
        checks.report(name + ".live", moved > 0.01, "share of the picture changed in a second: %.4f" % moved)


# ---- the walk ----

def main():
    program, source, camera, work, tapes = sys.argv[1:6]
    checks = Checks()
    prefs = os.path.join(work, "prefs")
    docs = sys.argv[6] if len(sys.argv) > 6 else os.path.join(work, "docs")
    throttle = tuple(sys.argv[7:9]) if len(sys.argv) > 8 else None
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = make_material(camera, work, tapes)
    make_preferences(source, prefs, camera)
    env = program_env(program, work, prefs, docs, settings, KELVRA_TRACE="ui.statusline=4")
    log = open(os.path.join(work, "program.out"), "w")
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    values_holder = []
    try:
        if camera == "dvdrops":
            walk_drops(checks, proc, work, docs, values_holder, throttle)
        elif camera == "diskfull":
            walk_disk_full(checks, proc, work, docs, values_holder)
        elif camera == "rawrate":
            walk_rate(checks, proc, work, docs, values_holder)
        else:
            walk(checks, proc, camera, work, docs, values_holder)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for v in values_holder:
            v.stop = True
        log.close()
    print("walk took %.1f s" % (time.monotonic() - started), flush=True)
    return 0


def open_new_project(checks, work, docs, values_holder, name="Walk"):
    """From the welcome screen to a new project named `name`: the main
    window, the project file, its clips folder and the debug values being
    read, or None where a step failed (reported)."""
    welcome = find_window("^Welcome to Vostrel Kelvra$")
    checks.report("welcome", welcome is not None, "the welcome screen")
    if welcome is None:
        return None
    time.sleep(0.5)
    # Pressed again while no dialog came. The key goes to the focused window
    # as real input: with "--window", xdotool sends each event through the
    # server only while that window has the focus, and the welcome screen
    # gives it up on the press, so the release went to it as a synthetic
    # event and the server kept "n" held down: the next "n" typed anywhere
    # was taken as held and never reached the program.
    save = None
    for _ in range(3):
        xdotool("windowactivate", "--sync", welcome)
        xdotool("key", "n")
        save = find_window("^Save As$", timeout=8)
        if save is not None or visible("^Welcome to Vostrel Kelvra$") is None:
            break
    checks.report("new-project-dialog", save is not None, "the dialog that names the new project")
    if save is None:
        screenshot(os.path.join(work, "no-dialog.png"))
        return None
    time.sleep(0.5)
    xdotool("windowactivate", "--sync", save)
    # The welcome screen takes N as it goes down; its character may still
    # reach the dialog's name field, so the field is emptied first.
    xdotool("key", "ctrl+a", "BackSpace")
    xdotool("type", "--delay", "20", name)
    time.sleep(0.2)
    xdotool("key", "Return")
    main = find_window("^Vostrel Kelvra - ", timeout=20)
    checks.report("project-open", main is not None, "the main window names the project")
    if main is None:
        screenshot(os.path.join(work, "no-project.png"))
        return None
    for _ in range(100):
        projects = glob.glob(os.path.join(docs, "**", name + ".kvproj"), recursive=True)
        if projects:
            break
        time.sleep(0.1)
    checks.report("project-file", len(projects) == 1, " ".join(projects))
    if not projects:
        return None
    project = projects[0]
    clips = os.path.join(os.path.dirname(project), "Clips")

    port = None
    for _ in range(50):
        with open(os.path.join(work, "program.out")) as out:
            for line in out:
                # A log line: "<thread> <category> <level> debug values: ...".
                if "debug values: listening on 127.0.0.1:" in line:
                    port = int(line.rsplit(":", 1)[1])
        if port:
            break
        time.sleep(0.1)
    values = DebugValues(port) if port else None
    if values:
        values.start()
        values_holder.append(values)
    return main, project, clips, values


def keys_to(window):
    def key(*keys):
        xdotool("windowactivate", "--sync", window)
        time.sleep(0.2)
        xdotool("key", "--delay", "150", *keys)
    return key


def close_through_title_bar(checks, proc, main, values, work, wait):
    """Quits through the main window's close button, on its frame's title
    bar; the exit status is judged."""
    frame = run(["xwininfo", "-tree", "-id", main]).stdout
    parent = [l for l in frame.splitlines() if "Parent window id" in l]
    frame_id = parent[0].split(":")[1].split()[0] if parent else main
    fx, fy, fw, fh = geometry(frame_id)
    if values:
        values.stop = True  # the connection ends with the program
    xdotool("mousemove", "--sync", str(fx + fw - 12), str(fy + 10))
    screenshot(os.path.join(work, "close.png"))
    xdotool("click", "1")
    try:
        code = proc.wait(timeout=wait)
    except subprocess.TimeoutExpired:
        code = None
        screenshot(os.path.join(work, "not-closed.png"))
    checks.report("quit", code == 0, "exit status %s after the close button" % code)


# The Calibration workspace's monitor controls under the picture, as a part of
# the main window, and its colour-bars button (a point of the main window).
CONTROLS = (0.05, 0.523, 0.42, 0.577)
COLOUR_BARS = (0.1465, 0.5495)


def wait_online(project, takes, timeout=30):
    """Until the project holds `takes` finished takes (their files closed,
    their alerts stored), polled; False when that never came."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        online = run(["sqlite3", project, "SELECT count(*) FROM m_clips WHERE status = 3;"]).stdout.strip()
        if online.isdigit() and int(online) >= takes:
            return True
        time.sleep(0.2)
    return False


def calibrate_monitor(checks, main, work):
    """The colour-bars button opens Monitor Calibration; after OK the row of
    controls looks as it did before the click (the button is up again)."""
    xdotool("mousemove", "--sync", "5", "5")
    time.sleep(0.5)
    before = part(screenshot(os.path.join(work, "controls-before.png")), main, CONTROLS)
    x, y, w, h = geometry(main)
    xdotool("mousemove", "--sync", str(x + int(w * COLOUR_BARS[0])), str(y + int(h * COLOUR_BARS[1])))
    time.sleep(0.3)
    xdotool("click", "1")
    dialog = find_window("^Monitor Calibration$", timeout=10)
    checks.report("calibration.dialog", dialog is not None, "the colour-bars button opens Monitor Calibration")
    if dialog is None:
        return
    time.sleep(0.5)
    xdotool("windowactivate", "--sync", dialog)
    xdotool("key", "Return")  # OK has the focus
    time.sleep(1.0)
    xdotool("mousemove", "--sync", "5", "5")
    time.sleep(0.5)
    after = part(screenshot(os.path.join(work, "controls-after.png")), main, CONTROLS)
    changed = int((np.abs(before - after).max(axis=2) > 24).sum()) if before.shape == after.shape else -1
    checks.report("calibration.button", not visible("^Monitor Calibration$") and changed == 0,
                  "%d pixels of the monitor controls differ from before the click" % changed)


def walk(checks, proc, camera, work, docs, values_holder):
    opened = open_new_project(checks, work, docs, values_holder)
    if opened is None:
        return
    main, project, clips, values = opened
    key = keys_to(main)

    time.sleep(1.0)
    screenshot(os.path.join(work, "project.png"))

    # The first take: about 10 s.
    key("KP_Multiply")
    time.sleep(10)
    key("Escape")
    wait_online(project, 1)

    # Calibration and back, from the Window menu's Workspace list: it opens
    # on New Workspace; Delete Workspace is off for a built-in workspace, so
    # Down goes to Revert Workspace, then Production, Pre Production,
    # Calibration.
    key("alt+w", "w", *["Down"] * 4, "Return")
    time.sleep(1.5)
    calibration = (screenshot(os.path.join(work, "calibration-1.png")), None)
    time.sleep(1.0)
    calibration = (calibration[0], screenshot(os.path.join(work, "calibration-2.png")))
    judge_monitor(checks, "calibration", calibration[0], calibration[1], main, camera)
    calibrate_monitor(checks, main, work)
    key("alt+w", "w", *["Down"] * 2, "Return")
    time.sleep(1.5)
    production = screenshot(os.path.join(work, "production-1.png"))
    time.sleep(1.0)
    judge_monitor(checks, "production", production, screenshot(os.path.join(work, "production-2.png")), main,
                  camera)

    # Split screen on and off while live, then the second take. That the
    # program answers after the split shows in the take's running time on
    # the duration display (drawn on the UI thread), for every camera.
    key(SPLIT_KEY)
    time.sleep(1.0)
    screenshot(os.path.join(work, "split-on.png"))
    key(SPLIT_KEY)
    time.sleep(1.0)
    screenshot(os.path.join(work, "split-off.png"))
    mark = len(values.samples) if values else 0
    key("KP_Multiply")
    time.sleep(5)
    shown = {d for _, _, d in values.samples[mark:] if d} if values else set()
    answered = proc.poll() is None and len(shown) >= 10
    checks.report("split-screen", answered, "after split screen on and off, %d running times of the second take%s"
                  % (len(shown), "; the program ended with %s" % proc.returncode if proc.poll() is not None else ""))
    if not answered and proc.poll() is None:
        backtrace(proc.pid, os.path.join(work, "split-backtrace.txt"))
    key("Escape")
    wait_online(project, 2)
    # Both takes in the Project panel, the last one selected, as the crew
    # sees them after the day's recording.
    screenshot(os.path.join(work, "project-panel.png"))

    # A take being finished may hold the program a while; one that stopped
    # answering earlier is not waited for as long.
    close_through_title_bar(checks, proc, main, values, work, 30 if answered else 10)

    first_take = judge_takes(checks, clips, project)
    judge_search_index(checks, project, os.path.join(work, "prefs"))
    judge_time_displays(checks, values, first_take, work, camera)
    if camera == "raw":
        judge_device_settings(checks, work)
        judge_alerts(checks, clips, project)
    judge_log(checks, os.path.join(work, "cache"))


# The drop indicator's red, across the foot of the Record button.
DROP_BAND = (217, 13, 13)


def band_pixels(shot, window):
    """Pixels of the drop indicator's red in the main window, the monitor's
    picture left out (a camera's own reds are no indicator)."""
    x, y, w, h = geometry(window)
    area = shot[y:y + h, x:x + w].copy()
    area[int(h * PICTURE[1]):int(h * PICTURE[3]), int(w * PICTURE[0]):int(w * PICTURE[2])] = 0
    return int((np.abs(area - np.array(DROP_BAND)).max(axis=2) <= 8).sum())


def drop_alerts(project):
    """The project's dropped-frames alert rows (type 13) with their clip's
    duration: type|intensity|start|end|duration each."""
    rows = run(["sqlite3", "-separator", "|", project,
                "SELECT d.type, d.intensity, d.start_TC, d.end_TC, c.duration FROM m_defects d "
                "JOIN m_clips c ON c.clip_guid = d.clip_guid WHERE d.type = 13;"]).stdout.split()
    return [r.split("|") for r in rows]


def drop_counts(work, project):
    """The counts the status line showed ("N frames dropped", in the
    program's log) and the one alert's count (-1 without exactly one)."""
    shown = []
    try:
        with open(os.path.join(work, "cache", "kelvra.log"), errors="replace") as log:
            for line in log:
                found = re.search(r'<ui\.statusline> <4> shows "(\d+) frames? dropped"', line)
                if found:
                    shown.append(int(found.group(1)))
    except OSError:
        pass
    alerts = drop_alerts(project)
    return shown, int(float(alerts[0][1])) if len(alerts) == 1 else -1


def walk_drops(checks, proc, work, docs, values_holder, throttle):
    """One take of a camera faster than the disk: the crew is told what was
    lost, on the status line, on the Record button and in the clip. The
    camera sends as fast as the program takes frames, so the buffer pool runs
    full within seconds; then the disk is let go (as a stalled disk comes
    back), so that the stop, which writes all that was queued, ends soon."""
    opened = open_new_project(checks, work, docs, values_holder)
    if opened is None:
        return
    main, project, clips, values = opened
    key = keys_to(main)
    time.sleep(1.0)
    before = band_pixels(screenshot(os.path.join(work, "drops-before.png")), main)
    key("KP_Multiply")
    during = 0
    for _ in range(20):
        time.sleep(1.0)
        during = band_pixels(screenshot(os.path.join(work, "drops-recording.png")), main)
        if during > 100:
            break
    if throttle:
        with open(throttle[0], "w") as rule:
            rule.write("%s 0\n" % throttle[1])
    key("Escape")
    # The take ends once what was queued is on the disk: its clip is online.
    for _ in range(60):
        time.sleep(1.0)
        online = run(["sqlite3", project, "SELECT count(*) FROM m_clips WHERE status = 3;"]).stdout.strip()
        if online not in ("", "0"):
            break
    # The take's own count comes to the status line after what it queued
    # before (the stop's own message among them).
    for _ in range(20):
        time.sleep(0.5)
        shown, count = drop_counts(work, project)
        if shown and shown[-1] == count:
            break
    after = band_pixels(screenshot(os.path.join(work, "drops-stopped.png")), main)
    checks.report("drops.indicator", before < 50 and during > 100 and after > 100,
                  "drop band pixels before the take %d, while recording %d, after it %d" % (before, during, after))
    close_through_title_bar(checks, proc, main, values, work, 30)

    shown, count = drop_counts(work, project)
    alerts = drop_alerts(project)
    checks.report("drops.status-line", bool(shown) and shown == sorted(shown) and shown[-1] == count,
                  "status line counts %s, the clip's alert %d" % (shown[-8:], count))
    checks.report("drops.alert", len(alerts) == 1 and count > 0
                  and 0 <= int(alerts[0][2]) <= int(alerts[0][3]) <= int(alerts[0][4]),
                  "type-13 rows (type|intensity|start|end|clip duration): %s" % alerts)
    takes = sorted(p for p in glob.glob(os.path.join(clips, "*")) if os.path.isfile(p))
    decoded = run(["ffmpeg", "-nostdin", "-v", "error", "-i", takes[0], "-f", "null", "-"]) if takes else None
    checks.report("drops.take", len(takes) == 1 and decoded.returncode == 0 and not decoded.stderr.strip(),
                  "files %s%s" % ([os.path.basename(t) for t in takes],
                                  "; " + decoded.stderr.strip()[:200] if decoded else ""))


def new_project_recording(checks, work, docs, values_holder):
    """A new project from the welcome screen and Record pressed a second
    later: the main window, project, clips folder, debug values and the key
    sender, or None where a step failed."""
    opened = open_new_project(checks, work, docs, values_holder)
    if opened is None:
        return None
    main, project, clips, values = opened
    key = keys_to(main)
    time.sleep(1.0)
    key("KP_Multiply")
    return main, project, clips, values, key


def walk_rate(checks, proc, work, docs, values_holder):
    """A raw camera at 25 frames a second whose pictures are recorded as
    720p at 59.94: one take of about 5 s. Its sound is the camera's tone at
    its level, as long as its pictures in the file, and the status line said
    why the take plays faster than life."""
    started = new_project_recording(checks, work, docs, values_holder)
    if started is None:
        return
    main, project, clips, values, key = started
    time.sleep(2)
    screenshot(os.path.join(work, "recording.png"))  # the status line says why
    time.sleep(3)
    key("Escape")
    time.sleep(2)
    close_through_title_bar(checks, proc, main, values, work, 30)
    takes = clip_files(checks, clips)
    checks.report("takes", len(takes) == 1, "files: %s" % [os.path.basename(t) for t in takes])
    if takes:
        judge_tone(checks, "take1", takes[0])
    with open(os.path.join(work, "program.out")) as out:
        said = [l for l in out if "<ui.statusline>" in l and "frame rate does not fit" in l]
    checks.report("status.rate", len(said) >= 1, said[0].strip() if said else "nothing said about the rate")


def judge_tone(checks, name, take):
    """The synthetic camera's 1 kHz tone at -20 dBFS on both channels of the
    take's first sound stream, as long as its pictures."""
    info = probe(take)
    video = [s for s in info.get("streams", []) if s.get("codec_type") == "video"]
    num, den = ((video[0].get("r_frame_rate", "0/1") if video else "0/1") + "/1").split("/")[:2]
    rate = float(num) / float(den) if float(den or 0) else 0
    frames = int(run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_packets", "-of", "csv=p=0", take]).stdout.strip() or 0)
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", take, "-map", "0:a:0", "-f", "s16le",
                          "-acodec", "pcm_s16le", "-ac", "2", "-ar", "48000", "-"], capture_output=True).stdout
    sound = np.frombuffer(pcm, dtype="<i2").reshape(-1, 2).astype(float)
    seconds = len(sound) / 48000.0
    pictures = frames / rate if rate else 0
    checks.report(name + ".sound.length", abs(seconds - pictures) <= 0.1,
                  "%.3f s of sound, %d pictures at %.3f fps (%.3f s)" % (seconds, frames, rate, pictures))
    # The first tenth of a second left out: it may start with a picture's
    # silence.
    steady = sound[4800:]
    levels = [20 * np.log10(np.sqrt(2 * np.mean(steady[:, c] ** 2)) / 32767) if len(steady) else -200
              for c in (0, 1)]
    checks.report(name + ".sound.level", all(abs(l + 20) <= 0.5 for l in levels),
                  "left %.2f dBFS, right %.2f dBFS (sent -20)" % tuple(levels))


def walk_disk_full(checks, proc, work, docs, values_holder):
    """One take into a disk that fills while it runs: the take ends when a
    write fails, what reached the disk stays one take that plays, no further
    take is started on the full disk, and the status line says why."""
    started = new_project_recording(checks, work, docs, values_holder)
    if started is None:
        return
    main, project, clips, values, key = started

    def failures():
        try:
            with open(os.path.join(work, "cache", "kelvra.log"), errors="replace") as log:
                return [line.strip() for line in log if re.search(r"<ui\.statusline> <4> shows \".*[Ff]ail", line)]
        except OSError:
            return []

    for _ in range(90):
        time.sleep(1.0)
        if failures():
            break
    # A few seconds more: a take started after the failure would show now.
    time.sleep(4.0)
    screenshot(os.path.join(work, "disk-full.png"))
    told = failures()
    checks.report("diskfull.told", bool(told), "status line: %s" % (told[-1][-120:] if told else "nothing failed"))
    takes = sorted(p for p in glob.glob(os.path.join(clips, "*")) if os.path.isfile(p))
    checks.report("diskfull.one-take", len(takes) == 1, "files %s" % [os.path.basename(t) for t in takes[:8]])
    streams = probe(takes[0]).get("streams", []) if takes else []
    frames = run(["ffmpeg", "-nostdin", "-v", "error", "-i", takes[0], "-map", "0:v", "-f", "null", "-"]) \
        if takes else None
    checks.report("diskfull.take", any(st.get("codec_type") == "video" for st in streams)
                  and frames is not None and frames.returncode == 0,
                  "streams %s%s" % ([st.get("codec_type") for st in streams],
                                    "; " + frames.stderr.strip()[:200] if frames else ""))
    close_through_title_bar(checks, proc, main, values, work, 30)
    # Read from a copy on another disk, as a crew would: the sqlite3 shell
    # cannot map the shared-memory file of a database on a full disk.
    copy = os.path.join(work, "project-copy")
    os.makedirs(copy, exist_ok=True)
    for part in glob.glob(glob.escape(project) + "*"):
        shutil.copy(part, copy)
    query = run(["sqlite3", os.path.join(copy, os.path.basename(project)), "SELECT count(*), group_concat(status) FROM m_clips;"])
    rows = query.stdout.strip()
    checks.report("diskfull.project", rows == "1|3", "clip rows and their status: %s%s" % (
        rows, "; " + query.stderr.strip()[:200] if query.stderr.strip() else ""))


def judge_log(checks, cache):
    """The program's log is in the cache folder, its first line the start."""
    try:
        with open(os.path.join(cache, "kelvra.log")) as log:
            first = log.readline()
    except OSError as error:
        first = str(error)
    checks.report("log", "Kelvra 5.0 starts" in first, "first line of kelvra.log: %r" % first)


def judge_device_settings(checks, work):
    """A raw camera that starts while no project is open takes the program's
    stored selection, and the preferences keep what the camera chose. The
    synthetic camera's own log of the settings calls it took shows what it
    was sent: the stored picture format (DVCPRO format index 28 at 720x576)
    and time source (1, the camera's clock), the damaged external output
    (7) never; the preferences afterwards hold it as 1."""
    import xml.etree.ElementTree as ElementTree
    stored = {}
    try:
        root = ElementTree.parse(os.path.join(work, "prefs", "AppPropsKelv.xml")).getroot()
        for prop in root.iter("PROPERTY"):
            entry = prop.find("ENTRY")
            if prop.get("NAME") in ("VideoFormat", "ExternalOutput", "TimeCodeSource") and entry is not None \
                    and len(entry):
                stored[prop.get("NAME")] = (entry[0].text or "").strip()
    except (OSError, ElementTree.ParseError) as error:
        stored["error"] = str(error)
    checks.report("device.settings", stored.get("VideoFormat") == "28" and stored.get("ExternalOutput") == "1"
                  and stored.get("TimeCodeSource") == "1", "preferences after the walk: %s" % stored)
    try:
        with open(os.path.join(work, "settings.log")) as log:
            calls = [line.split() for line in log if line.strip()]
    except OSError:
        calls = []
    # "set <mask> <v2>,<v4>,<v8>,<v16>,<v32>,<v64>,<v128> -> <result>"
    sets = [(int(c[1]), [int(v) for v in c[2].split(",")]) for c in calls if c[0] == "set"]
    formats = [values[2] for mask, values in sets if mask & 8]
    sources = [values[5] for mask, values in sets if mask & 64]
    outputs = [values[4] for mask, values in sets if mask & 32]
    words = [int(c[3]) for c in calls if c[0] == "ask" and c[1] == "16"]
    checks.report("device.settings.sent", formats[:1] == [28] and sources[:1] == [1] and 7 not in outputs
                  and 7 not in words, "the camera was sent formats %s, time sources %s, external outputs %s "
                  "(asked with %s)" % (formats, sources, outputs, words))


def backtrace(pid, path):
    """Where the program's UI thread stands, for the one who reads why a
    step did not answer (with gdb, where it is installed)."""
    if run(["sh", "-c", "command -v gdb"]).returncode != 0:
        return
    out = run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 60"], timeout=60)
    with open(path, "w") as trace:
        trace.write(out.stdout)


def probe(path):
    out = run(["ffprobe", "-v", "error", "-show_entries",
               "stream=codec_type,codec_name,r_frame_rate:format=duration", "-of", "json", path])
    try:
        return json.loads(out.stdout)
    except ValueError:
        return {}


def clip_files(checks, clips):
    """The takes in the clips folder. A take whose format holds no XMP of its
    own (an HDV transport stream) gets its document id in a sidecar beside
    it once the program has read it: each sidecar must name a take, pass
    xmllint and carry a document id."""
    files = sorted(p for p in glob.glob(os.path.join(clips, "*")) if os.path.isfile(p))
    takes = [p for p in files if not p.lower().endswith(".xmp")]
    stems = {os.path.splitext(t)[0] for t in takes}
    for sidecar in (p for p in files if p.lower().endswith(".xmp")):
        name = os.path.basename(sidecar)
        lint = run(["xmllint", "--noout", sidecar])
        with open(sidecar, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        good = os.path.splitext(sidecar)[0] in stems and lint.returncode == 0 and "xmp.did:" in text
        checks.report("sidecar." + name, good, "beside a take, xmllint %d, document id %s"
                      % (lint.returncode, "xmp.did:" in text))
    return takes


def judge_takes(checks, clips, project):
    takes = clip_files(checks, clips)
    checks.report("takes", len(takes) == 2, "files: %s" % [os.path.basename(t) for t in takes])
    first = None
    for i, take in enumerate(takes):
        name = "take%d" % (i + 1)
        info = probe(take)
        if i == 0:
            first = float(info.get("format", {}).get("duration", 0) or 0)
        streams = info.get("streams", [])
        video = [s for s in streams if s.get("codec_type") == "video"]
        audio = [s for s in streams if s.get("codec_type") == "audio"]
        checks.report(name + ".video", len(video) == 1, "%s" % [s.get("codec_name") for s in video])
        checks.report(name + ".audio", len(audio) >= 1, "%s" % [s.get("codec_name") for s in audio])
        duration = float(info.get("format", {}).get("duration", 0) or 0)
        if video:
            # The pictures in the file against the time they span (their
            # presentation times, first to last and one frame more): a lost
            # or doubled picture shows as a difference. ffprobe's own duration
            # starts at the first packet, which in an HDV take is the I
            # picture after which the group's first B pictures are shown.
            num, den = (video[0].get("r_frame_rate", "0/1") + "/1").split("/")[:2]
            rate = float(num) / float(den) if float(den or 0) else 0
            listed = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", take]).stdout
            times = [float(t) for t in (line.split(",")[0] for line in listed.splitlines()) if t not in ("", "N/A")]
            span = max(times) - min(times) + 1 / rate if times and rate else 0
            frames = len(times)
            checks.report(name + ".frames", rate > 0 and abs(frames - span * rate) <= 2,
                          "%d frames over %.3f s at %.3f fps (file %.3f s)" % (frames, span, rate, duration))
        decoded = run(["ffmpeg", "-nostdin", "-v", "error", "-i", take, "-f", "null", "-"])
        errors = (decoded.stderr or "").strip().splitlines()
        checks.report(name + ".decodes", decoded.returncode == 0 and not errors,
                      "; ".join(errors[:3]) if errors else "clean")
    rows = run(["sqlite3", "-separator", "|", project,
                "SELECT filename, status, filesize, duration, frame_dur FROM m_clips ORDER BY clipname;"])
    lines = [l.split("|") for l in rows.stdout.strip().splitlines() if l]
    online = [l for l in lines if len(l) == 5 and l[1] == "3"]
    checks.report("project.clips", len(online) == 2 and len(lines) == 2,
                  "rows (file|status|size|duration|frame): %s" % lines)
    for row in lines:
        path = os.path.join(clips, row[0])
        if not os.path.isfile(path):
            checks.report("project.file " + row[0], False, "no such file")
            continue
        size_ok = row[2] == str(os.path.getsize(path))
        seconds = float(probe(path).get("format", {}).get("duration", 0) or 0)
        stored = int(row[3] or 0) / TICKS
        frame = int(row[4] or 0) / TICKS
        checks.report("project.size " + row[0], size_ok, "row %s, file %d" % (row[2], os.path.getsize(path)))
        checks.report("project.duration " + row[0], abs(stored - seconds) <= max(frame, 0.04) * 1.5,
                      "row %.3f s, file %.3f s" % (stored, seconds))
    return first


def judge_search_index(checks, project, prefs):
    # The project's metadata search index holds one row per clip, under the
    # clip's GUID, in the preferences folder, named after the project.
    name = os.path.splitext(os.path.basename(project))[0]
    index = os.path.join(prefs, "Metadata Caches", name + ".kvmdc")
    clips = run(["sqlite3", project, "SELECT clip_guid FROM m_clips ORDER BY 1;"]).stdout.split()
    rows = run(["sqlite3", index, "SELECT UID FROM UIDTable ORDER BY 1;"]).stdout.split() \
        if os.path.isfile(index) else []
    checks.report("index.rows", bool(clips) and rows == clips,
                  "index %s: %s; project clips %s" % (index, rows, clips))


def run_starts(flags, seconds_per_item, gap):
    """The times at which runs of set flags begin; runs closer than `gap`
    seconds are one."""
    starts, last = [], None
    for i in np.flatnonzero(flags):
        t = i * seconds_per_item
        if last is None or t - last > gap:
            starts.append(t)
        last = t
    return starts


def file_faults(take):
    """Where the take's file has clipped sound and white pictures: the
    starts of runs of full-scale samples (ffmpeg's PCM) and of pictures
    whose darkest pixel is white (ffmpeg's signalstats)."""
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", take, "-map", "0:a:0", "-f", "s16le",
                          "-acodec", "pcm_s16le", "-ac", "2", "-ar", "48000", "-"], capture_output=True).stdout
    samples = np.frombuffer(pcm, dtype="<i2").reshape(-1, 2)
    clipped = run_starts(np.abs(samples[:, 0].astype(np.int32)) >= 32000, 1 / 48000, 0.1)
    stats = run(["ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=%s,signalstats" % take,
                 "-show_entries", "frame_tags=lavfi.signalstats.YLOW", "-of", "csv=p=0"]).stdout
    ylow = np.array([float(v) for v in stats.split() if v.strip()])
    white = run_starts(ylow >= 230, 1 / RATE, 0.1)
    return clipped, white


def judge_alerts(checks, clips, project):
    """The first take's alerts (the project's rows) against the faults its
    file holds: a clipping alert on each channel within two frames of every
    burst, an overbright alert within two frames of every white run, nothing
    else; the file's XMP (exiftool) holds no alerts."""
    rows = run(["sqlite3", "-separator", "|", project,
                "SELECT c.filename, d.type, d.start_TC FROM m_defects d JOIN m_clips c ON c.clip_guid = d.clip_guid "
                "ORDER BY c.clipname, d.type, d.start_TC;"]).stdout.splitlines()
    takes = sorted(p for p in glob.glob(os.path.join(clips, "*")) if os.path.isfile(p))
    if not takes:
        checks.report("take1.alerts", False, "no take")
        return
    take = takes[0]
    alerts = {}
    for row in rows:
        name, kind, start = row.rsplit("|", 2)
        if name == os.path.basename(take):
            alerts.setdefault(int(kind), []).append(int(start) / TICKS)
    clipped, white = file_faults(take)
    frame = 1 / RATE

    def matched(kind, faults, frames):
        # Each fault has an alert beginning within two frames of it, and each
        # alert begins inside a fault (the analyzer may report a long one
        # as alerts that follow each other). A sound alert is placed by the
        # frames still queued for the file as the last progress report
        # counted them, which on a busy machine may be a frame old.
        got = alerts.get(kind, [])
        near = 2 * frame * 1.01
        return (bool(faults) and all(any(abs(a - f) <= near for a in got) for f in faults)
                and all(any(f - near <= a <= f + frames * frame for f in faults) for a in got))

    detail = "alerts %s; clipped sound in the file at %s, white pictures at %s" % (
        {k: ["%.3f" % t for t in v] for k, v in alerts.items()}, ["%.3f" % t for t in clipped],
        ["%.3f" % t for t in white])
    # The pre-roll is part of the file: every burst of clipped sound and
    # every run of white pictures in it is marked, and nothing where the
    # file has no fault (its first frame among them).
    ok = (matched(2, clipped, CLIP_FRAMES) and matched(3, clipped, CLIP_FRAMES) and
          matched(1, white, WHITE_FRAMES) and set(alerts) <= {1, 2, 3})
    checks.report("take1.alerts", ok, detail)
    # Faults wholly in the pre-roll: marked where the file has them.
    early = [f for f in clipped if f < PRE_ROLL_SECONDS]
    checks.report("take1.alerts.preroll", all(any(abs(a - f) <= frame * 1.01 for a in alerts.get(2, []))
                                              for f in early), detail)
    xmp = run(["exiftool", "-X", "-XMP:all", take]).stdout
    checks.report("take1.xmp", "xmpDM" in xmp and "Alert" not in xmp,
                  "%d characters of XMP, %s" % (len(xmp), "alerts in it" if "Alert" in xmp else "no alerts"))


def judge_time_displays(checks, values, first_take, work, camera):
    if values is None:
        checks.report("time.values", False, "the program's debug values never listened")
        return
    with open(os.path.join(work, "time-displays.txt"), "w") as out:
        for t, c, d in values.samples:
            out.write("%7.2f %s %s\n" % (t, c, d))
    checks.report("time.values", values.error is None and len(values.samples) > 50,
                  "%d readings%s" % (len(values.samples), "; " + values.error if values.error else ""))

    def seconds(c):
        return ((c[0] * 60 + c[1]) * 60 + c[2]) + c[3] / RATE

    # Live: the camera's own time code at its rate, 00..24 frames and ':'.
    # A display made anew by a workspace switch starts at zero.
    readings = [(t, c) for t, c, _ in values.samples if c and seconds(c) > 0]
    sample_at = {t: j for j, (t, _, _) in enumerate(values.samples)}
    current = [c for _, c in readings]
    frames = max((c[3] for c in current), default=-1)
    separators = sorted({c[4] for c in current})
    checks.report("time.current.rate", bool(current) and frames <= RATE - 1 and separators == [":"],
                  "frames up to %d, separators %s over %d readings" % (frames, separators, len(current)))
    if camera == "dv":
        # The DV camera's tape starts at 10:00:00:00 and plays on from there.
        first = seconds(current[0]) if current else 0
        checks.report("time.current.tape", 36000 <= first < 36000 + 300,
                      "first live time code %s" % (current[0] if current else "none",))
    # It keeps pace with the clock between readings: no jump ahead or back
    # (a reading late because the program was busy is no jump). At a take's
    # start and end the recorder's reports take over the display and hand it
    # back: a camera without a time code of its own (raw, HDV) shows the
    # take's position while it records, and a DV camera's first report of
    # the take may carry the pre-roll's older time code. Two jumps a take at
    # most, and none elsewhere.
    def jumps_in(part):
        steps = [(seconds(b) - seconds(a)) - (tb - ta) for (ta, a), (tb, b) in zip(part, part[1:])]
        return [i for i, step in enumerate(steps) if abs(step) >= 1.0]

    def describe(part, jumps, what="jumps"):
        return "; %s at %s s into the walk" % (what, ", ".join(
            "%.1f (%s to %s)" % (part[i + 1][0], part[i][1], part[i + 1][1]) for i in jumps[:6])) if jumps else ""

    def counting(j):
        """Whether the duration display counts a take at the j-th sample."""
        d = values.samples[j][2] if 0 <= j < len(values.samples) else None
        return d is not None and seconds(d) > 0

    def take_start(part, i):
        """Whether the step after reading i is a take's start as a camera
        without a time code of its own hands it over: the current display
        lands on the take's newest frame, the frame being written (the
        duration) and the frames queued behind it: the pre-roll and what
        came in while the take's first reports were on their way. The
        duration display starts counting with the step, or with the reading
        before it: the current display is read first, so a reading may hold
        the camera's last clock beside the take's first duration (and the
        duration may be a frame ahead)."""
        (ta, _), (tb, b) = part[i], part[i + 1]
        j, k = sample_at[ta], sample_at[tb]
        if not counting(k) or (counting(j) and counting(j - 1)):
            return False
        queued = seconds(b) - seconds(values.samples[k][2])
        return -2 / RATE <= queued <= PRE_ROLL_WINDOW + 1.0

    # The first second of readings is judged on its own: the program has
    # just learnt the camera's rate. Record may come within it: a DV
    # camera's time code then goes on through the take's queued pre-roll,
    # but a camera without one goes from its own clock to the take's
    # position, a step back once its clock has run past the pre-roll's
    # length (a busy machine slow to open the project), as at every later
    # take's start. That hand-over is one of the take's two; no other jump.
    start = [r for r in readings if r[0] < 1.0]
    later = [r for r in readings if r[0] >= 1.0]
    jumps = jumps_in(start)
    handed = [i for i in jumps if take_start(start, i)][:1]
    jumps = [i for i in jumps if i not in handed]
    checks.report("time.current.start", len(jumps) == 0, "%d jumps in the first second%s%s" % (
        len(jumps), describe(start, jumps), describe(start, handed, "the take's start handed over")))
    jumps = jumps_in(later)
    allowed = 4 - len(handed)
    checks.report("time.current.steady", len(later) > 1 and len(jumps) <= allowed,
                  "%d jumps of a second or more (%d allowed)%s" % (len(jumps), allowed, describe(later, jumps)))
    # The duration display counts the first take as its file holds it.
    durations = [d for _, _, d in values.samples if d]
    longest = max((seconds(d) for d in durations), default=0)
    separators = sorted({d[4] for d in durations})
    frames = max((d[3] for d in durations), default=-1)
    # An HDV take is cut back to its last whole group of pictures (up to
    # half a second) when it ends; the display counted to the last frame.
    checks.report("time.duration", first_take is not None and abs(longest - first_take) <= 0.75
                  and frames <= RATE - 1 and separators == [":"],
                  "longest shown %.2f s for a first take of %s s, frames up to %d, separators %s"
                  % (longest, first_take, frames, separators))


if __name__ == "__main__":
    sys.exit(main())
