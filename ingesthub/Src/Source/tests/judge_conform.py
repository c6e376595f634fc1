#!/usr/bin/python3
"""Judges a conformed sine against numpy's ideal sine and against sox.

judge_conform.py FILE.cfa CHANNELS FRAMES RATE HZ AMPLITUDE [SOX.f32]

FILE.cfa holds blocks of CHANNELS planes of 65536 little-endian floats.
Channel 0's first FRAMES samples are compared with AMPLITUDE * sin(2 pi HZ
n / RATE) away from the two ends (where the input starts and stops
abruptly); prints "snr <dB>", "lag <samples>" (the correlation peak
against the ideal sine), "tail <largest sample past FRAMES>" and, given
sox's resampling of the same input, "sox <dB>" (difference energy against
sox's signal).
"""
import sys

import numpy as np

path, channels, frames, rate, hz, amplitude = sys.argv[1:7]
channels, frames, rate, hz, amplitude = int(channels), int(frames), float(rate), float(hz), float(amplitude)
data = np.fromfile(path, dtype="<f4").reshape(-1, channels, 65536)
x = data[:, 0, :].reshape(-1).astype(np.float64)
edge = 4096
n = np.arange(frames, dtype=np.float64)
ideal = amplitude * np.sin(2 * np.pi * hz * n / rate)
mid = slice(edge, frames - edge)
err = x[:frames][mid] - ideal[mid]
print("snr %.2f" % (10 * np.log10(np.sum(ideal[mid] ** 2) / max(np.sum(err ** 2), 1e-300))))
lags = range(-8, 9)
corr = [np.dot(x[edge + l:frames - edge + l], ideal[mid]) for l in lags]
print("lag %d" % list(lags)[int(np.argmax(corr))])
print("tail %g" % (np.max(np.abs(x[frames:])) if x.size > frames else 0.0))
if len(sys.argv) > 7:
    y = np.fromfile(sys.argv[7], dtype="<f4").astype(np.float64)
    m = min(frames, y.size) - edge
    d = x[edge:m] - y[edge:m]
    print("sox %.2f" % (10 * np.log10(max(np.sum(d ** 2), 1e-300) / np.sum(y[edge:m] ** 2))))
