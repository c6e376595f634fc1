#!/usr/bin/env python3
"""Menu commands given by keyboard, then typing, in the real program driven
from outside with xdotool: a new project from the welcome screen, Window >
Metadata chosen with Alt+W then M, then Window > Workspace > New Workspace
with Alt+W, W, N and "nn scene" typed as the new workspace's name. Judged
from outside: no key is left held down in the X server once the project is
open (the server's key map), and the name the program stores (the
workspace's file in the preferences folder) is the name typed, every "n"
of it.

    menu_keys_walk.py PROGRAM SOURCE WORK TAPES

Prints "CHECK <name> PASS|FAIL <detail>" lines; answers 1 when one failed.
The screenshot of the typed name stays in WORK."""

import ctypes
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk  # noqa: E402

NAME = "nn scene"


def keys_held():
    """The key codes the X server holds down now (XQueryKeymap)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return None
    bits = ctypes.create_string_buffer(32)
    x11.XQueryKeymap(display, bits)
    x11.XCloseDisplay(display)
    raw = bits.raw
    return [code for code in range(256) if raw[code // 8] >> (code % 8) & 1]


def stored_names(prefs):
    return [os.path.splitext(os.path.basename(p))[0]
            for p in glob.glob(os.path.join(prefs, "Workspaces", "User", "*.xml"))]


def walk(checks, work, prefs, docs, holder):
    opened = crew_walk.open_new_project(checks, work, docs, holder)
    if opened is None:
        return
    main_window = opened[0]
    time.sleep(1.0)
    held = keys_held()
    checks.report("no-key-held", held == [], "key codes held down: %r" % held)
    key = crew_walk.keys_to(main_window)
    key("alt+w", "m")
    time.sleep(1.5)
    key("alt+w", "w", "n")
    dialog = crew_walk.find_window("^New Workspace$", timeout=15)
    checks.report("new-workspace-dialog", dialog is not None, "N in Window > Workspace")
    if dialog is None:
        crew_walk.screenshot(os.path.join(work, "no-dialog.png"))
        return
    time.sleep(0.5)
    crew_walk.xdotool("windowactivate", "--sync", dialog)
    crew_walk.xdotool("key", "ctrl+a", "BackSpace")
    crew_walk.xdotool("type", "--delay", "80", NAME)
    time.sleep(0.3)
    crew_walk.screenshot(os.path.join(work, "name-typed.png"))
    crew_walk.xdotool("key", "Return")
    names = []
    for _ in range(50):
        names = stored_names(prefs)
        if names:
            break
        time.sleep(0.1)
    checks.report("name-typed-whole", names == [NAME], "stored: %r" % names)


def main():
    program, source, work, tapes = sys.argv[1:5]
    checks = crew_walk.Checks()
    prefs = os.path.join(work, "prefs")
    docs = os.path.join(work, "docs")
    for folder in (prefs, docs, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = crew_walk.make_material("dv", work, tapes)
    crew_walk.make_preferences(source, prefs, "dv")
    env = crew_walk.program_env(program, work, prefs, docs, settings)
    holder = []
    # open_new_project reads the debug port from program.out.
    with open(os.path.join(work, "program.out"), "w") as log:
        proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            walk(checks, work, prefs, docs, holder)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            for values in holder:
                values.stop = True
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
