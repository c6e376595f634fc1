#!/usr/bin/env python3
"""Reads a diagnostics tree from standard input and writes its readable
text, from the line format alone: "path;flag;label;value;" lines, flag 1
for a node with children; reading stops at the first invalid line."""
import sys


def lines(tree):
    for raw in tree.split("\n"):
        fields = raw.split(";")
        if len(fields) < 4 or not fields[0] or fields[1] not in ("0", "1") or not fields[2]:
            return
        yield fields[0], fields[1] == "1", fields[2], fields[3]


def main():
    tree = sys.stdin.buffer.read().decode("utf-8")
    out = ["Tellwyn Diagnostics\n", "-" * 22 + "\n"]
    for path, node, label, value in lines(tree):
        indent = "\t" * path[1:].count("/")
        if node:
            out.append("\n%s%s: %s\n" % (indent, label, value))
        else:
            out.append("%s%s%s%s\n" % (indent, label, " = " if value else "", value))
    out.append("-" * 22 + "\n")
    sys.stdout.buffer.write("".join(out).encode("utf-8"))


if __name__ == "__main__":
    main()
