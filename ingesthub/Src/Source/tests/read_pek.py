#!/usr/bin/python3
"""Independent reader of ".pek" peak files.

read_pek.py FILE.pek SAMPLES.f32 CHANNELS RATE STREAM GUID

SAMPLES.f32 holds the samples that went into the peak file, planar 32-bit
float (all of channel 0, then channel 1 ...). The reader parses the header
with struct, recomputes every run of 256 samples with numpy (largest and
smallest sample, clamped to [-1, 1], times 32767 in double, rounded to
single, then to the nearest integer with halves to even), builds the file it
expects byte for byte and compares. Prints "ok" or what differs.
"""
import struct
import sys

import numpy as np

pek, raw, channels, rate, stream, guid = sys.argv[1:7]
channels, rate, stream = int(channels), float(rate), int(stream)
data = open(pek, "rb").read()
samples = np.fromfile(raw, dtype="<f4").reshape(channels, -1)
runs = samples.shape[1] // 256

problems = []
magic, version, nch, srate, sidx = struct.unpack_from("<IIIdI", data, 0)
text = data[24:60].decode("ascii")
complete, size = struct.unpack_from("<II", data, 60)
for name, got, want in (("magic", magic, 0x67235411), ("version", version, 5), ("channels", nch, channels),
                        ("rate", srate, rate), ("stream", sidx, stream), ("guid", text, guid.upper()),
                        ("complete", complete, 1), ("data size", size, channels * runs * 4),
                        ("file size", len(data), 68 + channels * runs * 4)):
    if got != want:
        problems.append("%s %r != %r" % (name, got, want))


def pack(v):
    v = np.clip(v.astype(np.float64), -1.0, 1.0) * 32767.0
    return np.rint(v.astype(np.float32)).astype(np.int16)


body = bytearray()
for c in range(channels):
    blocks = samples[c, : runs * 256].reshape(runs, 256)
    hi = pack(blocks.max(axis=1))
    lo = pack(blocks.min(axis=1))
    packed = np.empty(runs * 2, dtype="<i2")
    packed[0::2] = hi
    packed[1::2] = lo
    body += packed.tobytes()
want = bytearray(data[:68]) + body
if bytes(want) != data:
    first = next((i for i in range(min(len(want), len(data))) if want[i] != data[i]), min(len(want), len(data)))
    problems.append("bytes differ from offset %d" % first)
print("ok" if not problems else "; ".join(problems))
