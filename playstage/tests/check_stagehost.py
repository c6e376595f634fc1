#!/usr/bin/env python3
"""Runs the stage host in the X server of DISPLAY, takes a screenshot of the
whole screen with ImageMagick's `import -window root`, and judges the
host's window against the pattern frame numpy draws: every pixel within 2
levels.

  check_stagehost.py STAGEHOST PLAYER_FILE WORK_FOLDER [MODE [ARGUMENT]]

MODE is handed to the stage host ("put": the frame it shows is one put
on the player's desktop output; "timeline": once it waits, xdotool clicks
into its window, which puts a timeline whose frame the host renders from
its cutlist; "sequence RENDERER_FILE": a player of a sequence whose frames
the renderer module draws)."""
import os
import select
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_shot import grab_screen  # noqa: E402

stagehost, player, work = sys.argv[1:4]
mode = sys.argv[4:6]
BARS = np.array([[191, 191, 191], [0, 191, 191], [191, 191, 0], [0, 191, 0],
                 [191, 0, 191], [0, 0, 191], [191, 0, 0], [0, 0, 0]])

host = subprocess.Popen([stagehost, player, work, *mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def next_line(seconds):
    """The host's next line, or None when none came within `seconds`."""
    ready, _, _ = select.select([host.stdout], [], [], seconds)
    return host.stdout.readline().split() if ready else None


try:
    if mode == ["timeline"]:
        line = host.stdout.readline().split()
        if not line or line[0] != "waiting":
            sys.exit(f"the stage host did not wait for the click: {line}")
        x, y, width, height = map(int, line[1:5])
        # A click the host missed while busy is made again, for up to 20 s.
        deadline = time.monotonic() + 20
        line = None
        while line is None and time.monotonic() < deadline:
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                            "click", "1"], check=True)
            line = next_line(2)
        if line is None:
            sys.exit("the stage host never answered the click")
    else:
        line = host.stdout.readline().split()
    if not line or line[0] != "ready":
        sys.exit(f"the stage host did not get ready: {line}")
    x, y, width, height, frame = map(int, line[1:6])
    shot = os.path.join(work, "stagehost-screen.png")
    screen = grab_screen(shot)
    sh, sw = screen.shape[:2]
finally:
    host.stdin.close()
    host.wait(timeout=60)

# The pattern's frame, as RGB: eight bars (BGR in the table) and a white
# column at x = frame mod width.
columns = np.arange(width)
row = BARS[columns * 8 // width][:, ::-1].copy()
row[columns == frame % width] = 255
expected = np.repeat(row[None, :, :], height, axis=0)
shown = screen[y:y + height, x:x + width]
if shown.shape != expected.shape:
    sys.exit(f"the window at {x}, {y} lies off the {sw} x {sh} screen")
worst = int(np.abs(shown - expected).max())
if worst > 2:
    bad = np.argwhere(np.abs(shown - expected).max(axis=2) > 2)[0]
    sys.exit(f"window differs from frame {frame} by up to {worst} levels, first at {bad[1]}, {bad[0]}: "
             f"{shown[bad[0], bad[1]]} for {expected[bad[0], bad[1]]} (screenshot {shot})")
if host.returncode != 0:
    sys.exit(f"the stage host ended with {host.returncode}")
print(f"frame {frame} on screen at {x}, {y}: within {worst} levels (screenshot {shot})")
