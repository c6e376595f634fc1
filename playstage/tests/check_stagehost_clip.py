#!/usr/bin/env python3
"""Makes a DV take with ffmpeg, has the stage host play its first second in
the X server of DISPLAY (the reference player drawing the frames the render
graph makes of the take's clip into the host's window), takes a screenshot
with ImageMagick's `import -window root` and judges the window against
ffmpeg's decode of the frame the host names: at least 25 dB (the player
draws the interlaced take deinterlaced, at high rather than full quality,
so edges and the pattern's noise squares differ from ffmpeg's woven frame;
flat areas are exact), and at least 3 dB nearer it than its neighbours, so
a wrong frame fails. The take's sound (a 1 kHz
tone on the left, 440 Hz on the right, 16-bit PCM) that the player pulled
is judged against ffmpeg's decode of the take: the first second, sample
for sample, within one 16-bit step.

  check_stagehost_clip.py STAGEHOST PLAYER_FILE IMPORTER_FILE WORK_FOLDER"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_shot import grab_screen  # noqa: E402

stagehost, player, importer, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
take = os.path.join(work, "take.avi")
# A moving pattern, so that each frame differs from the next; interlaced
# lower field first, as PAL DV is.
subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
                "aevalsrc=0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*440*t):s=48000:d=2", "-vf", "setfield=bff",
                "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "avi", take], check=True)
host_work = os.path.join(work, "host")
host = subprocess.Popen([stagehost, player, host_work, "clip", take, importer], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True)
try:
    line = host.stdout.readline().split()
    if not line or line[0] != "ready":
        sys.exit(f"the stage host did not get ready: {line}")
    x, y, width, height, frame = map(int, line[1:6])
    shot = os.path.join(work, "stagehost-clip-screen.png")
    screen = grab_screen(shot).astype(float)
    sh, sw = screen.shape[:2]
finally:
    host.stdin.close()
    host.wait(timeout=60)

if (width, height) != (720, 576):
    sys.exit(f"the window is {width} x {height}, not the take's 720 x 576")
shown = screen[y:y + height, x:x + width]
if shown.shape != (height, width, 3):
    sys.exit(f"the window at {x}, {y} lies off the {sw} x {sh} screen")
decoded = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", take, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], check=True, capture_output=True).stdout
frames = np.frombuffer(decoded, dtype=np.uint8).reshape(-1, height, width, 3).astype(float)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


if not 0 <= frame < len(frames):
    sys.exit(f"the host names frame {frame} of {len(frames)}")
own = psnr(shown, frames[frame])
neighbours = [psnr(shown, frames[n]) for n in (frame - 1, frame + 1) if 0 <= n < len(frames)]
subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-",
                os.path.join(work, "ffmpeg-frame.png")], input=frames[frame].astype(np.uint8).tobytes(),
               check=True)
if own < 25.0 or any(n > own - 3.0 for n in neighbours):
    sys.exit(f"window against ffmpeg's frame {frame}: {own:.1f} dB, neighbours "
             f"{', '.join(f'{n:.1f}' for n in neighbours)} dB (screenshot {shot})")
sound = np.fromfile(os.path.join(host_work, "sound.f32"), dtype=np.float32).reshape(-1, 2)
pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", take, "-map", "0:a", "-f", "s16le", "-ac", "2",
                      "-"], check=True, capture_output=True).stdout
reference = np.frombuffer(pcm, dtype="<i2").reshape(-1, 2).astype(np.float64) / 32768.0
if len(sound) < 48000:
    sys.exit(f"the player pulled {len(sound)} sound frames, not the second's 48000")
worst_sound = float(np.abs(sound[:48000] - reference[:48000]).max())
if worst_sound > 1.0 / 32768.0:
    first = int(np.argwhere(np.abs(sound[:48000] - reference[:48000]).max(axis=1) > 1.0 / 32768.0)[0][0])
    sys.exit(f"the sound differs from ffmpeg's by up to {worst_sound:.6f}, first at sample {first}")
if host.returncode != 0:
    sys.exit(f"the stage host ended with {host.returncode}")
print(f"the player's sound: 48000 frames within {worst_sound * 32768:.2f} of a 16-bit step of ffmpeg's")
print(f"take frame {frame} on screen at {x}, {y}: {own:.1f} dB against ffmpeg, neighbours "
      f"{', '.join(f'{n:.1f}' for n in neighbours)} dB (screenshot {shot})")
