#!/usr/bin/env python3
"""Judges a DV tape file an export to tape recorded.

  check_tape.py TAPE SENT FIRST COUNT

TAPE is the AVI file the deck wrote, SENT the DV frames the deck encoded
one after another (raw DV). The tape must hold COUNT DV pictures of
720 x 576 ("some": as many as it holds, at least one), each the very bytes
sent in the same order (ffmpeg's per-packet MD5s; with "some", the first
ones sent), decoding without complaint to pattern frames FIRST, FIRST + 1,
...: eight colour bars with a white column at x = frame number, judged
after DV's loss."""
import subprocess
import sys

import numpy as np

BARS = np.array([[191, 191, 191], [0, 191, 191], [191, 191, 0], [0, 191, 0],
                 [191, 0, 191], [0, 0, 191], [191, 0, 0], [0, 0, 0]])
WIDTH, HEIGHT = 720, 576


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def pattern(n):
    x = np.arange(WIDTH)
    row = BARS[x * 8 // WIDTH].copy()
    row[x == n % WIDTH] = 255
    return np.repeat(row[None, :, :], HEIGHT, axis=0)


def hashes(*input_options):
    lines = run("ffmpeg", "-nostdin", "-v", "error", *input_options, "-map", "0:v:0", "-c", "copy",
                "-f", "framemd5", "-").splitlines()
    return [line.split(",")[-1].strip() for line in lines if line and not line.startswith("#")]


tape, sent, first, wanted = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
stream = run("ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
             "stream=codec_name,width,height,nb_read_packets", "-of", "csv=p=0", tape).strip()
count = int(stream.rsplit(",", 1)[-1]) if wanted == "some" else int(wanted)
if stream != f"dvvideo,{WIDTH},{HEIGHT},{count}" or count < 1:
    sys.exit(f"the tape holds {stream!r}, not {wanted} DV pictures of {WIDTH} x {HEIGHT}")
on_tape, encoded = hashes("-i", tape), hashes("-f", "dv", "-i", sent)
if on_tape != encoded[:count] or (wanted != "some" and len(encoded) != count):
    sys.exit(f"the tape's {count} pictures are not the first of the {len(encoded)} sent")
decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", tape, "-f", "rawvideo", "-pix_fmt",
                         "bgr24", "-"], check=True, capture_output=True)
if decode.stderr:
    sys.exit(f"ffmpeg complains: {decode.stderr.decode()[:200]}")
frames = np.frombuffer(decode.stdout, dtype=np.uint8).reshape(-1, HEIGHT, WIDTH, 3).astype(int)
for k, frame in enumerate(frames):
    n = first + k
    error = np.abs(frame - pattern(n)).mean()
    # The white column stands out of the first bar's grey.
    column = int(np.argmax(frame[:, :WIDTH // 8].mean(axis=(0, 2))))
    if error > 8 or column != n % WIDTH:
        sys.exit(f"picture {k} is no pattern frame {n}: mean error {error:.2f}, white column at {column}")
print(f"{count} pictures, frames {first} to {first + count - 1}, as sent")
