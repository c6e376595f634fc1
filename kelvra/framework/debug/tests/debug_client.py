"""A monitoring client for the debug value server tests.

Usage: debug_client.py PORT RECORDS. Connects to 127.0.0.1:PORT, answers the
RECORDS registration records of the handshake (enabling group 1 and the
items 0x101 and 0x201, disabling the rest, giving each the client id
1000 + id), asks for values and prints what it decoded, one line a record.
"""

import socket
import struct
import sys

HEADER = struct.Struct("<IIH8sqI")


def receive(s, n):
    data = b""
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise EOFError("connection closed")
        data += part
    return data


def record(s):
    kind, ident, length, value, time_or_type, thread = HEADER.unpack(receive(s, HEADER.size))
    return kind, ident, receive(s, length).decode(), value, time_or_type, thread


def handshake(s, count):
    for _ in range(count):
        kind, ident, name, value, time_or_type, thread = record(s)
        group = struct.unpack("<I", value[:4])[0]
        print("registration kind=%d id=0x%x name=%s group=%d type=%d thread=%s"
              % (kind, ident, name, group, time_or_type, "yes" if thread else "no"))
        enable = ident in (1, 0x101, 0x201)
        s.sendall(struct.pack("<II", 0 if enable else 1, 1000 + ident))


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    s = socket.create_connection(("127.0.0.1", port), timeout=4)
    handshake(s, count)
    # A disabled item sends nothing: the next record is the enabled one's.
    for ident in (0x102, 0x201, 0x101):
        s.sendall(struct.pack("<II", 5, ident))
    for _ in range(2):
        kind, ident, name, value, time_or_type, thread = record(s)
        print("value kind=%d id=0x%x bytes=%s time=%s thread=%d"
              % (kind, ident, value.hex(), "yes" if time_or_type > 0 else "no", thread))
    # Enabling by command, then a value of the newly enabled item.
    s.sendall(struct.pack("<II", 0, 0x102) + struct.pack("<II", 5, 0x102))
    kind, ident, name, value, time_or_type, thread = record(s)
    print("value kind=%d id=0x%x bytes=%s" % (kind, ident, value.hex()))
    s.sendall(struct.pack("<II", 4, 0))
    s.close()
    # The server waits for the next client, who goes through the handshake.
    s = socket.create_connection(("127.0.0.1", port), timeout=4)
    kind, ident, name, value, time_or_type, thread = record(s)
    print("again kind=%d id=0x%x name=%s" % (kind, ident, name))
    s.close()


if __name__ == "__main__":
    main()
