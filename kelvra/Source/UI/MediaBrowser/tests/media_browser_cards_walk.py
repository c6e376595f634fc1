#!/usr/bin/env python3
"""A crew imports camera cards from the Media Browser in the real program,
driven from outside in the X server this runs in (DISPLAY, with a window
manager). The browsed folder holds four cards made by ffmpeg: a P2 card (a
shot the camera split over two clips and a clip alone), an XDCAM EX card
(a take the camera wrote as two clips and a clip alone), a Sony HDV recorder's folder (two recordings) and an AVCHD card
(a shot over two stream files and one in a single file). The crew makes a new
project from the welcome screen, opens Window > Media Browser and opens
each card from the browsed folder's list with a double click; the list then
shows the card's shots, two rows, which the crew selects (a click, then a
shift-click) and imports with "Import as new items" from the row menu, and
a click on the browsed folder in the tree leads back to the cards. Judged
from outside: each card's list shows two rows, the Project panel changes
after each import, and after the program quits the sqlite3 shell finds
every shot in the project file, on the card, with the length ffprobe gives
its media.

Before it quits, with the Field Monitor in front, the crew double-clicks
each imported shot's row in the Project panel in turn (Down to the next):
judged from outside, the row is upright (italics: the program cannot play
it), the monitor shows that shot's pictures (PSNR against ffmpeg's decode
of the card's media; every shot's pictures have a hue of their own),
moving on with the clip's clock from its first frames (no picture held while
the clock runs on), the meters show the shot's sound, louder than the live
camera's tone, and the peak strip under the transport draws the shot's
sound across it. A P2 shot keeps the start timecode its card names (the
clip's timecode track and its document's StartTimecode, as a camera writes
them): the project file holds it as the clip's start, and the current-time
display (the program's debug values) counts on from it while the shot plays.

usage: media_browser_cards_walk.py PROGRAM SOURCE_DIR WORK_DIR

Prints one line a check, "CHECK <name> PASS|FAIL <detail>", and leaves the
screenshots ("<card>-list.png", "<card>-menu.png", "<card>-imported.png")
and the program's output in WORK_DIR."""

import json
import os
import struct
import subprocess
import sys
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
import playback_walk  # noqa: E402  the peak strip under the transport and what is drawn in it
from media_browser_import_walk import selection  # noqa: E402  selected rows in a screenshot
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program

# The project's time base: ticks a second.
TICKS = 254016000000
# AES3 sound descriptors, as cameras write them (ffmpeg writes the wave one).
WAVE_KEY = bytes.fromhex("060e2b34025301010d01010101014800")
AES3_KEY = bytes.fromhex("060e2b34025301010d01010101014700")


# The cards' sound: a tone about 14 dB above the live camera's, so that the
# meters tell the clip's sound from the camera's.
LOUD = "volume=14dB"


def hue_filter(hue):
    """Each shot's pictures in a hue of their own, so that a picture on the
    monitor names the shot it belongs to."""
    return "hue=h=%d" % hue


def ffmpeg(*args):
    subprocess.check_call(["ffmpeg", "-nostdin", "-v", "error", "-y", *args])


def probe_seconds(path):
    """ffprobe's length of a file's pictures: frames counted, at its rate."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                          "stream=nb_read_frames,r_frame_rate", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    stream = json.loads(out)["streams"][0]
    num, den = (int(v) for v in stream["r_frame_rate"].split("/"))
    return int(stream["nb_read_frames"]), num, den


def umid_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=material_package_umid", "-of",
                          "default=nw=1:nk=1", path], check=True, capture_output=True, text=True).stdout
    return out.strip().replace("0x", "").upper()


def p2_clip(card, name, frames, links, user, hue, first=0, timecode="10:00:00:00"):
    """A P2 clip: DV pictures and two sound channels in OP-Atom files, and
    its clip document; links = (shot, top, previous, next) as (name, id).
    The pictures are frames first .. first + frames - 1 of a test picture
    in a hue of the shot's own; their timecode track and the document's
    StartTimecode start at `timecode`."""
    contents = os.path.join(card, "CONTENTS")
    video = os.path.join(contents, "VIDEO", name + ".MXF")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-vf",
           "trim=start_frame=%d,setpts=PTS-STARTPTS,%s" % (first, hue_filter(hue)), "-frames:v", str(frames),
           "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-timecode", timecode, "-f", "mxf_opatom", video)
    for channel in range(2):
        sound = os.path.join(contents, "AUDIO", "%s%02d.MXF" % (name, channel))
        ffmpeg("-f", "lavfi", "-i", "sine=r=48000:f=%d" % (440 + 110 * channel), "-af",
               "atrim=start_sample=%d:end_sample=%d,%s" % (first * 1920, (first + frames) * 1920, LOUD),
               "-c:a", "pcm_s16le", "-ac", "1", "-f", "mxf_opatom", sound)
        with open(sound, "rb") as f:
            data = f.read().replace(WAVE_KEY, AES3_KEY)
        with open(sound, "wb") as f:
            f.write(data)
    umid = umid_of(video)
    relation = ""
    if links:
        shot, connections = links
        relation = "<Relation><GlobalShotID>%s</GlobalShotID><Connection>" % shot
        for element, (other, other_id) in connections.items():
            relation += "<%s><ClipName>%s</ClipName><GlobalClipID>%s</GlobalClipID></%s>" % (
                element, other, other_id or umid, element)
        relation += "</Connection></Relation>"
    with open(os.path.join(contents, "CLIP", name + ".XML"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                '<P2Main xmlns="urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1"><ClipContent>'
                "<ClipName>%s</ClipName><GlobalClipID>%s</GlobalClipID><Duration>%d</Duration>"
                "<EditUnit>1/25</EditUnit><EssenceList><Video><VideoFormat>MXF</VideoFormat>"
                "<StartTimecode>%s</StartTimecode></Video></EssenceList>%s"
                "<ClipMetadata><UserClipName>%s</UserClipName></ClipMetadata></ClipContent></P2Main>\n"
                % (name, umid, frames, timecode, relation, user))
    return umid


# Where the P2 shots' timecode starts, and that time in seconds.
P2_STARTS = {"Harbour": "10:00:00:00", "Crane": "11:00:02:10"}


def timecode_seconds(text):
    h, m, s, f = (int(v) for v in text.replace(";", ":").split(":"))
    return (h * 60 + m) * 60 + s + f / 25.0


def make_p2(card):
    for sub in ("AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"):
        os.makedirs(os.path.join(card, "CONTENTS", sub), exist_ok=True)
    # The shot over two clips needs each clip's id in the other's document:
    # the first clip is written twice. Its first clip runs 4 s, so that the
    # second before the clip border lies well after the start of playback,
    # where the monitor may hold the first picture for a moment while the
    # first frames come in.
    first = p2_clip(card, "0001AB", 100, None, "Harbour", 200)
    second = p2_clip(card, "0002AB", 35, ("SHOT1", {"Top": ("0001AB", first), "Previous": ("0001AB", first)}), "",
                     200, 100, "10:00:04:00")
    p2_clip(card, "0001AB", 100, ("SHOT1", {"Top": ("0001AB", None), "Next": ("0002AB", second)}), "Harbour", 200)
    p2_clip(card, "0003AB", 60, None, "Crane", 240, timecode=P2_STARTS["Crane"])
    os.utime(os.path.join(card, "CONTENTS", "CLIP", "0001AB.XML"), (1236434400, 1236434400))
    with open(os.path.join(card, "LASTCLIP.TXT"), "w") as f:
        f.write("0003AB\n")
    return [("Harbour", [os.path.join(card, "CONTENTS", "VIDEO", n + ".MXF") for n in ("0001AB", "0002AB")]),
            ("Crane", [os.path.join(card, "CONTENTS", "VIDEO", "0003AB.MXF")])]


def make_xdcam_ex(card):
    """A take the camera wrote as two clips (its pictures and sound run on
    from the first clip into the second) and a clip of its own."""
    bpav = os.path.join(card, "BPAV")
    materials, shots, take = "", [], []
    clips = (("100_0001_01", 2, 0, 40), ("100_0001_02", 2, 2, 40), ("100_0002_01", 3, 0, 80))
    for n, (clip, seconds, start, hue) in enumerate(clips):
        folder = os.path.join(bpav, "CLPR", clip)
        os.makedirs(folder, exist_ok=True)
        essence = os.path.join(folder, clip + ".MP4")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-vf",
               "trim=start_frame=%d,setpts=PTS-STARTPTS,%s" % (start * 25, hue_filter(hue)), "-af",
               "atrim=start_sample=%d,asetpts=PTS-STARTPTS,%s" % (start * 48000, LOUD), "-t", str(seconds),
               "-c:v", "mpeg2video", "-b:v", "8M", "-c:a", "aac", "-f", "mp4", essence)
        umid = "060A2B340101010501010D43130000000000000000000000000000000000000%d" % n
        with open(os.path.join(folder, clip + "M01.XML"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<NonRealTimeMeta xmlns="urn:schemas-professionalDisc:nonRealTimeMeta:ver.1.20">'
                    '<TargetMaterial umidRef="%s"/><Duration value="%d"/>'
                    '<LtcChangeTable tcFps="25"><LtcChange frameCount="0" value="10000000" status="increment"/>'
                    '</LtcChangeTable><CreationDate value="2009-03-07T14:07:09+01:00"/>'
                    '<Device manufacturer="Sony" modelName="PMW-EX1" serialNo="12345"/></NonRealTimeMeta>\n'
                    % (umid, seconds * 25))
        materials += ('<Material uri="./CLPR/%s/%s.MP4" type="MP4" umid="%s">'
                      '<Component uri="./CLPR/%s/%s.MP4" type="MP4" umid="%s"/>'
                      '<RelevantInfo uri="./CLPR/%s/%sM01.XML" type="XML"/></Material>\n'
                      % (clip, clip, umid, clip, clip, umid, clip, clip))
        if clip.startswith("100_0001_"):
            take.append((umid, essence, seconds))
        else:
            shots.append((clip + ".MP4", [essence]))
    # The take's list and its material in the media profile.
    take_umid = "060A2B340101010501010D4313000000000000000000000000000000000000FF"
    os.makedirs(os.path.join(bpav, "TAKR", "100_0001"), exist_ok=True)
    with open(os.path.join(bpav, "TAKR", "100_0001", "100_0001.SMI"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<smil xmlns="urn:schemas-$-com:PD-SMIL:ver.2.0"><body><par>\n'
                + "".join('<ref src="urn:smpte:umid:%s" begin="smpte-25=00:00:00:00" clipEnd="smpte-25=00:00:%02d:00"/>\n'
                          % (u, seconds) for u, _, seconds in take) + "</par></body></smil>\n")
    with open(os.path.join(bpav, "TAKR", "100_0001", "100_0001M01.XML"), "w") as f:
        f.write("T")
    materials += ('<Material uri="./TAKR/100_0001/100_0001.SMI" type="PD-SMIL" umid="%s">'
                  '<RelevantInfo uri="./TAKR/100_0001/100_0001M01.XML" type="XML"/>%s</Material>\n'
                  % (take_umid, "".join('<Component uri="./CLPR/x/x.MP4" type="MP4" umid="%s"/>' % u
                                        for u, _, _ in take)))
    with open(os.path.join(bpav, "MEDIAPRO.XML"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<MediaProfile '
                'xmlns="http://xmlns.sony.net/pro/metadata/mediaprofile"><Contents>\n%s</Contents></MediaProfile>\n'
                % materials)
    return [("100_0001_01.MP4", [e for _, e, _ in take])] + shots


def make_hdv(folder):
    hvr = os.path.join(folder, "VIDEO", "HVR")
    os.makedirs(hvr, exist_ok=True)
    shots = []
    recordings = (("00_0007_2008-05-20_101500.M2T", 2), ("00_0008_2008-05-20_110000.M2T", 3))
    for n, (name, seconds) in enumerate(recordings):
        path = os.path.join(hvr, name)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t",
               str(seconds), "-vf", hue_filter(120 + 40 * n), "-af", LOUD, "-c:v", "mpeg2video", "-b:v", "20M",
               "-flags", "+ilme+ildct", "-top", "1", "-aspect", "16:9", "-c:a", "mp2", "-b:a", "384k", "-f",
               "mpegts", path)
        shots.append((name, [path]))
    return shots


def make_avchd(card):
    # The card's AVCHD folder copied to disk, as the browser shows it.
    bdmv = os.path.join(card, "AVCHD", "BDMV")
    for sub in ("STREAM", "CLIPINF", "PLAYLIST", "BACKUP/PLAYLIST"):
        os.makedirs(os.path.join(bdmv, sub), exist_ok=True)
    files = []
    # 00001 goes on where 00000 ends: one shot over two files.
    for clip, start, seconds, hue in (("00000", 0, 1, 0), ("00001", 1, 2, 0), ("00002", 0, 3, 300)):
        path = os.path.join(bdmv, "STREAM", clip + ".MTS")
        ffmpeg("-ss", str(start), "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-ss", str(start), "-f",
               "lavfi", "-i", "sine=r=48000", "-t", str(seconds), "-vf", hue_filter(hue), "-af", LOUD,
               "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p",
               "-c:a", "ac3", "-ac", "2", "-f", "mpegts", "-mpegts_m2ts_mode", "1", path)
        with open(os.path.join(bdmv, "CLIPINF", clip + ".CPI"), "w") as f:
            f.write("HDMV0100")
        files.append(path)
    # One playlist: 00000, then 00001 continuing it seamlessly, then 00002
    # on its own.
    items = b""
    for clip, condition in (("00000", 1), ("00001", 6), ("00002", 1)):
        item = clip.encode() + b"M2TS" + bytes([0, condition])
        item += b"\0" * (80 - len(item))
        items += struct.pack(">H", len(item)) + item
    start = 58
    playlist = (b"MPLS0100" + struct.pack(">II", start, 0) + b"\0" * (start - 16) +
                struct.pack(">I", 6 + len(items)) + b"\0\0" + struct.pack(">H", 3) + b"\0\0" + items +
                struct.pack(">I", 2) + b"\0\0")
    for where in ("PLAYLIST", "BACKUP/PLAYLIST"):
        with open(os.path.join(bdmv, where, "00000.MPL"), "wb") as f:
            f.write(playlist)
    for name, text in (("INDEX.BDM", "INDX0100"), ("MOVIEOBJ.BDM", "MOBJ0100")):
        with open(os.path.join(bdmv, name), "w") as f:
            f.write(text)
    return [("00000.MTS", files[:2]), ("00002.MTS", files[2:])]


# The cards in the order the tree lists them (names sorted).
CARDS = (("AVCHD-CARD", make_avchd), ("EX-CARD", make_xdcam_ex), ("HDV-DISK", make_hdv), ("P2-CARD", make_p2))


def make_cards(folder, expected):
    os.makedirs(folder, exist_ok=True)
    for name, make in CARDS:
        expected[name] = make(os.path.join(folder, name))


def selected_box(shot, box):
    """The selected rows' top, bottom and middle column inside box, or None."""
    ys, xs = selection(shot, box)
    if len(ys) < 200:
        return None
    return int(ys.min()), int(ys.max()), int(np.median(xs))


def text_rows(shot, box):
    """The middles of the rows of text inside box: runs of lines holding
    light grey or white pixels (text on a row, selected or not)."""
    x0, y0, x1, y1 = box
    part = shot[y0:y1, x0:x1]
    light = (part.min(axis=2) > 150) & (part.max(axis=2) - part.min(axis=2) < 40)
    lines = np.nonzero(light.sum(axis=1) >= 2)[0]
    runs, start = [], None
    for i, line in enumerate(lines):
        if start is None:
            start = line
        if i + 1 == len(lines) or lines[i + 1] > line + 3:
            runs.append(y0 + (start + line) // 2)
            start = None
    return runs


def shot_until(path, judge, seconds=20.0):
    """Screenshots into `path` until `judge` answers something for one, for
    at most `seconds`: the last screenshot and the answer (None when the
    time ran out)."""
    deadline = time.monotonic() + seconds
    while True:
        shot = walk.screenshot(path)
        answer = judge(shot)
        if answer is not None or time.monotonic() > deadline:
            return shot, answer
        time.sleep(0.5)


def import_card(checks, name, work, list_box, rows):
    """With the card's list showing, selects its `rows` rows and imports them
    as new items; the screenshots before and after."""
    # A loaded machine lists the card later: wait for its selected first row.
    listed, first = shot_until(os.path.join(work, name + "-list.png"),
                               lambda shot: selected_box(shot, list_box))
    checks.report(name + "-first-row", first is not None, "a selected first row in the card's list")
    if first is None:
        return False
    top, bottom, cx = first
    pitch = bottom - top + 1
    walk.xdotool("mousemove", "--sync", str(cx), str((top + bottom) // 2))
    walk.xdotool("click", "1")
    time.sleep(0.4)
    last_y = (top + bottom) // 2 + (rows - 1) * pitch
    walk.xdotool("mousemove", "--sync", str(cx), str(last_y))
    walk.xdotool("keydown", "shift")
    walk.xdotool("click", "1")
    walk.xdotool("keyup", "shift")
    time.sleep(0.8)
    both = walk.screenshot(os.path.join(work, name + "-selected.png"))
    ys, _ = selection(both, list_box)
    # The card lists `rows` rows: the selection from the first to the
    # `rows`-th covers them, and below it the list is empty.
    covered = (int(ys.max()) - top + 1) / float(pitch) if len(ys) else 0.0
    x0, _, x1, y1 = list_box
    below = both[int(ys.max()) + 4 if len(ys) else top:min(y1, top + (rows + 2) * pitch), x0 + 4:x1 - 4]
    empty = below.size and float((np.abs(below - np.median(below, axis=(0, 1))).max(axis=2) > 40).mean())
    checks.report(name + "-rows", rows - 0.5 < covered < rows + 0.9 and empty < 0.002,
                  "the selection covers %.2f first-row heights (%d px); below it %.4f not empty"
                  % (covered, pitch, empty))
    walk.xdotool("click", "3")
    time.sleep(1.0)
    menu = walk.screenshot(os.path.join(work, name + "-menu.png"))
    marks = np.nonzero((np.abs(menu[last_y:last_y + 120, cx + 30] - both[last_y:last_y + 120, cx + 30]).max(axis=1)
                        > 24))[0]
    entry = (int(marks.max()) - int(marks.min())) // 2 if len(marks) else 22
    walk.xdotool("mousemove", "--sync", str(cx + 40),
                 str(last_y + int(marks.min() if len(marks) else 0) + entry * 3 // 2))
    time.sleep(0.3)
    walk.xdotool("click", "1")
    time.sleep(4.0)
    return both


# The Project panel's selected row, and the main window's parts the walk
# reads, as shares of the window (left, top, right, bottom): the panel's
# rows, its Take and Duration columns, and the Audio meters' bars.
SELECTED_ROW = (82, 116, 170)
PROJECT_ROWS = (0.01, 0.74, 0.68, 0.97)
TEXT_COLUMNS = ((0.233, 0.284), (0.340, 0.426))
METERS = (0.520, 0.07, 0.580, 0.62)


def box_of(place, share):
    x, y, w, h = place
    return x + int(w * share[0]), y + int(h * share[1]), x + int(w * share[2]), y + int(h * share[3])


def selected_row(shot, place):
    """The middle of the Project panel's selected row, or None."""
    x0, y0, x1, y1 = box_of(place, PROJECT_ROWS)
    part = shot[y0:y1, x0:x1]
    rows = np.nonzero((np.abs(part - np.array(SELECTED_ROW)).max(axis=2) <= 6).sum(axis=1) > (x1 - x0) // 3)[0]
    return None if len(rows) == 0 else y0 + int(rows.mean())


def slant(shot, y, x0, x1):
    """How far the light text on the row around y leans right as it rises,
    in pixels a pixel: about 0 upright, above 0.1 in italics (a row the
    program cannot play)."""
    part = shot[y - 8:y + 8, x0:x1]
    ys, xs = np.nonzero((part.min(axis=2) > 110) & (part.max(axis=2) - part.min(axis=2) < 40))
    if len(ys) < 10:
        return None
    num = den = 0.0
    # Glyph by glyph (columns of text between gaps), so that the spacing of
    # the glyphs does not count.
    columns = np.unique(xs)
    gaps = np.nonzero(np.diff(columns) > 1)[0]
    for a, b in zip(np.r_[columns[0], columns[gaps + 1]], np.r_[columns[gaps], columns[-1]]):
        mask = (xs >= a) & (xs <= b)
        if mask.sum() < 4:
            continue
        gy, gx = ys[mask] - ys[mask].mean(), xs[mask] - xs[mask].mean()
        num += float((gx * gy).sum())
        den += float((gy * gy).sum())
    return -num / den if den else None


def italic(shot, place, y):
    x, _, w, _ = place
    leans = [slant(shot, y, x + int(w * a), x + int(w * b)) for a, b in TEXT_COLUMNS]
    leans = [v for v in leans if v is not None]
    # No text read counts as italics: the check must see the row.
    return not leans or float(np.mean(leans)) > 0.05, leans


def meter_top(shot, place):
    """The highest lit line of the Audio meters' bars, as a share of the
    meters' height from their top (1: dark)."""
    x0, y0, x1, y1 = box_of(place, METERS)
    part = shot[y0:y1, x0:x1]
    lit = np.nonzero(((part.max(axis=2) - part.min(axis=2)) > 80).sum(axis=1) > 6)[0]
    return 1.0 if len(lit) == 0 else lit.min() / float(y1 - y0)


# ffmpeg's pictures of the shots, small: enough to tell shots and frames
# apart.
SMALL = (192, 108)


def decode(path, work):
    """ffmpeg's pictures of a file, small, as float RGB arrays."""
    raw = os.path.join(work, "shot.rgb")
    ffmpeg("-i", path, "-vf", "scale=%d:%d:flags=area" % SMALL, "-f", "rawvideo", "-pix_fmt", "rgb24", raw)
    return np.fromfile(raw, dtype=np.uint8).reshape(-1, SMALL[1], SMALL[0], 3).astype(np.float64)


def decode_shots(expected, work):
    """(card, shot, files, pictures, first) of every shot: ffmpeg's pictures
    of its files one after another, and the number of the first picture of
    the shot's second file (None for a shot in one file)."""
    shots = []
    for card, entries in expected.items():
        for shot, files in entries:
            parts = [decode(f, work) for f in files]
            shots.append((card, shot, files, np.concatenate(parts), len(parts[0]) if len(parts) > 1 else None))
    return shots


PANEL_GREY = 82


def monitor_picture(shot, place):
    """The Field Monitor's picture: from the middle of the monitor's part of
    the window out to the panel's grey on each side (two pixels of it in
    a row: a test picture's edges, scaled, hold single grey pixels)."""
    x, y, w, h = place
    cx = x + int(w * (walk.PICTURE[0] + walk.PICTURE[2]) / 2)
    cy = y + int(h * (walk.PICTURE[1] + walk.PICTURE[3]) / 2)
    grey = (np.abs(shot - PANEL_GREY).max(axis=2) <= 2)

    def reach(step, horizontal):
        n = 0
        while True:
            a, b = (cy, cx + (n + 1) * step) if horizontal else (cy + (n + 1) * step, cx)
            if not (x <= b < x + w and y <= a < y + h):
                return n
            run = [(a, b + i * step) if horizontal else (a + i * step, b) for i in range(2)]
            if all(0 <= r < shot.shape[0] and 0 <= c < shot.shape[1] and grey[r, c] for r, c in run):
                return n
            n += 1

    left, right, up, down = reach(-1, True), reach(1, True), reach(-1, False), reach(1, False)
    if left + right < 100 or up + down < 60:
        return None
    return shot[cy - up:cy + down + 1, cx - left:cx + right + 1].astype(np.float64)


# The aspects a card's picture may be shown at: its display aspect (PAL DV
# at its pixels of 768/702, a little wider than 4:3), or its stored pixels
# taken as square (HDV 1440 x 1080 at 4:3, DV 720 x 576 at 1.25).
ASPECTS = (16.0 / 9.0, 4.0 / 3.0, 720.0 * 768.0 / 702.0 / 576.0, 720.0 / 576.0)


# ffmpeg's pictures of each shot scaled to the size they are compared at,
# made once a size.
SCALED = {}


def scaled_frames(k, frames, size):
    if (k, size) not in SCALED:
        SCALED[(k, size)] = np.stack([np.asarray(Image.fromarray(f.astype(np.uint8)).resize(size, Image.BILINEAR))
                                      for f in frames]).astype(np.float64)
    return SCALED[(k, size)]


def which_shot(picture, shots):
    """(index of the shot, frame, PSNR) the monitor's picture is closest to.
    The monitor shows the picture in its box, pillarboxed or letterboxed in
    black; each aspect a card's picture may be shown at is tried, and both
    sides are compared at half the shown size (scaling leaves its own small
    differences)."""
    h, w = picture.shape[:2]
    best = (-1, -1, 0.0)
    for aspect in ASPECTS:
        width, height = min(w, int(round(h * aspect))), min(h, int(round(w / aspect)))
        left, top = (w - width) // 2, (h - height) // 2
        size = (max(width // 2, 1), max(height // 2, 1))
        shown = np.asarray(Image.fromarray(picture[top:top + height, left:left + width].astype(np.uint8))
                           .resize(size, Image.BILINEAR)).astype(np.float64)
        for k, shot in enumerate(shots):
            errors = ((scaled_frames(k, shot[3], size) - shown) ** 2).mean(axis=(1, 2, 3))
            i = int(np.argmin(errors))
            psnr = 99.0 if errors[i] == 0 else float(10 * np.log10(255.0 ** 2 / errors[i]))
            if psnr > best[2]:
                best = (k, i, psnr)
    # Nothing like any shot (a black monitor while the player starts): no shot.
    return best if best[2] >= 12.0 else (-1, -1, best[2])


class Moment(float):
    """When a grab was taken: halfway through it. The picture it holds was
    on the screen at some instant no further from that than `half`, half the
    grab's length (longer on a busy machine)."""

    def __new__(cls, start, end):
        moment = super().__new__(cls, (start + end) / 2)
        moment.half = (end - start) / 2
        return moment


def grab(work, row, until):
    """Screenshots one after another until `until` (the monotonic clock):
    (time, screenshot) pairs, the time a Moment halfway through the grab."""
    grabs = []
    while time.monotonic() < until or not grabs:
        start = time.monotonic()
        shot = walk.screenshot(os.path.join(work, "row-%d-playing-%d.png" % (row, len(grabs))))
        grabs.append((Moment(start, time.monotonic()), shot))
    return grabs


def judge_boundary(checks, shots, k, name, samples):
    """A shot over two files plays on across the second file's start: the
    monitor's pictures, grabbed one after another from before the boundary
    to after it, are that shot's frames in order, at about the rate the shot
    plays (25 a second) across the boundary: no stop and no jump there. A
    jump is the clip getting ahead of the clock between the two pictures by
    more than HOLD, as judge_hold takes it, so that a picture catching up
    after a busy moment that falls across the boundary is not one."""
    boundary = shots[k][4]
    frames = [f[1] for _, f in samples]
    before = [(t, f[1]) for t, f in samples if f[1] < boundary]
    after = [(t, f[1]) for t, f in samples if f[1] >= boundary]
    # The rate from the first picture in the second before the boundary to
    # the first after it: the monitor may hold a picture for a few grabs,
    # which a rate over neighbouring grabs would take for a jump.
    near = [(t, f) for t, f in before if f >= boundary - walk.RATE]
    rate, ahead = None, None
    if near and after and after[0][0] > near[0][0]:
        (t0, f0), (t1, f1) = near[0], after[0]
        rate = (f1 - f0) / (t1 - t0)
        ahead = (f1 - f0) / walk.RATE - (t1 - t0) - (t0.half + t1.half)
    checks.report("play-%s-across-files" % name,
                  all(f[0] == k and f[2] >= 24.0 for _, f in samples) and frames == sorted(frames) and
                  rate is not None and rate >= 12.0 and ahead <= HOLD,
                  "second file from frame %d; frames %s (dB %s); %s frames a second across the boundary%s"
                  % (boundary, frames, ["%.0f" % f[2] for _, f in samples],
                     "no pair" if rate is None else "%.1f" % rate,
                     "" if ahead is None else ", %.2f s ahead of the clock" % max(ahead, 0.0)))


# The longest the monitor's picture may stand still while the clip plays on
# (the clock keeps going, and the picture then jumps to where it is), beyond
# what the grabs' own length leaves unknown. A window whose pacing stalls
# holds it for half a second to two. A decode starved by a machine busy with
# other work runs a few frames behind until the skip cadence catches it up:
# under a full parallel test run the 1280x720 EX shot fell 0.16 s behind, so
# a frame or two and the monitor's own pacing are not enough room for that.
HOLD = 0.3


def judge_hold(checks, shots, k, name, seen):
    """The monitor's picture moves with the clip's clock from its first frame
    on: between any two grabs of the shot (time, frame, half the grab's
    length), no more of the clip went by than of the clock, beyond HOLD. A
    picture that stood still while the clock ran, then jumped to the clock's
    frame, went by that much more. Of the clock, what may have gone by
    between the two pictures counts: the grabs' times apart and their half
    lengths, within which each picture was on the screen. The frame the shot
    rests on at its end stays, and grabs of it are left out."""
    end = seen[-1][1] if seen else -1
    worst, where = 0.0, None
    for a, (ta, fa, ha) in enumerate(seen):
        for tb, fb, hb in seen[a + 1:]:
            if fb >= end:
                break
            ahead = (fb - fa) / walk.RATE - (tb - ta) - (ha + hb)
            if ahead > worst:
                worst, where = ahead, (fa, ta, fb, tb)
    checks.report("play-%s-no-hold" % name, bool(seen) and worst <= HOLD,
                  "the picture stood still %.2f s while the clip played on%s" %
                  (worst, "" if where is None else
                   " (frame %d %.2f s after the double click, frame %d at %.2f s)" % where))


def judge_clock(checks, values, n0, name, start, frames):
    """The current-time display while a P2 shot plays: from a second after
    the double click (reading n0 on) to its end, every reading lies in the
    shot's own timecode, from its start on, and it moves on."""
    if values is None:
        checks.report("clock-%s" % name, False, "the program's debug values never listened")
        return
    readings = [(t, c) for t, c, _ in values.samples[n0:] if c]
    if not readings:
        checks.report("clock-%s" % name, False, "no readings of the current-time display (%d in all%s)"
                      % (len(values.samples), "; " + values.error if values.error else ""))
        return
    t0 = values.samples[n0][0] if n0 < len(values.samples) else readings[0][0]
    length = frames / walk.RATE
    inside = [(t - t0, c) for t, c in readings if t0 + 1.0 <= t <= t0 + length - 0.3]
    times = [timecode_seconds("%d:%d:%d:%d" % c[:4]) for _, c in inside]
    first = timecode_seconds(start)
    checks.report("clock-%s" % name,
                  len(times) >= 3 and all(first <= v <= first + length for v in times) and times[-1] > times[0],
                  "current time %s over %.1f..%.1f s after the double click; the shot starts at %s"
                  % (["%02d:%02d:%02d:%02d" % c[:4] for _, c in inside[::5]], inside[0][0] if inside else 0,
                     inside[-1][0] if inside else 0, start))


def play_shots(checks, work, place, expected, live_meters, values):
    """Double-clicks each imported shot's row in the Project panel with the
    Field Monitor in front, and judges what plays: the row upright (the
    program can play it), the monitor's picture one of that shot's frames
    (ffmpeg's decode of the card's media), moving on, and the shot's sound
    on the meters, louder than the camera's tone."""
    x, y, w, h = place
    shots = decode_shots(expected, work)
    walk.xdotool("mousemove", "--sync", str(x + int(w * 0.08)), str(y + int(h * 0.04)))
    walk.xdotool("click", "1")
    time.sleep(1.0)
    rows = text_rows(walk.screenshot(os.path.join(work, "project.png")), box_of(place, (0.08, 0.74, 0.20, 0.95)))
    if not rows:
        checks.report("play-rows", False, "no rows in the Project panel")
        return
    # Before any row is selected, every imported shot's row turns upright on
    # its own once the program has read its media (an HDV shot's sound is
    # conformed first).
    deadline = time.monotonic() + 20.0
    while True:
        shot = walk.screenshot(os.path.join(work, "project.png"))
        slanted = [r for r in rows if italic(shot, place, r)[0]]
        if not slanted or time.monotonic() > deadline:
            break
        time.sleep(1.0)
    checks.report("imported-rows-upright", not slanted,
                  "rows at %s, in italics at %s" % (rows, slanted))
    walk.xdotool("mousemove", "--sync", str(x + w // 6), str(rows[0]))
    walk.xdotool("click", "1")
    time.sleep(1.0)
    played = {}
    # Long enough to see every spanned shot's boundary go by.
    span = max([shot[4] / walk.RATE for shot in shots if shot[4] is not None] + [0.0]) + 0.8
    for n in range(len(shots)):
        before = walk.screenshot(os.path.join(work, "row-%d.png" % n))
        row = selected_row(before, place)
        if row is None:
            checks.report("play-row-%d" % n, False, "no selected row in the Project panel")
            return
        slanted, leans = italic(before, place, row)
        walk.xdotool("mousemove", "--sync", str(x + w // 6), str(row))
        read_from = len(values.samples) if values else 0
        clicked = time.monotonic()
        walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.3)
        # A second and a half more for a loaded machine that starts late.
        grabs = grab(work, n, clicked + max(1.3, span) + 1.5)

        # What each grab shows, the shot and its frame (kept over calls).
        shown = []

        def judge_grabs(grabs):
            for t, shot in grabs[len(shown):]:
                picture = monitor_picture(shot, place)
                shown.append((t, which_shot(picture, shots) if picture is not None else (-1, -1, 0.0)))
            # From 0.6 s on the monitor shows the shot.
            samples = [(t, f) for t, f in shown if t >= clicked + 0.6]
            # The shot the monitor ends on; from the first picture of it on,
            # every picture is one of its frames.
            k = samples[-1][1][0] if samples else -1
            start = next((i for i, (_, f) in enumerate(samples) if f[0] == k), len(samples))
            return k, samples[start:]

        k, samples = judge_grabs(grabs)
        # A busy machine can start playing late: up to six seconds more of
        # grabs, until the picture moves.
        while (k < 0 or not samples or samples[-1][1][1] <= samples[0][1][1]) and \
                time.monotonic() < clicked + max(1.3, span) + 7.5:
            grabs += grab(work, n, time.monotonic() + 1.0)
            k, samples = judge_grabs(grabs)
        frame = samples[0][1][1] if samples else -1
        name = "%s-%s" % (shots[k][0], shots[k][1]) if k >= 0 else "row-%d" % n
        checks.report("play-%s-upright" % name, not slanted, "row %d drawn %s (lean %s)"
                      % (n, "in italics" if slanted else "upright", ["%.3f" % v for v in leans]))
        worst = min([f[2] for _, f in samples] + [0.0 if k < 0 else 99.0])
        checks.report("play-%s-picture" % name,
                      k >= 0 and len(samples) >= 3 and all(f[0] == k for _, f in samples) and worst >= 24.0,
                      "row %d: from %.1f s after the double click shots %s, frames %s of %d, worst %.1f dB"
                      % (n, samples[0][0] - clicked if samples else 0, sorted(set(f[0] for _, f in samples)),
                         [f[1] for _, f in samples], len(shots[k][3]) if k >= 0 else 0, worst))
        last = samples[-1][1][1] if samples else -1
        checks.report("play-%s-moves" % name, k >= 0 and last > frame,
                      "frame %d, %.1f s later frame %d" % (frame, samples[-1][0] - samples[0][0] if samples else 0,
                                                           last))
        # Every grab since the double click that shows the shot, before 0.6 s
        # too: a picture held from the start of the play is seen whole.
        judge_hold(checks, shots, k, name,
                   [(t - clicked, f[1], t.half) for t, f in shown if f[0] == k and k >= 0 and f[2] >= 24.0])
        meters = min(meter_top(shot, place) for _, shot in grabs)
        checks.report("play-%s-sound" % name, meters < live_meters - 0.12,
                      "the meters lit from %.3f of their height down (the camera's tone from %.3f)"
                      % (meters, live_meters))
        # The strip under the transport draws the shot's sound across it
        # (a card shot brings no peak history of its own: it is drawn from
        # the sound the player reads) once its waveform is there.
        strips = [playback_walk.strip_pixels_in(shot, place) for t, shot in grabs if t >= clicked + 0.8]
        shares = [playback_walk.drawn_share(s) for s in strips if s is not None]
        checks.report("play-%s-strip" % name, bool(shares) and max(shares) > 0.5,
                      "sound drawn in %s of the strip" % ["%.2f" % v for v in shares] if shares
                      else "no peak strip under the transport")
        if k >= 0 and shots[k][0] == "P2-CARD":
            judge_clock(checks, values, read_from, name, P2_STARTS[shots[k][1]], len(shots[k][3]))
        if k >= 0:
            played[k] = played.get(k, 0) + 1
            if shots[k][4] is not None:
                judge_boundary(checks, shots, k, name, samples)
        # The next row, once this shot has played to its end.
        if k >= 0:
            time.sleep(max(0.0, clicked + len(shots[k][3]) / walk.RATE + 0.5 - time.monotonic()))
        walk.xdotool("key", "Down")
        time.sleep(1.0)
    missed = [shots[k][1] for k in range(len(shots)) if played.get(k) != 1]
    checks.report("play-every-shot", not missed, "shots not played exactly once: %s" % missed)


def main():
    program, source, work = sys.argv[1:4]
    checks = walk.Checks()
    folder = os.path.join(work, "media", "Cards")
    expected = {}
    proc, docs, log = start_program(program, source, work, folder, lambda f: make_cards(f, expected),
                                    more_env={"KELVRA_DEBUG_VALUES_PORT": "0"})
    project = None
    values = None
    try:
        readers = []
        opened = open_browser(checks, work, docs, values=readers)
        values = readers[0] if readers else None
        if opened is None:
            return 0
        main_window, project, (x, y, w, h) = opened
        tree_box = (x, y + int(h * 0.085), x + int(w * 0.25), y + int(h * 0.62))
        list_box = (x + int(w * 0.25), y + int(h * 0.085), x + int(w * 0.50), y + int(h * 0.62))
        shot = walk.screenshot(os.path.join(work, "browser.png"))
        folder_row = selected_box(shot, tree_box)
        first = selected_box(shot, list_box)
        checks.report("browsed-folder", folder_row is not None and first is not None,
                      "the browsed folder selected in the tree, its first card in the list")
        if folder_row is None or first is None:
            return 0
        # The cards' rows in the list, one a card.
        # The list's rows from its first (selected) one down, below the
        # "View as:" bar and the header.
        x0, _, x1, y1 = list_box
        y0 = first[0] - 2
        cards = text_rows(shot, (x0 + 30, y0, x0 + int((x1 - x0) * 0.6), y1 - 40))
        checks.report("cards-listed", len(cards) == len(CARDS), "rows of text in the list at %s" % cards)
        if len(cards) != len(CARDS):
            return 0
        project_row = (slice(y + int(h * 0.70), y + int(h * 0.95)), slice(x + 4, x + w - 4))
        for k, (name, _) in enumerate(CARDS):
            # A double click on the card's row in the list opens the card.
            walk.xdotool("mousemove", "--sync", str(first[2]), str(cards[k]))
            walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            time.sleep(3.0)
            before = import_card(checks, name, work, list_box, len(expected[name]))
            if before is False:
                return 0
            after = walk.screenshot(os.path.join(work, name + "-imported.png"))
            # The live camera's tone on the meters, to tell the shots' sound by.
            live_meters = meter_top(after, (x, y, w, h))
            changed = float((np.abs(before[project_row] - after[project_row]).max(axis=2) > 24).mean())
            checks.report(name + "-project-panel", changed > 0.002, "share of the Project panel changed: %.3f"
                          % changed)
            # Back to the browsed folder: its row in the tree lies above the
            # card's, one row a card before it.
            # The tree can still be scrolling the card's row into view after
            # the import: its rows are read once it has had a moment.
            time.sleep(1.0)
            row = selected_box(walk.screenshot(os.path.join(work, name + "-tree.png")), tree_box)
            if row is None:
                checks.report(name + "-tree", False, "no selected row in the tree")
                return 0
            tree_pitch = row[1] - row[0] + 1
            # Where the browsed folder's row was at the start, and where it
            # is if the cards' rows still follow it one after another: an
            # opened card can unfold rows of its own under it, and a tree
            # grown past its view scrolls, so either can be the one.
            folder_at = [(folder_row[0] + folder_row[1]) // 2, (row[0] + row[1]) // 2 - (k + 1) * tree_pitch]
            if abs(folder_at[0] - folder_at[1]) < tree_pitch // 2:
                folder_at = folder_at[:1]

            def listed_again(shot):
                rows_y = text_rows(shot, (x0 + 30, y0, x0 + int((x1 - x0) * 0.6), y1 - 40))
                # Each card's row shows its folder icon again (yellow, left
                # of its name).
                shown = 0
                for row_y in rows_y:
                    icon = shot[row_y - 7:row_y + 7, x0:x0 + 40].astype(int)
                    shown += int(((icon[:, :, 0] > 190) & (icon[:, :, 1] > 130) & (icon[:, :, 2] < 100)).sum() > 10)
                return rows_y, shown

            def whole(shot):
                rows_y, shown = listed_again(shot)
                return True if len(rows_y) == len(CARDS) and shown == len(CARDS) else None

            # A loaded machine lists the folder and its icons later, and can
            # take the click before the tree has settled after the import:
            # the folder's row is clicked again when nothing came of it, at
            # the other place it can be. A tree that scrolls the card's row
            # into view after the screenshot puts a card's row where the
            # folder's was: from the row the clicks chose, Up walks the tree
            # to the rows above, one at a time, until the folder lists.
            for attempt in range(4 + len(CARDS) + 1):
                if attempt < 4:
                    folder_y = folder_at[attempt % len(folder_at)]
                    walk.xdotool("mousemove", "--sync", str(row[2]), str(folder_y))
                    walk.xdotool("click", "1")
                else:
                    walk.xdotool("key", "Up")
                time.sleep(2.5)
                back, answer = shot_until(os.path.join(work, name + "-back.png"), whole, 15.0 if attempt < 4 else 6.0)
                if answer is not None:
                    break
            again, icons = listed_again(back)
            checks.report(name + "-back", len(again) == len(CARDS), "the browsed folder's list again: rows at %s"
                          % again)
            checks.report(name + "-icons", icons == len(CARDS), "%d of the %d rows show their icon"
                          % (icons, len(again)))
        play_shots(checks, work, (x, y, w, h), expected, live_meters, values)
        time.sleep(2.0)
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    finally:
        if values:
            values.stop = True
        stop_program(proc, log)
    if project:
        out = subprocess.run(["sqlite3", "-json", project, "SELECT clipname, filename, filepath, duration, status, "
                              "start_TC "
                              "FROM m_clips ORDER BY filepath, filename;"], capture_output=True, text=True).stdout
        stored = json.loads(out) if out.strip() else []
        print("project clips: %s" % json.dumps(stored))
        for card, shots in expected.items():
            for shot_name, files in shots:
                head = files[0]
                rows = [r for r in stored if os.path.join(r["filepath"], r["filename"]) == head]
                frames, num, den = 0, 25, 1
                for f in files:
                    n, num, den = probe_seconds(f)
                    frames += n
                want = frames * TICKS * den // num
                got = rows[0]["duration"] if len(rows) == 1 else None
                checks.report("stored-%s-%s" % (card, shot_name), len(rows) == 1 and got == want,
                              "%d rows for %s; duration %s, ffprobe %d (%d frames)" % (len(rows), head, got, want,
                                                                                      frames))
                # A P2 shot is named as the camera named it (its first clip's
                # user clip name); the other cards' shots by their file.
                named = shot_name if card == "P2-CARD" else os.path.splitext(os.path.basename(head))[0]
                checks.report("named-%s-%s" % (card, shot_name), len(rows) == 1 and rows[0]["clipname"] == named,
                              "clip name %s, the card's %s" % (rows[0]["clipname"] if rows else None, named))
                # A P2 shot starts at its card's timecode (ticks in the
                # project file).
                if card == "P2-CARD":
                    start = round(timecode_seconds(P2_STARTS[shot_name]) * 25) * TICKS // 25
                    got = rows[0]["start_TC"] if len(rows) == 1 else None
                    checks.report("start-%s-%s" % (card, shot_name), got == start,
                                  "start_TC %s, the card's %s is %d" % (got, P2_STARTS[shot_name], start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
