#!/usr/bin/env python3
"""Writes damaged QuickTime movies into the folder given, one file per fault,
named <expected status>-<fault>.mov, for the movie reader's tests and as fuzz
seeds. Built atom by atom here, sharing nothing with the reader."""

import struct
import sys
from pathlib import Path


def atom(kind, body=b""):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full(kind, version, body):
    return atom(kind, bytes([version, 0, 0, 0]) + body)


def mvhd():
    return full(b"mvhd", 0, struct.pack(">IIII", 0, 0, 600, 600) + bytes(80))


def tkhd(flags=1):
    body = bytes([0, 0, 0, flags]) + struct.pack(">III", 0, 0, 1) + bytes(60) + struct.pack(">II", 720 << 16, 576 << 16)
    return atom(b"tkhd", body)


def video_stsd(count=1):
    entry = bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", 720, 576) + bytes(46) + struct.pack(">Hh", 24, -1)
    return full(b"stsd", 0, struct.pack(">I", count) + atom(b"dvcp", entry))


def sound_stsd(extensions=b""):
    entry = bytes(6) + struct.pack(">H", 1) + struct.pack(">HHIHHHHI", 0, 0, 0, 2, 16, 0, 0, 48000 << 16) + extensions
    return full(b"stsd", 0, struct.pack(">I", 1) + atom(b"twos", entry))


def chan(tag, bitmap, count, labels=()):
    descriptions = b"".join(struct.pack(">II", label, 0) + bytes(12) for label in labels)
    return full(b"chan", 0, struct.pack(">III", tag, bitmap, count) + descriptions)


def dinf(count, flags=(1,)):
    entries = b"".join(atom(b"alis", bytes([0, 0, 0, f])) for f in flags)
    return atom(b"dinf", full(b"dref", 0, struct.pack(">I", count) + entries))


def stbl(stsz_count=1, stco_count=1, chunk_offset=0, stsc_first=1, stts_count=1, stsd=None):
    stts = full(b"stts", 0, struct.pack(">I", stts_count) + struct.pack(">II", 1, 1))
    stsc = full(b"stsc", 0, struct.pack(">I", 1) + struct.pack(">III", stsc_first, 1, 1))
    stsz = full(b"stsz", 0, struct.pack(">II", 0, stsz_count) + struct.pack(">I", 144000))
    stco = full(b"stco", 0, struct.pack(">I", stco_count) + struct.pack(">I", chunk_offset))
    return atom(b"stbl", (stsd or video_stsd()) + stts + stsc + stsz + stco)


def trak(table, kind=b"vide", info=b""):
    hdlr = full(b"hdlr", 0, b"mhlr" + kind + bytes(12))
    mdhd = full(b"mdhd", 0, struct.pack(">IIII", 0, 0, 25, 1) + bytes(4))
    return atom(b"trak", tkhd() + atom(b"mdia", mdhd + hdlr + atom(b"minf", info + table)))


def movie(*tracks, udta=b""):
    return atom(b"ftyp", b"qt  " + bytes(4)) + atom(b"moov", mvhd() + b"".join(tracks) + udta)


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    good = movie(trak(stbl()))
    cases = {
        "ok-minimal": good,
        "ok-offset-past-end": movie(trak(stbl(chunk_offset=0x7FFFFFFF))),
        "ok-long-reel-and-short-fiel": movie(trak(stbl()), udta=atom(b"udta", atom(b"\xa9REL", b"R" * 200) + atom(b"Fiel", b"\x01"))),
        "ok-field-blocks": movie(trak(stbl()), udta=atom(b"udta", atom(b"FIEL", bytes(range(1, 19))) + atom(b"ALFA", bytes(range(1, 7))))),
        "notamovie-text": b"this is no movie at all, only words\n",
        "notamovie-no-moov": atom(b"ftyp", b"qt  " + bytes(4)) + atom(b"mdat", bytes(64)),
        "damaged-truncated": good[: len(good) - 30],
        "damaged-size-past-file": good[:16] + struct.pack(">I", 0xFFFFFF00) + good[20:],
        "damaged-size-2-63": atom(b"ftyp", b"qt  " + bytes(4)) + struct.pack(">I", 1) + b"moov" + struct.pack(">Q", 1 << 63),
        "damaged-inner-size-too-small": movie(struct.pack(">I", 4) + b"trak"),
        "damaged-count-2-32": movie(trak(stbl(stsz_count=0xFFFFFFFF))),
        "damaged-chunk-count-2-32": movie(trak(stbl(stco_count=0xFFFFFFFF))),
        "damaged-chunk-map-zero": movie(trak(stbl(stsc_first=0))),
        "damaged-time-count-2-32": movie(trak(stbl(stts_count=0xFFFFFFFF))),
    }
    # Channel layouts that name channels the track does not have, or more
    # descriptions than the atom holds, say nothing; data references whose
    # count runs past their table are damage, one naming another file is a
    # movie whose media lies elsewhere.
    cases["ok-chan-naming-channel-40"] = movie(trak(stbl(stsd=sound_stsd(chan(0, 0, 2, (40, 1)))), b"soun"))
    cases["ok-chan-count-2-32"] = movie(trak(stbl(stsd=sound_stsd(chan(0, 0, 0xFFFFFFFF, (1,)))), b"soun"))
    cases["ok-dref-elsewhere"] = movie(trak(stbl(), info=dinf(1, (0,))))
    cases["damaged-dref-count-2-32"] = movie(trak(stbl(), info=dinf(0xFFFFFFFF)))
    # A zero-size atom inside a container runs to the container's end: a
    # trak of zero-size traks cannot loop.
    cases["ok-zero-size-inner"] = movie(atom(b"trak", struct.pack(">I", 0) + b"free"))
    inner = b""
    for _ in range(10000):
        inner = atom(b"mdia", inner)
    cases["toolarge-nesting"] = movie(atom(b"trak", inner))
    for name, data in cases.items():
        (out / (name + ".mov")).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1])
