#!/usr/bin/python3
"""Judges a rendered ".cfa" against numpy's sum of the rendered tone tracks.

judge_render.py FILE.cfa CHANNELS FRAMES RATE FIRST HZ:AMPLITUDE...

FILE.cfa holds blocks of CHANNELS planes of 65536 little-endian floats. It
must hold FRAMES // 65536 + 1 blocks; every channel's first FRAMES samples
are sample FIRST + n of the sum of AMPLITUDE * sin(2 pi HZ m / RATE) over
the tracks (computed in float64, stored as float32), and every sample past
FRAMES is 0. Prints "ok" or what differs.
"""
import os
import sys

import numpy as np

path, channels, frames, rate, first = sys.argv[1:6]
channels, frames, rate, first = int(channels), int(frames), float(rate), int(first)
tracks = [tuple(float(v) for v in t.split(":")) for t in sys.argv[6:]]
blocks = frames // 65536 + 1
size = os.path.getsize(path)
if size != blocks * channels * 65536 * 4:
    print("size %d, expected %d blocks: %d" % (size, blocks, blocks * channels * 65536 * 4))
    sys.exit(0)
data = np.fromfile(path, dtype="<f4").reshape(blocks, channels, 65536)
m = np.arange(first, first + frames, dtype=np.float64)
ideal = np.zeros(frames)
for hz, amplitude in tracks:
    ideal += amplitude * np.sin(2 * np.pi * hz * m / rate)
ideal = ideal.astype(np.float32)
faults = []
for c in range(channels):
    x = data[:, c, :].reshape(-1)
    worst = float(np.max(np.abs(x[:frames] - ideal))) if frames else 0.0
    if worst > 1e-6:
        faults.append("channel %d differs by %g (first at %d)" % (c, worst,
                      int(np.argmax(np.abs(x[:frames] - ideal) > 1e-6))))
    tail = float(np.max(np.abs(x[frames:]))) if x.size > frames else 0.0
    if tail != 0.0:
        faults.append("channel %d not silent past the end (%g)" % (c, tail))
print("; ".join(faults) if faults else "ok")
