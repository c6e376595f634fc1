#!/usr/bin/env python3
"""A crew imports camera cards from the Media Browser in the real program,
driven from outside in the X server this runs in (DISPLAY, with a window
manager). The browsed folder holds four cards made by ffmpeg: a P2 card (a
shot the camera split over two clips and a clip alone), an XDCAM EX card
(two clips), a Sony HDV recorder's folder (two recordings) and an AVCHD card
(a shot over two stream files and one in a single file). The crew makes a new
project from the welcome screen, opens Window > Media Browser and opens
each card from the browsed folder's list with a double click; the list then
shows the card's shots, two rows, which the crew selects (a click, then a
shift-click) and imports with "Import as new items" from the row menu, and
a click on the browsed folder in the tree leads back to the cards. Judged from outside: each card's list shows two rows, the Project
panel changes after each import, and after the program quits the sqlite3
shell finds every shot in the project file, on the card, with the length
ffprobe gives its media.

usage: media_browser_cards_walk.py PROGRAM SOURCE_DIR WORK_DIR

With KELVRA_WALK_PLAY set, the crew also double-clicks the first imported
shot (the AVCHD shot over two files) in the Project panel with the Field
Monitor in front, and the walk prints ("PLAY ...") which of ffmpeg's frames
of the shot the monitor shows; no check judges it yet.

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

sys.path.insert(0, os.path.join(sys.argv[2], "kelvra/Source/UI/tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crew_walk as walk  # noqa: E402  the crew walk's window and screenshot helpers
from media_browser_import_walk import selection  # noqa: E402  selected rows in a screenshot
from media_browser_walk import open_browser, start_program, stop_program  # noqa: E402  the program

# The project's time base: ticks a second.
TICKS = 254016000000
# AES3 sound descriptors, as cameras write them (ffmpeg writes the wave one).
WAVE_KEY = bytes.fromhex("060e2b34025301010d01010101014800")
AES3_KEY = bytes.fromhex("060e2b34025301010d01010101014700")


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


def p2_clip(card, name, frames, links, user):
    """A P2 clip: DV pictures and two sound channels in OP-Atom files, and
    its clip document; links = (shot, top, previous, next) as (name, id)."""
    contents = os.path.join(card, "CONTENTS")
    video = os.path.join(contents, "VIDEO", name + ".MXF")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", str(frames), "-c:v", "dvvideo",
           "-pix_fmt", "yuv420p", "-f", "mxf_opatom", video)
    for channel in range(2):
        sound = os.path.join(contents, "AUDIO", "%s%02d.MXF" % (name, channel))
        ffmpeg("-f", "lavfi", "-i", "sine=r=48000:f=%d" % (440 + 110 * channel), "-af",
               "atrim=end_sample=%d" % (frames * 1920), "-c:a", "pcm_s16le", "-ac", "1", "-f", "mxf_opatom", sound)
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
                "<StartTimecode>10:00:00:00</StartTimecode></Video></EssenceList>%s"
                "<ClipMetadata><UserClipName>%s</UserClipName></ClipMetadata></ClipContent></P2Main>\n"
                % (name, umid, frames, relation, user))
    return umid


def make_p2(card):
    for sub in ("AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"):
        os.makedirs(os.path.join(card, "CONTENTS", sub), exist_ok=True)
    # The shot over two clips needs each clip's id in the other's document:
    # the first clip is written twice.
    first = p2_clip(card, "0001AB", 20, None, "Harbour")
    second = p2_clip(card, "0002AB", 15, ("SHOT1", {"Top": ("0001AB", first), "Previous": ("0001AB", first)}), "")
    p2_clip(card, "0001AB", 20, ("SHOT1", {"Top": ("0001AB", None), "Next": ("0002AB", second)}), "Harbour")
    p2_clip(card, "0003AB", 30, None, "Crane")
    os.utime(os.path.join(card, "CONTENTS", "CLIP", "0001AB.XML"), (1236434400, 1236434400))
    with open(os.path.join(card, "LASTCLIP.TXT"), "w") as f:
        f.write("0003AB\n")
    return [("Harbour", [os.path.join(card, "CONTENTS", "VIDEO", n + ".MXF") for n in ("0001AB", "0002AB")]),
            ("Crane", [os.path.join(card, "CONTENTS", "VIDEO", "0003AB.MXF")])]


def make_xdcam_ex(card):
    bpav = os.path.join(card, "BPAV")
    materials, shots = "", []
    for n, (clip, seconds) in enumerate((("100_0001_01", 1), ("100_0002_01", 2))):
        folder = os.path.join(bpav, "CLPR", clip)
        os.makedirs(folder, exist_ok=True)
        essence = os.path.join(folder, clip + ".MP4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t",
               str(seconds), "-c:v", "mpeg2video", "-b:v", "8M", "-c:a", "aac", "-f", "mp4", essence)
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
        shots.append((clip + ".MP4", [essence]))
    os.makedirs(os.path.join(bpav, "TAKR"), exist_ok=True)
    with open(os.path.join(bpav, "MEDIAPRO.XML"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<MediaProfile '
                'xmlns="http://xmlns.sony.net/pro/metadata/mediaprofile"><Contents>\n%s</Contents></MediaProfile>\n'
                % materials)
    return shots


def make_hdv(folder):
    hvr = os.path.join(folder, "VIDEO", "HVR")
    os.makedirs(hvr, exist_ok=True)
    shots = []
    for name, seconds in (("00_0007_2008-05-20_101500.M2T", 1), ("00_0008_2008-05-20_110000.M2T", 2)):
        path = os.path.join(hvr, name)
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t",
               str(seconds), "-c:v", "mpeg2video", "-b:v", "20M", "-flags", "+ilme+ildct", "-top", "1", "-aspect",
               "16:9", "-c:a", "mp2", "-b:a", "384k", "-f", "mpegts", path)
        shots.append((name, [path]))
    return shots


def make_avchd(card):
    # The card's AVCHD folder copied to disk, as the browser shows it.
    bdmv = os.path.join(card, "AVCHD", "BDMV")
    for sub in ("STREAM", "CLIPINF", "PLAYLIST", "BACKUP/PLAYLIST"):
        os.makedirs(os.path.join(bdmv, sub), exist_ok=True)
    files = []
    for clip, seconds in (("00000", 1), ("00001", 1), ("00002", 2)):
        path = os.path.join(bdmv, "STREAM", clip + ".MTS")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t",
               str(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p",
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


def import_card(checks, name, work, list_box, rows):
    """With the card's list showing, selects its `rows` rows and imports them
    as new items; the screenshots before and after."""
    listed = walk.screenshot(os.path.join(work, name + "-list.png"))
    first = selected_box(listed, list_box)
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


def play_first_clip(work, window, place, expected):
    """Double-clicks the Project panel's first row (the AVCHD shot over two
    stream files) with the Field Monitor's tab in front; prints which of
    ffmpeg's frames of the shot the monitor shows, twice, 0.7 s apart."""
    import playback_walk  # noqa: E402  the monitor's picture and the frame it is closest to
    x, y, w, h = place
    walk.xdotool("mousemove", "--sync", str(x + int(w * 0.08)), str(y + int(h * 0.04)))
    walk.xdotool("click", "1")
    time.sleep(1.5)
    shot = walk.screenshot(os.path.join(work, "monitor.png"))
    rows = text_rows(shot, (x + int(w * 0.08), y + int(h * 0.74), x + int(w * 0.20), y + int(h * 0.95)))
    if not rows:
        print("PLAY no rows in the Project panel", flush=True)
        return
    files = expected["AVCHD-CARD"][0][1]
    raw = os.path.join(work, "shot.rgb")
    ffmpeg("-i", "concat:" + "|".join(files), "-vf", "scale=320:180:flags=area", "-f", "rawvideo", "-pix_fmt",
           "rgb24", raw)
    frames = np.fromfile(raw, dtype=np.uint8).reshape(-1, 180, 320, 3).astype(np.float64)
    walk.xdotool("mousemove", "--sync", str(x + w // 6), str(rows[0]))
    walk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    for n, wait in enumerate((0.6, 0.7, 2.0)):
        time.sleep(wait)
        picture = playback_walk.monitor_picture(walk.screenshot(os.path.join(work, "playing-%d.png" % n)), window)
        if picture is None:
            print("PLAY %d no picture on the monitor" % n, flush=True)
            continue
        index, psnr = playback_walk.closest(picture, frames, (16.0 / 9.0,))
        print("PLAY %d closest to frame %d of %d at %.1f dB" % (n, index, len(frames), psnr), flush=True)


def main():
    program, source, work = sys.argv[1:4]
    checks = walk.Checks()
    folder = os.path.join(work, "media", "Cards")
    expected = {}
    proc, docs, log = start_program(program, source, work, folder, lambda f: make_cards(f, expected))
    project = None
    try:
        opened = open_browser(checks, work, docs)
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
        x0, y0, x1, y1 = list_box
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
            changed = float((np.abs(before[project_row] - after[project_row]).max(axis=2) > 24).mean())
            checks.report(name + "-project-panel", changed > 0.002, "share of the Project panel changed: %.3f"
                          % changed)
            # Back to the browsed folder: its row in the tree lies above the
            # card's, one row a card before it.
            row = selected_box(after, tree_box)
            if row is None:
                checks.report(name + "-tree", False, "no selected row in the tree")
                return 0
            tree_pitch = row[1] - row[0] + 1
            walk.xdotool("mousemove", "--sync", str(row[2]), str((row[0] + row[1]) // 2 - (k + 1) * tree_pitch))
            walk.xdotool("click", "1")
            time.sleep(2.5)
            back = walk.screenshot(os.path.join(work, name + "-back.png"))
            again = text_rows(back, (x0 + 30, y0, x0 + int((x1 - x0) * 0.6), y1 - 40))
            checks.report(name + "-back", len(again) == len(CARDS), "the browsed folder's list again: rows at %s"
                          % again)
        if os.environ.get("KELVRA_WALK_PLAY"):
            play_first_clip(work, main_window, (x, y, w, h), expected)
        time.sleep(2.0)
        walk.close_through_title_bar(checks, proc, main_window, None, work, 30)
    finally:
        stop_program(proc, log)
    if project:
        out = subprocess.run(["sqlite3", "-json", project, "SELECT clipname, filename, filepath, duration, status "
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
