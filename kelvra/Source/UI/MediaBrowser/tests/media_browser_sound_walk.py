#!/usr/bin/env python3
"""A crew imports a clip from elsewhere through the Media Browser and plays
it, in the real program, driven from outside in the X server this runs in
(DISPLAY, with a window manager). The browsed folder holds one clip made by
ffmpeg whose sound is compressed: an AVI of DV pictures with IMA ADPCM sound
(read by the AVI importer, its sound through the importer's ACM decoders),
or a QuickTime movie of H.264 pictures with AAC sound (read through the
QuickTime importer's server). The crew makes a new project from the welcome
screen, opens Window > Media Browser, imports the clip with "Import as new
items" from the row menu, and double-clicks its row in the Project panel.

Judged from outside: the clip's row in the Project panel, drawn upright (the
program can play it); the monitor's pictures are ffmpeg's frames of the
clip, moving on; and the sound the program plays, as SDL's disk driver
writes it (16-bit samples, the program's output format), equals ffmpeg's
float decode of the clip's sound once aligned: the two sweeps the clip
holds, one a channel, each found where the other channel's is not. After
the program quits, the sqlite3 shell finds the clip in the project file.
A DV camera's take without XMP (ffmpeg's DV muxer writes the recording date
into the frames' packs; the frames go into an AVI as they are) is stored
with the Create Date its packs hold, as a python3 reading of the packs
finds it, and the AVI importer's log ("avireader.recorddate") says where
it read them. The same take double-clicked in the browser first (a
preview in the Field Monitor) and then imported is stored just as whole:
its row upright, its duration and take number in the project file, and the
Create Date its packs hold.

usage: media_browser_sound_walk.py PROGRAM SOURCE_DIR WORK_DIR KIND
  KIND: avi_adpcm (DV and IMA ADPCM in AVI), mov_aac (H.264 and AAC in
  QuickTime), avi_dv_date (a DV take with its recording date, PCM sound)
  or avi_dv_previewed (that take previewed from the browser, then imported)

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots, the sound played ("played.raw") and the program's output in
WORK_DIR."""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
import media_browser_cards_walk as cards  # noqa: E402  importing from the list, the monitor's picture judged
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program

RATE = 48000
SECONDS = 4
# Each channel a sweep of its own, so that the judge finds where the sound
# starts in what was played and tells the channels apart.
SWEEPS = "0.4*sin(2*PI*t*(300+150*t))|0.3*sin(2*PI*t*(900-120*t))"

# SDL's disk driver waits this many whole milliseconds after each 512
# frames it takes (10.7 ms of sound): without it, 10 ms, it takes sound
# faster than it plays, and after about a second and a half of a clip the
# program's 100 ms lead is used up and the output writes silence. A driver
# a little slower than the clock only lets the lead grow.
DISK_DELAY_MS = 11

# When the DV take was recorded, as its packs say.
RECORDED = "2009-05-04T10:20:30Z"

KINDS = {
    "avi_adpcm": ("take.avi", ["-c:v", "dvvideo", "-s", "720x576", "-pix_fmt", "yuv420p", "-aspect", "4:3",
                               "-c:a", "adpcm_ima_wav", "-f", "avi"], ("dvvideo", "adpcm_ima_wav"),
                  "testsrc2=size=720x576:rate=25"),
    "avi_dv_date": ("take.avi", ["-target", "pal-dv", "-aspect", "4:3", "-metadata",
                                 "creation_time=%s" % RECORDED, "-f", "dv"], ("dvvideo", "pcm_s16le"),
                    "testsrc2=size=720x576:rate=25"),
    "avi_dv_previewed": ("take.avi", ["-target", "pal-dv", "-aspect", "4:3", "-metadata",
                                      "creation_time=%s" % RECORDED, "-f", "dv"], ("dvvideo", "pcm_s16le"),
                         "testsrc2=size=720x576:rate=25"),
    "mov_aac": ("take.mov", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-b:a", "256k",
                             "-f", "mov"], ("h264", "aac"), "testsrc2=size=1280x720:rate=25"),
}


def make_media(folder, kind):
    os.makedirs(folder, exist_ok=True)
    name, args, codecs, pictures = KINDS[kind]
    out = os.path.join(folder, name)
    # A camera's take: ffmpeg's DV muxer writes the recording date into the
    # frames' packs, and the frames and their sound go into an AVI as they
    # are (no XMP, no date of the file's own).
    made = out + ".dv" if kind.startswith("avi_dv_") else out
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", pictures, "-f", "lavfi",
                           "-i", "aevalsrc=%s:sample_rate=%d" % (SWEEPS, RATE), "-t", str(SECONDS), "-ar",
                           str(RATE), "-ac", "2", *args, made])
    if made != out:
        subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", made, "-c", "copy", "-f", "avi", out])
        os.remove(made)
    probed = tuple(walk.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                             out]).stdout.split())
    if probed != codecs:
        raise RuntimeError("%s holds %r, not %r" % (name, probed, codecs))
    return out


def decoded_sound(path, work):
    """ffmpeg's float decode of the clip's sound, as (samples, 2)."""
    raw = os.path.join(work, "decoded.f32")
    cards.ffmpeg("-i", path, "-vn", "-ac", "2", "-ar", str(RATE), "-f", "f32le", raw)
    return np.fromfile(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)


def played_sound(path):
    """What the program played, as SDL's disk driver wrote it: 16-bit
    stereo at the output rate (the program asks for no other), as floats."""
    data = np.fromfile(path, dtype="<i2") if os.path.exists(path) else np.zeros(0, dtype="<i2")
    data = data[:len(data) // 2 * 2]
    return data.reshape(-1, 2).astype(np.float64) / 32768.0


def find_offset(played, reference):
    """Where in `played` the reference's second second lies, by
    cross-correlation of its first channel (FFT), minus one second: the
    sample the reference's start plays at, and how alike the two are there
    (the normalised correlation, 1 for equal)."""
    piece = reference[RATE:2 * RATE, 0]
    signal = played[:, 0]
    if len(signal) < len(piece):
        return None, 0.0
    n = 1 << int(np.ceil(np.log2(len(signal) + len(piece))))
    corr = np.fft.irfft(np.fft.rfft(signal, n) * np.conj(np.fft.rfft(piece, n)), n)[:len(signal) - len(piece) + 1]
    # Normalised by the energy of each window of the played sound (running
    # sums: a direct convolution of a minute of sound takes minutes on a
    # busy machine).
    sums = np.concatenate(([0.0], np.cumsum(signal ** 2)))
    energy = sums[len(piece):] - sums[:-len(piece)]
    score = corr / np.sqrt(np.maximum(energy, 1e-12) * float((piece ** 2).sum()))
    at = int(np.argmax(score))
    return at - RATE, float(score[at])


def judge_sound(checks, work, clip):
    """The played sound against ffmpeg's decode: aligned where the first
    channel's sweep matches, both channels compared sample by sample over
    the clip but its first and last 0.2 s (the player's start and end)."""
    reference = decoded_sound(clip, work)
    played = played_sound(os.path.join(work, "played.raw"))
    checks.report("sound-played", len(played) > RATE and np.abs(played).max() > 0.05,
                  "%.1f s of sound written by the output, peak %.3f" %
                  (len(played) / RATE, float(np.abs(played).max()) if len(played) else 0.0))
    start, score = find_offset(played, reference)
    checks.report("sound-found", start is not None and score > 0.99,
                  "the clip's sound found at %.3f s of the output, correlation %.5f" %
                  ((start or 0) / RATE, score))
    if start is None or score <= 0.99:
        return
    edge = int(0.2 * RATE)
    first, last = max(edge, -start), min(len(reference) - edge, len(played) - start)
    if last - first < RATE:
        checks.report("sound-equal", False, "only %d samples of the clip were played" % max(0, last - first))
        return
    ref = reference[first:last]
    got = played[start + first:start + last]
    # Float to 16 bits as any output rounds it; a program that played
    # another clip's sound, or the other channel, or late by a sample, is
    # far below.
    for channel in (0, 1):
        error = got[:, channel] - ref[:, channel]
        snr = 10 * np.log10(float((ref[:, channel] ** 2).sum()) / max(float((error ** 2).sum()), 1e-20))
        worst = float(np.abs(error).max()) * 32768.0
        checks.report("sound-equal-%d" % channel, snr >= 60.0,
                      "channel %d over %.2f s: %.1f dB against ffmpeg's decode, largest difference %.1f of "
                      "32768" % (channel, (last - first) / RATE, snr, worst))
    swapped = got[:, 0] - ref[:, 1]
    snr = 10 * np.log10(float((ref[:, 1] ** 2).sum()) / max(float((swapped ** 2).sum()), 1e-20))
    checks.report("sound-channels", snr < 10.0, "the first channel against the second's sound: %.1f dB" % snr)


def play(checks, work, place, clip, name):
    """Double-clicks the clip's row in the Project panel with the Field
    Monitor in front; the monitor's pictures judged against ffmpeg's."""
    x, y, w, h = place
    frames = cards.decode(clip, work)
    shots = [(name, name, [clip], frames, None)]
    # The Field Monitor's tab, beside the browser's.
    walk.xdotool("mousemove", "--sync", str(x + int(w * 0.08)), str(y + int(h * 0.04)))
    walk.xdotool("click", "1")
    time.sleep(1.0)
    rows_box = cards.box_of(place, (0.01, 0.74, 0.20, 0.95))
    rows, shot = [], None
    deadline = time.monotonic() + 20.0
    while time.monotonic() < deadline:
        shot = walk.screenshot(os.path.join(work, "project.png"))
        rows = cards.text_rows(shot, rows_box)
        if rows and not cards.italic(shot, place, rows[0])[0]:
            break
        time.sleep(0.5)
    checks.report("project-row", len(rows) == 1, "rows of text in the Project panel at %s" % rows)
    if not rows:
        return
    slanted, leans = cards.italic(shot, place, rows[0])
    checks.report("project-row-upright", not slanted, "the clip's row drawn %s (lean %s)" %
                  ("in italics" if slanted else "upright", ["%.3f" % v for v in leans]))
    walk.xdotool("mousemove", "--sync", str(x + w // 6), str(rows[0]))
    clicked = time.monotonic()
    walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.3)
    grabs = cards.grab(work, 0, clicked + SECONDS + 1.5)
    seen = []
    for t, grabbed in grabs:
        picture = cards.monitor_picture(grabbed, place)
        if picture is not None:
            seen.append((t - clicked, cards.which_shot(picture, shots)))
    playing = [(t, f) for t, f in seen if f[0] == 0]
    worst = min([f[2] for _, f in playing] + [99.0])
    checks.report("picture", len(playing) >= 3 and worst >= 24.0,
                  "%d of %d screenshots show the clip's frames %s, worst %.1f dB" %
                  (len(playing), len(grabs), [f[1] for _, f in playing], worst))
    checks.report("picture-moves", len(playing) >= 2 and playing[-1][1][1] > playing[0][1][1] + 25,
                  "frame %s at %.1f s, frame %s at %.1f s" %
                  ((playing[0][1][1], playing[0][0], playing[-1][1][1], playing[-1][0]) if playing
                   else (-1, 0, -1, 0)))
    # The clip plays to its end, and a second more.
    time.sleep(max(0.0, clicked + SECONDS + 2.0 - time.monotonic()))


def packs_date(clip, work):
    """The recording date and time the take's second DV frame holds in its
    VAUX packs (0x62 date, 0x63 time, BCD), the commonest of each, as
    "YYYY-MM-DDTHH:MM:SS"; None without them."""
    raw = os.path.join(work, "take.dv")
    cards.ffmpeg("-i", clip, "-map", "0:v", "-c", "copy", "-f", "rawvideo", raw)
    with open(raw, "rb") as f:
        frame = f.read(2 * 144000)[144000:]
    votes = {}
    for at in range(0, len(frame) - 79, 80):
        block = frame[at:at + 80]
        if block[0] >> 5 != 2:  # VAUX section
            continue
        for p in range(15):
            pack = block[3 + 5 * p:8 + 5 * p]
            if pack[0] in (0x62, 0x63):
                votes[bytes(pack)] = votes.get(bytes(pack), 0) + 1

    def bcd(b):
        return (b >> 4) * 10 + (b & 15)

    date = max((k for k in votes if k[0] == 0x62), key=votes.get, default=None)
    clock = max((k for k in votes if k[0] == 0x63), key=votes.get, default=None)
    if date is None or clock is None:
        return None
    return "20%02d-%02d-%02dT%02d:%02d:%02d" % (bcd(date[4]), bcd(date[3] & 0x1F), bcd(date[2] & 0x3F),
                                                bcd(clock[4] & 0x3F), bcd(clock[3] & 0x7F), bcd(clock[2] & 0x7F))


def stored_create_date(project):
    """xmp:CreateDate of the clip's XMP as the project file keeps it (the
    date the Project panel's and the Metadata panel's Create Date show)."""
    rows = sqlite3.connect(project).execute("SELECT xmp_blob FROM m_xmpBlobs").fetchall()
    for (blob,) in rows:
        text = bytes(blob).decode("utf-8", "replace")
        found = re.search(r"<xmp:CreateDate>([^<]*)</xmp:CreateDate>|xmp:CreateDate=\"([^\"]*)\"", text)
        if found:
            return found.group(1) or found.group(2)
    return None


def judge_date(checks, work, clip, project):
    """A take without XMP shows the date its packs hold: the importer read
    it (its log says from where) and the clip keeps it as its Create Date."""
    recorded = packs_date(clip, work)
    checks.report("packs-date", recorded == RECORDED[:-1], "the take's packs say %s" % recorded)
    stored = stored_create_date(project)
    checks.report("create-date", stored is not None and recorded is not None and stored.startswith(recorded),
                  "the clip's Create Date %s" % stored)
    with open(os.path.join(work, "cache", "kelvra.log")) as log:
        reads = [line.strip() for line in log if "avireader.recorddate" in line]
    checks.report("date-read", bool(reads), "; ".join(reads))


def stored_row(project):
    """The clip's duration (ticks) and take number as the project file
    keeps them: m_clips, and xmpDM:takeNumber of its XMP."""
    db = sqlite3.connect(project)
    durations = [d for (d,) in db.execute("SELECT duration FROM m_clips").fetchall()]
    takes = []
    for (blob,) in db.execute("SELECT xmp_blob FROM m_xmpBlobs").fetchall():
        text = bytes(blob).decode("utf-8", "replace")
        found = re.search(r"<xmpDM:takeNumber>([^<]*)</xmpDM:takeNumber>|xmpDM:takeNumber=\"([^\"]*)\"", text)
        if found:
            takes.append(found.group(1) or found.group(2))
    return durations, takes


def preview_in_browser(checks, work, main_window, place, list_box, clip):
    """Double-clicks the clip's row in the browser's list (a preview in the
    Field Monitor), waits until the monitor shows the clip's frames, and
    brings the browser back in front."""
    x, y, w, h = place
    _, first = cards.shot_until(os.path.join(work, "preview-list.png"),
                                lambda shot: cards.selected_box(shot, list_box))
    checks.report("preview-row", first is not None, "a selected first row in the browser's list")
    if first is None:
        return False
    top, bottom, cx = first
    walk.xdotool("mousemove", "--sync", str(cx), str((top + bottom) // 2))
    walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(1.0)
    walk.xdotool("mousemove", "--sync", str(x + int(w * 0.08)), str(y + int(h * 0.04)))
    walk.xdotool("click", "1")
    shots = [("preview", "preview", [clip], cards.decode(clip, work), None)]
    seen = (-1, -1, 0.0)
    deadline = time.monotonic() + 20.0
    while time.monotonic() < deadline:
        time.sleep(0.5)
        picture = cards.monitor_picture(walk.screenshot(os.path.join(work, "preview.png")), place)
        seen = cards.which_shot(picture, shots) if picture is not None else (-1, -1, 0.0)
        if seen[0] == 0 and seen[2] >= 24.0:
            break
    checks.report("preview-picture", seen[0] == 0 and seen[2] >= 24.0,
                  "the monitor's preview shows frame %d of the clip at %.1f dB" % (seen[1], seen[2]))
    walk.keys_to(main_window)("alt+w", "b")
    time.sleep(1.5)
    return True


def main():
    program, source, work, kind = sys.argv[1:5]
    checks = walk.Checks()
    folder = os.path.join(work, "media", "Elsewhere")
    made = []
    # The driver writes the sound in memory where there is a tmpfs: a write
    # held up by a busy disk stops the output's clock while the program
    # plays on, and the sound then comes a ring of the output late.
    spool = tempfile.mkdtemp(prefix="sound-walk-", dir="/dev/shm" if os.path.isdir("/dev/shm") else work)
    sound = os.path.join(spool, "played.raw")
    proc, docs, log = start_program(program, source, work, folder, lambda f: made.append(make_media(f, kind)),
                                    more_env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound,
                                              "SDL_DISKAUDIODELAY": str(DISK_DELAY_MS),
                                              "KELVRA_TRACE": "avireader.recorddate=4"})
    clip = made[0]
    project = None
    try:
        opened = open_browser(checks, work, docs)
        if opened is None:
            return 0
        main_window, project, place = opened
        x, y, w, h = place
        list_box = (x + int(w * 0.25), y + int(h * 0.085), x + int(w * 0.50), y + int(h * 0.62))
        if kind == "avi_dv_previewed" and not preview_in_browser(checks, work, main_window, place, list_box, clip):
            return 0
        before = cards.import_card(checks, kind, work, list_box, 1)
        if before is False:
            return 0
        after = walk.screenshot(os.path.join(work, "imported.png"))
        panel = (slice(y + int(h * 0.70), y + int(h * 0.95)), slice(x + 4, x + w - 4))
        changed = float((np.abs(before[panel] - after[panel]).max(axis=2) > 24).mean())
        checks.report("project-panel", changed > 0.002, "share of the Project panel changed: %.3f" % changed)
        play(checks, work, place, clip, kind)
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    finally:
        stop_program(proc, log)
        if os.path.exists(sound):
            shutil.move(sound, os.path.join(work, "played.raw"))
        shutil.rmtree(spool, ignore_errors=True)
    judge_sound(checks, work, clip)
    if project and kind.startswith("avi_dv_"):
        judge_date(checks, work, clip, project)
    if project and kind == "avi_dv_previewed":
        durations, takes = stored_row(project)
        # Four seconds of PAL, in ticks of 1/254,016,000,000 s.
        checks.report("stored-duration", durations == [SECONDS * 254016000000], "durations %s" % durations)
        checks.report("stored-take", takes == ["1"], "take numbers %s" % takes)
    if project:
        rows = walk.run(["sqlite3", project, "SELECT filename, status, filepath FROM m_clips;"]).stdout.strip()
        checks.report("stored", rows == "%s|4|%s" % (os.path.basename(clip), folder), repr(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
