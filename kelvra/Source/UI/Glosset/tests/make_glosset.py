#!/usr/bin/env python3
"""Writes the binary Glosset dictionary forms from their layouts with struct.

usage: make_glosset.py OUTDIR [COUNT]

Writes v10.dat (1.0, UTF-8 values), v15.dat (1.5, UTF-16 values), v20.dat
(2.0, little-endian) and v21be.dat (2.1 with the big-endian bit) holding the
same entries, and entries.txt listing them as key<TAB>value (UTF-8). With
COUNT, the entries are COUNT generated keys instead of the fixed sample.
"""
import os
import struct
import sys

BUCKETS = 1021
SIGNATURE = b"Glosset Binary Format"


def bucket_of(key: bytes) -> int:
    h = 0
    step = max(1, len(key) // 5)
    for i in range(0, len(key), step):
        h = (key[i] + h * 32) % (1 << 32) % BUCKETS
    return h


WORDS = ["Clip", "Shot", "Record", "Monitor", "Audio", "Video", "Scope", "Meter", "Marker", "Comment",
         "Project", "Bin", "Import", "Export", "Device", "Camera", "Timecode", "Alert", "Focus", "Exposure",
         "White", "Balance", "Histogram", "Waveform", "Vector", "Zebra", "Preset", "Metadata", "Search",
         "Browser", "Panel", "Window", "Dialog", "Button", "Label", "Title", "Status", "Error", "Warning",
         "Caution", "Disk", "Space", "Frame", "Rate", "Field", "Order", "Pixel", "Aspect", "Format", "Codec"]


def generated_key(i):
    # Area and name paths of words, as the program's keys are made.
    a, b, c = i % 50, i // 50 % 50, i // 2500
    return f"/{WORDS[a]}/{WORDS[b]}{WORDS[c % 50]}{c // 50 or ''}".encode()


def sample(count):
    if count:
        return [(generated_key(i), f"Wert {i} \u00e9\u20ac") for i in range(count)]
    return [
        (b"/MainMenu/File", "&Datei"),
        (b"/MainMenu/Edit", "&Bearbeiten"),
        (b"/Status/Recording", "Aufnahme l\u00e4uft"),
        (b"/Status/Euro", "Preis: 5 \u20ac"),
        (b"/Status/Empty", ""),
        (b"/Japanese", "\u9332\u753b\u958b\u59cb"),
    ]


def by_bucket(entries):
    groups = {}
    for key, value in entries:
        groups.setdefault(bucket_of(key), []).append((key, value))
    return sorted(groups.items())


def v10(entries):
    groups = by_bucket(entries)
    area = b""
    records = []
    for bucket, items in groups:
        records.append((bucket, len(area)))
        for key, value in items:
            raw = value.encode("utf-8")
            area += struct.pack("<I", len(key)) + key + struct.pack("<I", len(raw)) + raw
    records.append((0, len(area)))  # closes the area
    out = SIGNATURE + bytes([1, 0, 1]) + struct.pack("<H", len(records))
    for bucket, offset in records:
        out += struct.pack("<HI", bucket, offset)
    return out + area


def v15(entries):
    groups = by_bucket(entries)
    ends, lengths, indexes, data = [], [], [], b""
    for bucket, items in groups:
        for key, value in items:
            raw = value.encode("utf-16-le")
            lengths += [len(key), len(raw)]
            data += key + raw
        ends.append(len(lengths))
        indexes.append(bucket)
    n = len(groups)
    out = SIGNATURE + bytes([1, 5, 0]) + struct.pack("<I", n)
    out += struct.pack(f"<{n}I", *ends) + struct.pack(f"<{len(lengths)}I", *lengths)
    out += struct.pack(f"<{n}H", *indexes)
    return out + data


def v2(entries, big_endian, info=b"Kelvra test dictionary"):
    e = ">" if big_endian else "<"
    codec = "utf-16-be" if big_endian else "utf-16-le"
    keys, values = b"", b""
    key_offsets, key_lengths, value_offsets, value_lengths = [], [], [], []
    for key, value in entries:
        raw = value.encode(codec)
        key_offsets.append(len(keys))
        key_lengths.append(len(key))
        keys += key
        value_offsets.append(len(values))
        value_lengths.append(len(raw))
        values += raw
    groups = {}
    for number, (key, _) in enumerate(entries):
        groups.setdefault(bucket_of(key), []).append(number)
    listed = sorted(groups)
    n = len(entries)
    minor = 1 if big_endian else 0
    out = SIGNATURE + bytes([2, minor, 0])
    if minor >= 1:
        out += bytes([1 if big_endian else 0])
    out += struct.pack(e + "I", len(info)) + info
    out += struct.pack(e + "I", 0) + b"Y" + struct.pack(e + "III", n, n, len(listed))
    out += struct.pack(e + "II", len(keys), len(values))
    out += struct.pack(f"{e}{n}I", *key_offsets) + struct.pack(f"{e}{n}H", *key_lengths)
    out += struct.pack(f"{e}{n}I", *value_offsets) + struct.pack(f"{e}{n}H", *value_lengths)
    out += keys + values
    out += struct.pack(f"{e}{len(listed)}H", *listed)
    out += struct.pack(f"{e}{len(listed)}I", *[len(groups[b]) for b in listed])
    for b in listed:
        out += struct.pack(f"{e}{len(groups[b])}I", *groups[b])
    # One note, on the first entry.
    note = "translator's note".encode(codec)
    out += struct.pack(e + "I", 1) + struct.pack(e + "I", len(note))
    out += struct.pack(e + "I", 0) + struct.pack(e + "I", 0) + struct.pack(e + "H", len(note)) + note
    return out


def main():
    outdir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    entries = sample(count)
    files = {"v10.dat": v10(entries), "v15.dat": v15(entries), "v20.dat": v2(entries, False),
             "v21be.dat": v2(entries, True)}
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
    with open(os.path.join(outdir, "entries.txt"), "w", encoding="utf-8") as f:
        for key, value in entries:
            f.write(key.decode() + "\t" + value + "\n")


if __name__ == "__main__":
    main()
