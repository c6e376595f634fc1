#!/usr/bin/env python3
"""An independent reader of registry editor export files (version 5.00).

usage: parse_reg.py FILE

Prints one line per value, sorted: KEY<TAB>NAME<TAB>TYPE<TAB>DATA, where DATA
is the text of a quoted value and lower-case hex bytes otherwise. Exits 1
with a message on any line it cannot read.
"""
import re
import sys


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def main():
    raw = open(sys.argv[1], "rb").read()
    text = raw.decode("utf-8")
    lines = text.split("\n")
    if lines[0] != "Windows Registry Editor Version 5.00":
        sys.exit("bad header: %r" % lines[0])
    key = None
    out = []
    logical = []
    buffer = ""
    for line in lines[1:]:
        line = line.rstrip("\r")
        if buffer:
            line = buffer + line.strip()
            buffer = ""
        if line.endswith("\\"):
            buffer = line[:-1]
            continue
        logical.append(line)
    for line in logical:
        if not line.strip() or line.startswith(";"):
            continue
        m = re.fullmatch(r"\[(HKEY_[A-Z_]+(?:\\[^\]]+)?)\]", line)
        if m:
            key = m.group(1)
            continue
        m = re.fullmatch(r'(@|"((?:[^"\\]|\\.)*)")=(.*)', line)
        if not m or key is None:
            sys.exit("unreadable line: %r" % line)
        name = "" if m.group(1) == "@" else unescape(m.group(2))
        data = m.group(3)
        if data.startswith('"'):
            d = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', data)
            if not d:
                sys.exit("bad string: %r" % data)
            out.append((key, name, "1", unescape(d.group(1))))
        elif data.startswith("dword:"):
            d = re.fullmatch(r"dword:([0-9a-fA-F]{8})", data)
            if not d:
                sys.exit("bad dword: %r" % data)
            value = int(d.group(1), 16).to_bytes(4, "little")
            out.append((key, name, "4", value.hex()))
        else:
            d = re.fullmatch(r"hex(?:\(([0-9a-fA-F]+)\))?:((?:[0-9a-fA-F]{2})(?:,[0-9a-fA-F]{2})*)?", data)
            if not d:
                sys.exit("bad hex: %r" % data)
            kind = str(int(d.group(1), 16)) if d.group(1) else "3"
            value = bytes.fromhex((d.group(2) or "").replace(",", ""))
            out.append((key, name, kind, value.hex()))
    for row in sorted(out):
        print("\t".join(row))


if __name__ == "__main__":
    main()
