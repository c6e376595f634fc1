#!/usr/bin/env python3
"""Walks an AVI file's chunk tree and checks it against the layout the writer promises.

Prints "key value" lines describing the file, and "error ..." lines for every fault found;
exits 1 when there is any fault. Written independently of the writer: it only reads bytes.

With --trailing, chunks that another tool appended to a piece after the writer's own (after
idx1 in the first piece, after LIST movi in the others) are allowed and counted as
"trailing_chunks"; the writer's structure before them is checked as usual.
"""
import re
import struct
import sys

DATA_ID = re.compile(rb"^[0-9A-F]{2}(..)$", re.S)
INDEX_ID = re.compile(rb"^[0-9A-F]{2}ix$")


class Walk:
    def __init__(self, data, trailing=False):
        self.d = data
        self.trailing = trailing
        self.trailing_chunks = 0
        self.errors = []
        self.out = []

    def err(self, text):
        self.errors.append(text)

    def put(self, key, value):
        self.out.append(f"{key} {value}")

    def u16(self, at):
        return struct.unpack_from("<H", self.d, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.d, at)[0]

    def u64(self, at):
        return struct.unpack_from("<Q", self.d, at)[0]

    def i64(self, at):
        return struct.unpack_from("<q", self.d, at)[0]

    def header(self, at):
        if at + 8 > len(self.d):
            self.err(f"chunk header at {at} past end of file {len(self.d)}")
            return None, 0
        return self.d[at:at + 4], self.u32(at + 4)

    def children(self, start, end):
        """Chunks between start and end: (position, id, size, form or None)."""
        at = start
        items = []
        while at < end:
            cid, size = self.header(at)
            if cid is None:
                break
            if at + 8 + size > end:
                self.err(f"chunk {cid!r} at {at} (size {size}) runs past its parent's end {end}")
                break
            form = self.d[at + 8:at + 12] if cid in (b"LIST", b"RIFF") else None
            items.append((at, cid, size, form))
            at += 8 + size + (size & 1)
        if at != end and at != end + 1:
            self.err(f"children of {start}..{end} end at {at}")
        return items

    def run(self):
        d = self.d
        pieces = self.children(0, len(d))
        if not pieces:
            self.err("no RIFF piece")
            return
        self.put("pieces", len(pieces))
        last = pieces[-1]
        end_of_last = last[0] + 8 + last[2]
        if end_of_last != len(d):
            self.err(f"file is {len(d)} bytes, its pieces end at {end_of_last}")
        for n, (pos, cid, size, form) in enumerate(pieces):
            want = b"AVI " if n == 0 else b"AVIX"
            if cid != b"RIFF" or form != want:
                self.err(f"piece {n} at {pos} is {cid!r}/{form!r}, not RIFF/{want!r}")
                return
            self.put(f"piece{n}_offset", pos)
            self.put(f"piece{n}_size", size + 8)
        self.streams = []
        self.chunk_at = {}   # data position -> (id, size)
        self.key_bits = {}   # data position -> key frame, as the standard index says
        self.header_at = {}  # chunk header position -> (id, size)
        self.counts = {}
        self.first_piece(pieces[0])
        for n, piece in enumerate(pieces):
            self.movi_of_piece(n, piece, split=len(pieces) > 1)
        if self.streams:
            self.check_super_indexes(split=len(pieces) > 1)
        for key in sorted(self.counts):
            self.put(f"chunks_{key.decode('latin-1')}", self.counts[key])
        if self.trailing:
            self.put("trailing_chunks", self.trailing_chunks)

    def first_piece(self, piece):
        pos, _, size, _ = piece
        kids = self.children(pos + 12, pos + 8 + size)
        names = [(k[1], k[3]) for k in kids]
        if not names or names[0] != (b"LIST", b"hdrl"):
            self.err(f"first piece does not begin with LIST hdrl: {names[:3]}")
            return
        self.hdrl(kids[0])
        i = 1
        if i < len(kids) and kids[i][1] == b"LIST" and kids[i][3] == b"mrks":
            self.markers(kids[i])
            i += 1
        if i >= len(kids) or kids[i][1] != b"JUNQ":
            self.err("no JUNQ filler after the header records")
            return
        junq = kids[i]
        self.put("junq_size", junq[2])
        i += 1
        if i >= len(kids) or (kids[i][1], kids[i][3]) != (b"LIST", b"movi"):
            self.err("no LIST movi after JUNQ")
            return
        movi = kids[i]
        if junq[0] + 8 + junq[2] != movi[0]:
            self.err("JUNQ does not end where LIST movi begins")
        self.put("header_area", movi[0])
        self.movi0 = movi
        i += 1
        idx1 = [k for k in kids[i:] if k[1] == b"idx1"]
        rest = kids[i:]
        if self.trailing and idx1 and rest[0] == idx1[0]:
            self.trailing_chunks += len(rest) - 1
            rest = rest[:1]
            idx1 = idx1[:1]
        if len(idx1) != 1 or rest != idx1:
            self.err(f"first piece should end with exactly one idx1 after movi: {[k[1] for k in kids[i:]]}")
            self.idx1 = None
        else:
            self.idx1 = idx1[0]

    def hdrl(self, hdrl):
        pos, _, size, _ = hdrl
        kids = self.children(pos + 12, pos + 8 + size)
        if not kids or kids[0][1] != b"avih" or kids[0][2] != 56:
            self.err("hdrl does not begin with a 56-byte avih")
            return
        a = kids[0][0] + 8
        fields = struct.unpack_from("<14I", self.d, a)
        names = ["usec_per_frame", "max_bytes_per_sec", "padding", "flags", "total_frames",
                 "initial_frames", "streams", "suggested_buffer", "width", "height"]
        self.avih = dict(zip(names, fields))
        for k, v in self.avih.items():
            self.put(f"avih_{k}", v)
        if not self.avih["flags"] & 0x10:
            self.err("avih lacks AVIF_HASINDEX")
        self.dmlh = None
        for k in kids[1:]:
            if k[1] == b"LIST" and k[3] == b"strl":
                self.strl(k)
            elif k[1] == b"LIST" and k[3] == b"odml":
                sub = self.children(k[0] + 12, k[0] + 8 + k[2])
                if k[2] != 4 + 256 or len(sub) != 1 or sub[0][1] != b"dmlh" or sub[0][2] != 248:
                    self.err("odml does not hold exactly a 248-byte dmlh")
                else:
                    self.dmlh = self.u32(sub[0][0] + 8)
                    if any(self.d[sub[0][0] + 12:sub[0][0] + 8 + 248]):
                        self.err("dmlh past its first value is not zero")
                    self.put("dmlh_total_frames", self.dmlh)
            else:
                self.err(f"unexpected {k[1]!r}/{k[3]!r} in hdrl")
        if self.avih["streams"] != len(self.streams):
            self.err(f"avih counts {self.avih['streams']} streams, hdrl holds {len(self.streams)}")

    def strl(self, strl):
        pos, _, size, _ = strl
        kids = self.children(pos + 12, pos + 8 + size)
        ids = [k[1] for k in kids]
        if ids not in ([b"strh", b"strf"], [b"strh", b"strf", b"indx"]) or kids[0][2] != 56:
            self.err(f"strl holds {ids}")
            return
        n = len(self.streams)
        h = kids[0][0] + 8
        s = {
            "type": self.d[h:h + 4], "handler": self.d[h + 4:h + 8], "scale": self.u32(h + 20),
            "rate": self.u32(h + 24), "length": self.u32(h + 32), "suggested_buffer": self.u32(h + 36),
            "sample_size": self.u32(h + 44), "format_size": kids[1][2], "indx": None,
        }
        for key in ("scale", "rate", "length", "suggested_buffer", "sample_size", "format_size"):
            self.put(f"stream{n}_{key}", s[key])
        self.put(f"stream{n}_type", s["type"].decode("latin-1"))
        if len(kids) == 3:
            x = kids[2][0] + 8
            longs, sub, kind, used = self.u16(x), self.d[x + 2], self.d[x + 3], self.u32(x + 4)
            if (longs, sub, kind) != (4, 0, 0):
                self.err(f"indx of stream {n} has header {longs},{sub},{kind}")
            if kids[2][2] != 24 + 16 * used:
                self.err(f"indx of stream {n} is {kids[2][2]} bytes for {used} entries")
            if any(self.d[x + 12:x + 24]):
                self.err(f"indx of stream {n} has non-zero reserved words")
            entries = [struct.unpack_from("<QII", self.d, x + 24 + 16 * e) for e in range(used)]
            s["indx"] = (self.d[x + 8:x + 12], entries)
            self.put(f"stream{n}_indx_entries", used)
        self.streams.append(s)

    def markers(self, mrks):
        pos, _, size, _ = mrks
        records = self.children(pos + 12, pos + 8 + size)
        self.put("markers", len(records))
        for r, rec in enumerate(records):
            if rec[1] != b"LIST" or rec[3] != b"mark":
                self.err(f"marker record {r} is {rec[1]!r}/{rec[3]!r}")
                continue
            subs = self.children(rec[0] + 12, rec[0] + 8 + rec[2])
            ids = [s[1] for s in subs]
            order = [b"strm", b"time", b"dura", b"cmnt", b"chap", b"href", b"trgt"]
            if ids[:2] != [b"strm", b"time"] or ids != sorted(ids, key=order.index):
                self.err(f"marker record {r} holds {ids}")
                continue
            self.put(f"marker{r}_size", rec[2] + 8)
            self.put(f"marker{r}_time", self.i64(subs[1][0] + 8))
            for sub in subs[2:]:
                key = sub[1].decode()
                if sub[1] == b"dura":
                    self.put(f"marker{r}_dura", self.i64(sub[0] + 8))
                else:
                    text = self.d[sub[0] + 8:sub[0] + 8 + sub[2]]
                    if not text.endswith(b"\0"):
                        self.err(f"marker {r} text {key} lacks its terminating zero")
                    self.put(f"marker{r}_{key}", text[:-1].hex())

    def movi_of_piece(self, n, piece, split):
        pos, _, size, _ = piece
        if n == 0:
            movi = getattr(self, "movi0", None)
            if movi is None:
                return
        else:
            kids = self.children(pos + 12, pos + 8 + size)
            if self.trailing and kids and (kids[0][1], kids[0][3]) == (b"LIST", b"movi"):
                self.trailing_chunks += len(kids) - 1
                kids = kids[:1]
            if len(kids) != 1 or (kids[0][1], kids[0][3]) != (b"LIST", b"movi"):
                self.err(f"piece {n} does not hold exactly one LIST movi")
                return
            movi = kids[0]
        items = self.children(movi[0] + 12, movi[0] + 8 + movi[2])
        data = []      # (header position, id, size) in file order
        indexes = []
        recs = 0
        for it in items:
            if it[1] == b"LIST" and it[3] == b"rec ":
                recs += 1
                if indexes:
                    self.err(f"piece {n}: LIST rec after a standard index")
                data.append((it[0], b"rec ", it[2]))
                for sub in self.children(it[0] + 12, it[0] + 8 + it[2]):
                    if not DATA_ID.match(sub[1]):
                        self.err(f"piece {n}: {sub[1]!r} inside LIST rec")
                    data.append((sub[0], sub[1], sub[2]))
            elif INDEX_ID.match(it[1]):
                indexes.append(it)
            elif DATA_ID.match(it[1]):
                if indexes:
                    self.err(f"piece {n}: data chunk after a standard index")
                data.append((it[0], it[1], it[2]))
            else:
                self.err(f"piece {n}: unexpected {it[1]!r} in movi")
        if recs > 1:
            self.err(f"piece {n} has {recs} LIST rec")
        self.put(f"piece{n}_rec_lists", recs)
        for h, cid, sz in data:
            if cid != b"rec ":
                self.chunk_at[h + 8] = (cid, sz)
                self.counts[cid] = self.counts.get(cid, 0) + 1
            self.header_at[h] = (cid, sz)
        if n == 0 and data:
            first = next(x for x in data)
            self.put("first_chunk_offset", first[0])
        if split:
            self.check_standard_indexes(n, pos, indexes, data)
        elif indexes:
            self.err("standard index chunks in a single-piece file")
        if n == 0:
            self.check_idx1(movi, data)

    def check_standard_indexes(self, n, base, indexes, data):
        per_stream = {}
        for it in indexes:
            x = it[0] + 8
            longs, sub, kind, used = self.u16(x), self.d[x + 2], self.d[x + 3], self.u32(x + 4)
            chunk_id, qbase = self.d[x + 8:x + 12], self.u64(x + 12)
            if (longs, sub, kind) != (2, 0, 1):
                self.err(f"piece {n}: {it[1]!r} header {longs},{sub},{kind}")
            if it[2] != 16384 + 8 * used:
                self.err(f"piece {n}: {it[1]!r} is {it[2]} bytes for {used} entries")
            if qbase != base:
                self.err(f"piece {n}: {it[1]!r} base {qbase}, piece at {base}")
            if chunk_id[:2] != it[1][:2]:
                self.err(f"piece {n}: {it[1]!r} indexes {chunk_id!r}")
            if any(self.d[x + 24 + 8 * used:x + it[2]]):
                self.err(f"piece {n}: {it[1]!r} slack is not zero")
            mine = [(h, sz) for h, cid, sz in data if cid == chunk_id]
            if used != len(mine):
                self.err(f"piece {n}: {it[1]!r} has {used} entries, the piece {len(mine)} {chunk_id!r} chunks")
            for e in range(used):
                off, sz = struct.unpack_from("<II", self.d, x + 24 + 8 * e)
                target = self.chunk_at.get(base + off)
                self.key_bits[base + off] = not sz & 0x80000000
                if target is None or target[0] != chunk_id or target[1] != sz & 0x7FFFFFFF:
                    self.err(f"piece {n}: {it[1]!r} entry {e} -> {base + off} size {sz & 0x7FFFFFFF}: {target}")
            per_stream[int(it[1][:2], 16)] = (it[0], it[2] + 8, used, chunk_id)
        self.put(f"piece{n}_standard_indexes", len(indexes))
        self.std_indexes = getattr(self, "std_indexes", {})
        self.std_indexes[n] = per_stream

    def check_idx1(self, movi, data):
        if self.idx1 is None:
            return
        pos, _, size, _ = self.idx1
        if size % 16:
            self.err(f"idx1 size {size} is not a multiple of 16")
        entries = [struct.unpack_from("<4sIII", self.d, pos + 8 + 16 * e) for e in range(size // 16)]
        self.put("idx1_entries", len(entries))
        if [(e[0], e[3]) for e in entries] != [(cid, sz) for _, cid, sz in data]:
            self.err("idx1 does not list the first piece's chunks in order with their sizes")
        fourcc_pos = movi[0] + 8
        for e, (cid, flags, off, sz) in enumerate(entries):
            target = self.header_at.get(fourcc_pos + off)
            if target is None or target[0] != cid or target[1] != sz:
                self.err(f"idx1 entry {e} ({cid!r}, offset {off}) points at {target}")
            key = self.key_bits.get(fourcc_pos + off + 8)
            if key is not None and key != bool(flags & 0x10):
                self.err(f"idx1 entry {e} and its standard index disagree on the key frame flag")
            if cid == b"rec " and flags != 1:
                self.err(f"idx1 entry {e} of LIST rec has flags {flags}")
        if entries:
            self.put("idx1_first_offset", entries[0][2])
        self.idx1_entries = entries

    def check_super_indexes(self, split):
        std = getattr(self, "std_indexes", {})
        for n, s in enumerate(self.streams):
            expected = [std[p][n] for p in sorted(std) if n in std[p]] if split else []
            if s["indx"] is None:
                if expected:
                    self.err(f"stream {n} has standard indexes but no indx")
                continue
            if not split:
                self.err(f"stream {n} has an indx in a single-piece file")
                continue
            chunk_id, entries = s["indx"]
            got = [(off, dsize) for off, dsize, _ in entries]
            if got != [(e[0], e[1]) for e in expected]:
                self.err(f"indx of stream {n} lists {got}, standard indexes are {[(e[0], e[1]) for e in expected]}")
            for (off, dsize, dur), e in zip(entries, expected):
                want = e[2]
                if s["sample_size"]:
                    x = e[0] + 8
                    want = sum(struct.unpack_from("<I", self.d, x + 28 + 8 * k)[0] & 0x7FFFFFFF
                               for k in range(e[2])) // s["sample_size"]
                if dur != want:
                    self.err(f"indx of stream {n}: duration {dur} for index at {off}, expected {want}")
            if entries:
                self.put(f"stream{n}_indx_first_duration", entries[0][2])
            if expected and chunk_id != expected[-1][3]:
                self.err(f"indx of stream {n} names {chunk_id!r}")


def main():
    args = sys.argv[1:]
    trailing = "--trailing" in args
    args = [a for a in args if a != "--trailing"]
    data = open(args[0], "rb").read()
    w = Walk(data, trailing)
    try:
        w.run()
    except struct.error as e:
        w.err(f"truncated structure: {e}")
    for line in w.out:
        print(line)
    for e in w.errors:
        print("error", e)
    return 1 if w.errors else 0


if __name__ == "__main__":
    sys.exit(main())
