#!/usr/bin/env python3
"""Checks the player modules' cache entries in a hive file: one entry with
"PlayNumFormats" and that many "PlayFormats<i>" values of exactly 156 bytes,
equal to the records in the expected file (156 bytes each)."""
import re
import sys

hive_path, expected_path = sys.argv[1], sys.argv[2]
text = open(hive_path, encoding="utf-8").read()
expected = open(expected_path, "rb").read()
records = [expected[i:i + 156] for i in range(0, len(expected), 156)]

# Values may continue over lines ending in a backslash.
text = re.sub(r"\\\n\s*", "", text)
count = re.search(r'"PlayNumFormats"=dword:([0-9a-fA-F]{8})', text)
assert count, "no PlayNumFormats"
n = int(count.group(1), 16)
assert n == len(records), f"PlayNumFormats {n}, expected {len(records)}"
for i, record in enumerate(records):
    value = re.search(r'"PlayFormats%d"=hex:([0-9a-fA-F,]*)' % i, text)
    assert value, f"no PlayFormats{i}"
    stored = bytes(int(b, 16) for b in value.group(1).split(",") if b)
    assert len(stored) == 156, f"PlayFormats{i} holds {len(stored)} bytes"
    assert stored == record, f"PlayFormats{i} differs"
assert not re.search(r'"PlayFormats%d"=' % n, text), "a record past the count"
print(f"{n} records of 156 bytes")
