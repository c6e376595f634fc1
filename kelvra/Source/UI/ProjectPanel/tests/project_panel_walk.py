#!/usr/bin/env python3
"""A crew plans and shoots in the real program, driven from outside with
xdotool: a new project from the welcome screen, two shot placeholders made
with the New Shot shortcut (Ctrl+Shift+S), a take recorded from the DV test
camera into a new shot, ticked Good in its row, played, given a poster
frame with the Field Monitor's button and a still grabbed beside it, the
columns changed in the Metadata Display dialog, then quit through the
window's close button. The sqlite3 shell judges the project (the poster
frame against the still, by PIL), xmlstarlet the workspace file's columns;
the screenshots stay in the work folder.

    project_panel_walk.py PROGRAM SOURCE WORK TAPES
"""

import glob
import os
import struct
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import crew_walk  # noqa: E402


# The Field Monitor's poster-frame and still-grab buttons, from the main
# window's top left, in the Production workspace the walk opens.
POSTER_BUTTON = (383, 466)
STILL_BUTTON = (349, 466)
FLYOUT_BUTTON = (600, 529)
DISPLAY_ITEM = (677, 548)
# In the Metadata Display dialog: the Duration and Title boxes and OK.
DIALOG_DURATION = (35, 102)
DIALOG_TITLE = (35, 202)
DIALOG_OK = (368, 432)


def selected_row(shot, window):
    """The middle line of the selected row of the Project panel (its blue
    band, the longest run of blue lines below the panel's header), or None."""
    x, y, w, h = crew_walk.geometry(window)
    top = y + int(h * 0.75)
    column = shot[top:y + h, x + 8]
    blue = (column[:, 2] > 140) & (column[:, 2] - column[:, 0] > 50)
    best, start = (0, 0), None
    for i, b in enumerate(list(blue) + [False]):
        if b and start is None:
            start = i
        elif not b and start is not None:
            best = max(best, (i - start, start))
            start = None
    if best[0] < 15:
        return None
    return top + best[1] + best[0] // 2


def box_in_row(shot, window, line):
    """The middle of the first check box in the selected row: a dark square
    of 8 to 14 pixels inside the blue band."""
    x, y, w, h = crew_walk.geometry(window)
    band = shot[line, x:x + w // 2]
    dark = list((band.max(axis=1) < 110) & (band.max(axis=1) - band.min(axis=1) < 20)) + [False]
    start = None
    for i, d in enumerate(dark):
        if d and start is None:
            start = i
        elif not d and start is not None:
            if 8 <= i - start <= 14:
                return x + (start + i) // 2
            start = None
    return None


def poster_against_still(project, clips_folder):
    """The take's stored thumbnail and the grabbed still scaled to it: the
    mean difference as stored and upside down."""
    guid = subprocess.run(["sqlite3", project, "select clip_guid from m_clips where filename like '%.avi';"],
                          capture_output=True, text=True).stdout.split()
    blob = subprocess.run(["sqlite3", project, "select hex(thumbnail) from m_thumbnails where clip_guid = '%s';"
                           % (guid[0] if guid else "")], capture_output=True, text=True).stdout.strip()
    stills = glob.glob(os.path.join(os.path.dirname(project), "Grabbed Stills", "*"))
    if not blob or not stills:
        return None, "thumbnail %d bytes, stills %s" % (len(blob) // 2, stills)
    data = bytes.fromhex(blob)
    width, height, stride = struct.unpack_from("<III", data, 0)
    depth = struct.unpack_from("<H", data, 40)[0]
    flags = struct.unpack_from("<H", data, 42)[0]
    pixels = np.frombuffer(data[84:84 + stride * height], dtype=np.uint8).reshape(height, stride)
    thumb = pixels[:, :width * depth].reshape(height, width, depth)[:, :, 2::-1].astype(int)
    if flags & 2:
        thumb = thumb[::-1]
    still = np.asarray(Image.open(stills[0]).convert("RGB").resize((width, height), Image.BILINEAR)).astype(int)
    upright = float(np.abs(thumb - still).mean())
    flipped = float(np.abs(thumb[::-1] - still).mean())
    return (upright, flipped), "%dx%d thumbnail: %.1f upright, %.1f upside down against %s" % (
        width, height, upright, flipped, os.path.basename(stills[0]))


def main():
    program, source, work, tapes = sys.argv[1:5]
    checks = crew_walk.Checks()
    prefs = os.path.join(work, "prefs")
    docs = os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = crew_walk.make_material("dv", work, tapes)
    crew_walk.make_preferences(source, prefs, "dv")
    # The walk's own key for Project > Break Out Scene..., which has none.
    shortcuts = os.path.join(prefs, "Shortcuts", "Walk.xml")
    with open(shortcuts) as f:
        keys = f.read()
    with open(shortcuts, "w") as f:
        f.write(keys.replace("</keymap>", "  <keycmd><cmd>Project.BreakOutScene</cmd><uchar>B</uchar>"
                                          "<mod><alt/><shift/></mod></keycmd>\n</keymap>"))
    env = dict(os.environ, KELVRA_PREFS_DIR=prefs, KELVRA_DOCS_DIR=docs,
               KELVRA_CACHE_DIR=os.path.join(work, "cache"), KELVRA_RUNTIME_DIR=os.path.join(work, "runtime"),
               KELVRA_PLUGINS_DIR=os.path.join(os.path.dirname(program), "plugins"),
               KELVRA_CAPTURE_SETTINGS=settings, KELVRA_DEBUG_VALUES_PORT="0", SDL_AUDIODRIVER="dummy",
               SDL_VIDEODRIVER="dummy", QT_QPA_PLATFORM="xcb", ASAN_OPTIONS="detect_leaks=0")
    log = open(os.path.join(work, "program.out"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    holder = []
    try:
        opened = crew_walk.open_new_project(checks, work, docs, holder)
        if opened is None:
            return 1
        main_window, project, clips, values = opened
        key = crew_walk.keys_to(main_window)
        time.sleep(1.0)
        # A new shot opens its name for typing: the first is named in place,
        # the second keeps its name (Escape).
        key("ctrl+shift+s")
        time.sleep(0.5)
        crew_walk.screenshot(os.path.join(work, "naming.png"))
        crew_walk.xdotool("type", "--delay", "80", "Kitchen")
        time.sleep(0.5)
        crew_walk.xdotool("key", "Return")
        time.sleep(0.5)
        key("ctrl+shift+s")
        time.sleep(0.5)
        key("Escape")
        time.sleep(1.0)
        crew_walk.screenshot(os.path.join(work, "placeholders.png"))
        # Break Out Scene on the selected shot: 2 ECU and 1 WS, typed into
        # the dialog's fields (a click opens a field, Return takes it).
        key("alt+shift+b")
        dialog = crew_walk.find_window("^Break Out Scene$", timeout=10)
        checks.report("break-out-dialog", dialog is not None, "the Break Out Scene dialog")
        if dialog is not None:
            time.sleep(0.5)
            for x, y, text in ((289, 42, "2"), (289, 139, "1")):
                crew_walk.xdotool("mousemove", "--window", dialog, "--sync", str(x), str(y))
                crew_walk.xdotool("click", "1")
                time.sleep(0.3)
                crew_walk.xdotool("type", "--delay", "30", text)
                crew_walk.xdotool("key", "Return")
                time.sleep(0.3)
            crew_walk.screenshot(os.path.join(work, "break-out-scene.png"))
            crew_walk.xdotool("mousemove", "--window", dialog, "--sync", "363", "22")
            crew_walk.xdotool("click", "1")
            time.sleep(1.0)
            crew_walk.screenshot(os.path.join(work, "broken-out.png"))
        # A third shot, selected, takes the recording: the other two stay
        # placeholders.
        key("ctrl+shift+s")
        time.sleep(0.5)
        key("Escape")
        key("KP_Multiply")
        time.sleep(4)
        key("Escape")
        time.sleep(5)
        shot = crew_walk.screenshot(os.path.join(work, "recorded.png"))
        # The take's row is selected: its Good box is ticked in place.
        line = selected_row(shot, main_window)
        box = box_in_row(shot, main_window, line) if line is not None else None
        checks.report("good-box-found", box is not None, "row line %s, box %s" % (line, box))
        if box is not None:
            crew_walk.xdotool("mousemove", "--sync", str(box), str(line))
            crew_walk.xdotool("click", "1")
            time.sleep(1.0)
            crew_walk.screenshot(os.path.join(work, "ticked-good.png"))
            # A double click on its name plays it; the Field Monitor's
            # poster-frame button and, beside it, the still grabber take
            # the frame shown.
            x, y, w, h = crew_walk.geometry(main_window)
            crew_walk.xdotool("mousemove", "--sync", str(x + 70), str(line))
            crew_walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            time.sleep(2.5)
            crew_walk.screenshot(os.path.join(work, "playing.png"))
            for button in (POSTER_BUTTON, STILL_BUTTON):
                crew_walk.xdotool("mousemove", "--sync", str(x + button[0]), str(y + button[1]))
                crew_walk.xdotool("click", "1")
                time.sleep(1.5)
            crew_walk.screenshot(os.path.join(work, "poster-frame.png"))
            # The panel's flyout: Metadata Display... chooses the columns.
            crew_walk.xdotool("mousemove", "--sync", str(x + FLYOUT_BUTTON[0]), str(y + FLYOUT_BUTTON[1]))
            crew_walk.xdotool("click", "1")
            time.sleep(1.0)
            crew_walk.screenshot(os.path.join(work, "flyout.png"))
            crew_walk.xdotool("mousemove", "--sync", str(x + DISPLAY_ITEM[0]), str(y + DISPLAY_ITEM[1]))
            crew_walk.xdotool("click", "1")
            dialog = crew_walk.find_window("^Metadata Display$", timeout=10)
            checks.report("metadata-display-dialog", dialog is not None, "the Metadata Display dialog")
            time.sleep(1.0)
            crew_walk.screenshot(os.path.join(work, "metadata-display.png"))
            if dialog is not None:
                # Duration goes, Dublin Core's Title comes, then OK.
                for at in (DIALOG_DURATION, DIALOG_TITLE, DIALOG_OK):
                    crew_walk.xdotool("mousemove", "--window", dialog, "--sync", str(at[0]), str(at[1]))
                    crew_walk.xdotool("click", "1")
                    time.sleep(0.4)
                time.sleep(1.0)
                crew_walk.screenshot(os.path.join(work, "columns-chosen.png"))
        crew_walk.close_through_title_bar(checks, proc, main_window, values, work, 30)
        rows = subprocess.run(["sqlite3", project, "select status, filename from m_clips order by sequence;"],
                              capture_output=True, text=True).stdout.split()
        statuses = [r.split("|")[0] for r in rows]
        checks.report("placeholders", statuses.count("1") >= 5, " ".join(rows))
        sizes = subprocess.run(["sqlite3", project, "select hex(xmp_blob) from m_xmpBlobs;"], capture_output=True,
                               text=True).stdout.split()
        shot_size = [bytes.fromhex(x).decode(errors="replace") for x in sizes]
        made = sum(1 for x in shot_size if "<xmpDM:shotSize>ECU<" in x or 'xmpDM:shotSize="ECU"' in x)
        wide = sum(1 for x in shot_size if "<xmpDM:shotSize>WS<" in x or 'xmpDM:shotSize="WS"' in x)
        checks.report("broken-out", made == 2 and wide == 1, "%d ECU and %d WS placeholders" % (made, wide))
        checks.report("take", "3" in statuses or "4" in statuses, " ".join(rows))
        checks.report("take-file", bool(glob.glob(os.path.join(clips, "*.avi"))), clips)
        names = subprocess.run(["sqlite3", project, "select hex(xmp_blob) from m_xmpBlobs;"], capture_output=True,
                               text=True).stdout
        checks.report("named-in-place", "Kitchen".encode().hex().upper() in names, "a shot named Kitchen")
        good = subprocess.run(["sqlite3", project, "select hex(b.xmp_blob) from m_xmpBlobs b join m_clips c on "
                               "b.clip_guid = c.clip_guid where c.filename like '%.avi';"],
                              capture_output=True, text=True).stdout.strip()
        text = bytes.fromhex(good).decode(errors="replace") if good else ""
        checks.report("good-ticked", "<xmpDM:good>True<" in text or 'xmpDM:good="True"' in text,
                      "the take's Good in its XMP")
        # The columns as the workspace file keeps them once the program quit.
        entries = subprocess.run(["xmlstarlet", "sel", "-t", "-m", "//prop.pair[key='ColumnInfoPath_EntryName']",
                                  "-v", "string", "-n", os.path.join(prefs, "Workspaces", "LastUsed.xml")],
                                 capture_output=True, text=True).stdout.split()
        checks.report("columns-chosen", "title" in entries and "duration" not in entries and "good" in entries,
                      " ".join(entries))
        judged, detail = poster_against_still(project, clips)
        checks.report("poster-frame", judged is not None and judged[0] < 30 and judged[0] < judged[1], detail)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for v in holder:
            v.stop = True
        log.close()
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
