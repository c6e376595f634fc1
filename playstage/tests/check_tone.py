#!/usr/bin/env python3
"""Judges a WAV the audio output wrote: a sine tone on every channel.

  check_tone.py WAV FREQUENCY AMPLITUDE SECONDS

The file must hold SECONDS of the tone, each sample within 1e-5 of the
ideal sine that starts at phase 0 (a gap or a repeat at a buffer join
breaks the phase), with its RMS level within 0.01 dB of AMPLITUDE's sine;
sox must read the same length and level."""
import subprocess
import sys

import numpy as np

path, frequency, amplitude, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
data = open(path, "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV"
channels = int.from_bytes(data[22:24], "little")
rate = int.from_bytes(data[24:28], "little")
start = data.index(b"data") + 8
samples = np.frombuffer(data[start:], dtype="<f4").reshape(-1, channels)
errors = []
if len(samples) != int(round(seconds * rate)):
    errors.append("%d frames, expected %d" % (len(samples), int(round(seconds * rate))))
ideal = amplitude * np.sin(2 * np.pi * frequency * np.arange(len(samples)) / rate)
for c in range(channels):
    worst = np.max(np.abs(samples[:, c] - ideal))
    if worst > 1e-5:
        at = int(np.argmax(np.abs(samples[:, c] - ideal)))
        errors.append("channel %d departs from the tone by %g at frame %d" % (c, worst, at))
    level = 20 * np.log10(np.sqrt(np.mean(samples[:, c].astype(np.float64) ** 2)) / (amplitude / np.sqrt(2)))
    if abs(level) > 0.01:
        errors.append("channel %d level %+.4f dB" % (c, level))
stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
fields = {line.split(":")[0].strip(): line.split(":")[1].strip() for line in stat.splitlines() if ":" in line}
if abs(float(fields["Length (seconds)"]) - seconds) > 1e-6:
    errors.append("sox reads %s s" % fields["Length (seconds)"])
sox_level = 20 * np.log10(float(fields["RMS     amplitude"]) / (amplitude / np.sqrt(2)))
if abs(sox_level) > 0.01:
    errors.append("sox level %+.4f dB" % sox_level)
print("\n".join(errors) if errors else "ok")
sys.exit(1 if errors else 0)
