#!/usr/bin/env python3
"""Writes a sparse OpenDML DV AVI of the given length, as a two-hour take of
the recorder lays it out: RIFF pieces of about 1 GB ("AVI " then "AVIX"),
each with its "movi" list, its standard indexes for the video and the sound,
and super indexes in the stream headers. The first frames hold a real DV
frame and silence; the rest of the data are holes, so the file takes a few
megabytes of disk.

    make_long_dv_avi.py <dv frame file> <seconds> <out.avi>
"""
import struct
import sys

FRAME = 144000
SOUND = 1920 * 4  # one PAL frame of 48 kHz 16-bit stereo
PER_PIECE = 7000
REAL = 60


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def lst(kind, form, data):
    return kind + struct.pack("<I", len(data) + 4) + form + data


def super_index(tag, entries, slots):
    head = struct.pack("<HBBI4s12x", 4, 0, 0, len(entries), tag)
    body = b"".join(struct.pack("<QII", *e) for e in entries)
    body += bytes(16 * (slots - len(entries)))
    return chunk(b"indx", head + body)


def main():
    frame = open(sys.argv[1], "rb").read(FRAME)
    frames = int(float(sys.argv[2]) * 25)
    out = open(sys.argv[3], "wb")
    pieces = [(s, min(PER_PIECE, frames - s)) for s in range(0, frames, PER_PIECE)]
    slots = len(pieces)

    def header(video_indexes, audio_indexes):
        avih = struct.pack("<14I", 40000, FRAME * 25 + 192000, 0, 0x10, pieces[0][1], 0, 2, FRAME + SOUND,
                           720, 576, 0, 0, 0, 0)
        vstrh = struct.pack("<4s4sIHHIIIIIIiI4h", b"vids", b"dvsd", 0, 0, 0, 0, 1, 25, 0, frames, FRAME, -1, 0,
                            0, 0, 720, 576)
        vstrf = struct.pack("<IiiHH4sIiiII", 40, 720, 576, 1, 24, b"dvsd", FRAME, 0, 0, 0, 0)
        astrh = struct.pack("<4s4sIHHIIIIIIiI4h", b"auds", b"\0\0\0\0", 0, 0, 0, 0, 4, 192000, 0, frames * 1920,
                            SOUND, -1, 4, 0, 0, 0, 0)
        astrf = struct.pack("<HHIIHHH", 1, 2, 48000, 192000, 4, 16, 0)
        hdrl = chunk(b"avih", avih)
        hdrl += lst(b"LIST", b"strl", chunk(b"strh", vstrh) + chunk(b"strf", vstrf) +
                    super_index(b"00dc", video_indexes, slots))
        hdrl += lst(b"LIST", b"strl", chunk(b"strh", astrh) + chunk(b"strf", astrf) +
                    super_index(b"01wb", audio_indexes, slots))
        hdrl += lst(b"LIST", b"odml", chunk(b"dmlh", struct.pack("<I", frames) + bytes(244)))
        return lst(b"LIST", b"hdrl", hdrl)

    # The header's size is known before its contents: write it at the end.
    header_size = len(header([(0, 0, 0)] * slots, [(0, 0, 0)] * slots))
    video_indexes, audio_indexes = [], []
    at = 12 + header_size
    for n, (first, count) in enumerate(pieces):
        piece_start = 0 if n == 0 else at
        movi_start = at if n > 0 else 12 + header_size
        if n > 0:
            movi_start += 12  # the piece's RIFF header
        data_start = movi_start + 12
        pos = data_start
        vix, aix = [], []
        for i in range(count):
            f = first + i
            if f < REAL:
                out.seek(pos)
                out.write(b"00dc" + struct.pack("<I", FRAME) + frame + b"01wb" + struct.pack("<I", SOUND) +
                          bytes(SOUND))
            vix.append(struct.pack("<II", pos + 8 - data_start, FRAME))
            aix.append(struct.pack("<II", pos + FRAME + 16 - data_start, SOUND))
            pos += FRAME + SOUND + 16
        indexes = b""
        for tag, entries, store in ((b"00dc", vix, video_indexes), (b"01wb", aix, audio_indexes)):
            body = struct.pack("<HBBI4sQI", 2, 0, 1, count, tag, data_start, 0) + b"".join(entries)
            store.append((pos + len(indexes), len(body) + 8, count if tag == b"00dc" else count * 1920))
            indexes += chunk(b"ix" + tag[:2], body)
        out.seek(pos)
        out.write(indexes)
        pos += len(indexes)
        movi_size = pos - movi_start - 8
        out.seek(movi_start)
        out.write(b"LIST" + struct.pack("<I", movi_size) + b"movi")
        riff_at = 0 if n == 0 else piece_start
        out.seek(riff_at)
        out.write(b"RIFF" + struct.pack("<I", pos - riff_at - 8) + (b"AVI " if n == 0 else b"AVIX"))
        at = pos
    out.seek(12)
    out.write(header(video_indexes, audio_indexes))
    out.truncate(at)


if __name__ == "__main__":
    main()
