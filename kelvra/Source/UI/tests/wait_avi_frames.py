#!/usr/bin/env python3
"""Waits until an AVI file in a folder has grown by MORE frames after the
first count its main header gave (a recording refreshes the count as it
goes; the first count holds the pre-roll), or until SECONDS have passed.
Prints the last count; exits 1 on the time limit.

usage: wait_avi_frames.py FOLDER MORE SECONDS"""
import glob
import struct
import sys
import time


def frames_of(path):
    # RIFF "AVI " / LIST "hdrl" / "avih": the total frames field is at byte 48.
    try:
        with open(path, "rb") as file:
            head = file.read(52)
    except OSError:
        return 0
    if len(head) < 52 or head[0:4] != b"RIFF" or head[8:12] != b"AVI " or head[24:28] != b"avih":
        return 0
    return struct.unpack_from("<I", head, 48)[0]


def main():
    folder, more, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    end = time.monotonic() + limit
    first = most = 0
    while True:
        most = max([most] + [frames_of(path) for path in glob.glob(folder + "/*.avi")])
        if first == 0:
            first = most
        elif most >= first + more:
            print(most)
            return 0
        if time.monotonic() >= end:
            print("only %d frames" % most)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
