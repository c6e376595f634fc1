#!/usr/bin/env python3
"""A crew plans and shoots in the real program, driven from outside with
xdotool: a new project from the welcome screen, two shot placeholders made
with the New Shot shortcut (Ctrl+Shift+S), a take recorded from the DV test
camera into a new shot, then quit through the window's close button. The
sqlite3 shell judges the project; the screenshots stay in the work folder.

    project_panel_walk.py PROGRAM SOURCE WORK TAPES
"""

import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import crew_walk  # noqa: E402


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
        crew_walk.screenshot(os.path.join(work, "recorded.png"))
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
