#!/usr/bin/env python3
"""Reads one key of a registry hive file (the registry editor's export form)
and prints its values, one a line: name, type and value (dword as a number,
binary as its byte count and hex bytes, text as itself). Shares no code with
the program that wrote the file."""
import sys


def read_key(path, wanted):
    values = {}
    current = None
    pending = ""
    with open(path, encoding="utf-8") as hive:
        lines = hive.read().splitlines()
    for raw in lines:
        line = pending + raw.strip()
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            continue
        if current is None or current.lower() != wanted.lower() or not line.startswith('"'):
            continue
        end = line.index('"=', 1)
        name = line[1:end]
        data = line[end + 2:]
        if data.startswith("dword:"):
            values[name] = ("dword", int(data[6:], 16))
        elif data.startswith("hex:"):
            body = data[4:].replace(" ", "")
            values[name] = ("binary", bytes(int(b, 16) for b in body.split(",") if b))
        elif data.startswith('"'):
            values[name] = ("text", data[1:-1].replace('\\"', '"').replace("\\\\", "\\"))
    return values


def main():
    path, key = sys.argv[1], sys.argv[2]
    for name, (kind, value) in read_key(path, key).items():
        if kind == "binary":
            print(name, kind, len(value), value.hex())
        else:
            print(name, kind, value)


if __name__ == "__main__":
    main()
