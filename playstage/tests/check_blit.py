#!/usr/bin/env python3
"""Judges what the frame displayer drew into a captured window against numpy.

  check_blit.py CASE CAPTURE WIDTH HEIGHT FRAME FRAME_WIDTH FRAME_HEIGHT

CAPTURE and FRAME are raw BGRA pixels, top row first. CASE is one of
copy (the frame at the top left, the rest untouched), field1 / field2 (the
odd / even rows of the frame at the top left), stretch2 (the frame doubled
in both directions by nearest pixel)."""
import sys

import numpy as np

case, capture_path, width, height, frame_path, fw, fh = sys.argv[1:8]
width, height, fw, fh = int(width), int(height), int(fw), int(fh)
capture = np.fromfile(capture_path, dtype=np.uint8).reshape(height, width, 4)[:, :, :3].astype(int)
frame = np.fromfile(frame_path, dtype=np.uint8).reshape(fh, fw, 4)[:, :, :3].astype(int)

if case == "copy":
    expected = frame
elif case == "field1":
    expected = frame[1::2]
elif case == "field2":
    expected = frame[0::2]
elif case == "stretch2":
    expected = frame.repeat(2, axis=0).repeat(2, axis=1)
else:
    sys.exit(f"unknown case {case}")

eh, ew = expected.shape[:2]
drawn = capture[:eh, :ew]
worst = int(np.abs(drawn - expected).max())
rest = np.concatenate([capture[eh:].reshape(-1), capture[:eh, ew:].reshape(-1)])
if worst > 0:
    sys.exit(f"{case}: drawn pixels differ by up to {worst} levels")
if rest.size and int(rest.max()) != 0:
    sys.exit(f"{case}: pixels outside the destination were touched")
print(f"{case}: {ew} x {eh} exact")
