#!/usr/bin/env python3
"""A crew notes a take in the real program, driven from outside with
xdotool: a new project from the welcome screen, a take of about 4 s recorded
from the DV test camera, the Comment Markers panel opened from the Window
menu, preset text 3 pressed with Ctrl+3 on the selected take, and a quit
through the window's close button. The sqlite3 shell judges the marker
stored with the take; the screenshots stay in the work folder.

    comment_markers_walk.py PROGRAM SOURCE WORK TAPES
"""

import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import crew_walk  # noqa: E402

NOTE = "Boom in shot"


def preset_preferences(prefs):
    """Preset text 3 joins the walk's preferences file."""
    path = os.path.join(prefs, "AppPropsKelv.xml")
    with open(path) as f:
        text = f.read()
    preset = '      <PROPERTY NAME="Pellnote3"><ENTRY><WCSTRING>%s</WCSTRING></ENTRY></PROPERTY>\n' % NOTE
    with open(path, "w") as out:
        out.write(text.replace("    </PROPERTYSET></ENTRY></PROPERTY>", preset + "    </PROPERTYSET></ENTRY></PROPERTY>", 1))


def main():
    program, source, work, tapes = sys.argv[1:5]
    checks = crew_walk.Checks()
    prefs = os.path.join(work, "prefs")
    docs = os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = crew_walk.make_material("dv", work, tapes)
    crew_walk.make_preferences(source, prefs, "dv")
    preset_preferences(prefs)
    env = crew_walk.program_env(program, work, prefs, docs, settings)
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
        key("KP_Multiply")
        time.sleep(4)
        key("Escape")
        time.sleep(5)
        # Window > Comment Markers, then the take (selected once recorded)
        # gets preset 3.
        key("alt+w", "o", "Return")
        time.sleep(1.5)
        key("ctrl+3")
        time.sleep(1.5)
        crew_walk.screenshot(os.path.join(work, "marked.png"))
        crew_walk.close_through_title_bar(checks, proc, main_window, values, work, 30)
        rows = subprocess.run(["sqlite3", project, "select note, start_TC from m_userDefects;"],
                              capture_output=True, text=True).stdout.split("\n")
        rows = [r for r in rows if r]
        checks.report("marker", len(rows) == 1 and rows[0].startswith(NOTE + "|"), " ".join(rows))
        checks.report("take-file", bool(glob.glob(os.path.join(clips, "*.avi"))), clips)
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
