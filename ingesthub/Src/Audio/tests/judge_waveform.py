#!/usr/bin/env python3
"""Judges a waveform's points against numpy, sharing nothing with the code.

usage: judge_waveform.py SAMPLES CHANNELS POINTS_FILE METHOD RATE START_POINT COUNT SAMPLES_PER_POINT

SAMPLES: planar float32 planes, CHANNELS of them, of equal length.
POINTS_FILE: COUNT little-endian uint32 points a channel, channel after
channel; each the maximum in the low 16 bits and the minimum in the high.
METHOD: "peaks" (runs of 256 samples, each the run's largest and smallest
value; point k takes the runs floor(k X / 256) up to floor((k+1) X / 256),
at least one) or "samples" (point k takes the samples floor(k X) to
floor((k+1) X), both included). Samples and runs past the end are 0.
Prints "ok" or the first point that differs."""

import sys

import numpy as np


def pack(values):
    """Clamped, times 32767 in double, rounded to single, then to the
    nearest whole number with halves to even."""
    scaled = (np.clip(values.astype(np.float64), -1.0, 1.0) * 32767.0).astype(np.float32)
    return np.rint(scaled).astype(np.int16)


def main():
    samples, channels, points_file, method, _rate, start, count, x = sys.argv[1:9]
    channels, start, count, x = int(channels), int(start), int(count), float(x)
    planes = np.fromfile(samples, dtype="<f4").reshape(channels, -1)
    got = np.fromfile(points_file, dtype="<u4").reshape(channels, count)
    got_max = (got & 0xFFFF).astype(np.uint16).view(np.int16)
    got_min = (got >> 16).astype(np.uint16).view(np.int16)
    frames = planes.shape[1]
    for c in range(channels):
        plane = planes[c]
        if method == "peaks":
            runs = (frames + 255) // 256
            padded = np.zeros(runs * 256, dtype=np.float32)
            padded[:frames] = plane
            run_max = pack(padded.reshape(runs, 256).max(axis=1))
            run_min = pack(padded.reshape(runs, 256).min(axis=1))
        for i in range(count):
            k = start + i
            if method == "peaks":
                xp = x / 256.0
                a = int(np.floor(k * xp))
                b = max(int(np.floor((k + 1) * xp)), a + 1)
                if a >= runs:
                    want_max = want_min = 0
                else:
                    want_max = int(run_max[a:min(b, runs)].max())
                    want_min = int(run_min[a:min(b, runs)].min())
                    if b > runs:  # runs past the end read as silence
                        want_max, want_min = max(want_max, 0), min(want_min, 0)
            else:
                a = int(np.floor(k * x))
                b = max(int(np.floor((k + 1) * x)), a)
                span = np.zeros(b - a + 1, dtype=np.float32)
                inside = plane[a:min(b + 1, frames)]
                span[:len(inside)] = inside
                want_max, want_min = int(pack(span.max())), int(pack(span.min()))
            if int(got_max[c, i]) != want_max or int(got_min[c, i]) != want_min:
                print("channel %d point %d (k %d): got %d/%d, numpy %d/%d" %
                      (c, i, k, got_max[c, i], got_min[c, i], want_max, want_min))
                return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
