#!/usr/bin/env python3
"""Judges a captured window that a player drew a pattern frame into.

  check_display.py CAPTURE WIDTH HEIGHT SPEC

CAPTURE is raw BGRA pixels, top row first. SPEC is a list of items
separated by ';', drawn in turn over black:
  frame:N:FW:FH:SL:ST:SR:SB:DL:DT:DR:DB  the source rectangle of pattern
      frame N (FW x FH) scaled by nearest pixel into the destination
  outline:L:T:R:B:WP:HP  a one-pixel white outline centred on the frame
      rectangle L, T, R, B covering WP and HP percent of it
Every pixel must match exactly ("none" draws nothing)."""
import sys

import numpy as np

BARS = np.array([[191, 191, 191], [0, 191, 191], [191, 191, 0], [0, 191, 0],
                 [191, 0, 191], [0, 0, 191], [191, 0, 0], [0, 0, 0]])


def pattern(n, width, height):
    """Frame n: eight bars (BGR) and a white column at x = n mod width."""
    x = np.arange(width)
    row = BARS[x * 8 // width].copy()
    row[x == n % width] = 255
    return np.repeat(row[None, :, :], height, axis=0)


def nearest(src_len, dst_len):
    # Each destination pixel takes the source pixel its left (top) edge falls in.
    return np.arange(dst_len) * src_len // dst_len


capture_path, width, height, spec = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
capture = np.fromfile(capture_path, dtype=np.uint8).reshape(height, width, 4)[:, :, :3].astype(int)
expected = np.zeros((height, width, 3), dtype=int)
for item in [] if spec == "none" else spec.split(";"):
    kind, *values = item.split(":")
    v = [int(float(x)) if kind == "frame" else float(x) for x in values]
    if kind == "frame":
        n, fw, fh, sl, st, sr, sb, dl, dt, dr, db = v
        sl, st, sr, sb = max(sl, 0), max(st, 0), min(sr, fw), min(sb, fh)
        picture = pattern(n, fw, fh)[st:sb, sl:sr]
        ys = nearest(sb - st, db - dt)
        xs = nearest(sr - sl, dr - dl)
        scaled = picture[ys][:, xs]
        cl, ct, cr, cb = max(dl, 0), max(dt, 0), min(dr, width), min(db, height)
        expected[ct:cb, cl:cr] = scaled[ct - dt:cb - dt, cl - dl:cr - dl]
    elif kind == "outline":
        l, t, r, b, wp, hp = v
        ix = int((r - l) * (100 - wp) / 200 + 0.5)
        iy = int((b - t) * (100 - hp) / 200 + 0.5)
        l, t, r, b = int(l) + ix, int(t) + iy, int(r) - ix, int(b) - iy
        expected[t, l:r] = 255
        expected[b - 1, l:r] = 255
        expected[t:b, l] = 255
        expected[t:b, r - 1] = 255
    else:
        sys.exit(f"unknown item {kind}")

wrong = np.argwhere(np.any(capture != expected, axis=2))
if wrong.size:
    y, x = wrong[0]
    sys.exit(f"{len(wrong)} pixels differ, first at ({x}, {y}): drawn {capture[y, x]}, "
             f"expected {expected[y, x]}")
print(f"{spec}: {width} x {height} exact")
