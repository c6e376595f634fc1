#!/usr/bin/env python3
"""Another application of the same user, written apart from the library.

usage: peer.py RUNTIME_DIR HIVE TARGET BODY ASKS [--forge] [--wait SECONDS]
       peer.py RUNTIME_DIR HIVE TARGET QUESTION --ping

With --ping, asks TARGET's messaging thread (TARGET + "#thread") QUESTION
("STATUS", "ECHO_REQUEST", "INFO") and prints its answer, or the reply's
body when the answer is "SEE BODY"; --body TEXT goes with the question.

Binds its own endpoint "pypeer-1.0" in the user's folder, sends TARGET one
signed "Jaxtel" message with BODY and the Response-Request ASKS (--forge
changes one byte of the body after signing), and prints every answer that
arrives as "Type|Serial-Number|Error-Code|body" until a final answer
(Processed, Error, Timeout) or the wait runs out. Exits 2 when the target
has no endpoint.
"""
import fcntl
import hashlib
import os
import socket
import sys
import time


def hive_values(path):
    values, key = {}, None
    for line in open(path, encoding="utf-8").read().split("\n"):
        line = line.strip()
        if line.startswith("["):
            key = line[1:-1].lower()
        elif key == "hkey_current_user\\software\\vostrel\\iac" and "=" in line:
            name, value = line.split("=", 1)
            values[name.strip('"').lower()] = value.strip('"')
    return values


def socket_name(endpoint):
    return hashlib.sha256(endpoint.encode()).hexdigest()[:32]


def digest(text, key):
    return "".join("%X" % b for b in hashlib.md5(key + b"|" + text + b"|" + key).digest()).encode()


def parse(text):
    headers, pos = {}, 0
    while pos < len(text) and text[pos] != 10:
        colon = text.find(b":", pos)
        end = text.find(b"\n", colon)
        name = text[pos:colon].decode()
        headers[name[5:] if name.startswith("@HDR>") else name] = text[colon + 1:end].decode("latin-1")
        pos = end + 1
    length = int(headers.get("Content-Length", "0").strip() or 0)
    return headers, text[pos + 1:pos + 1 + length]


def main():
    argv = sys.argv[1:]
    extra = b""
    if "--body" in argv:
        at = argv.index("--body")
        extra = argv[at + 1].encode()
        del argv[at:at + 2]
    sys.argv[1:] = argv
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    ping = "--ping" in sys.argv
    if ping:
        runtime, hive, target, body = args[:4]
        asks = ""
        target += "#thread"
    else:
        runtime, hive, target, body, asks = args[:5]
    forge = "--forge" in sys.argv
    wait = float(sys.argv[sys.argv.index("--wait") + 1]) if "--wait" in sys.argv else 10.0
    values = hive_values(hive)
    key = values["md5id"].encode()
    folder = os.path.join(runtime, "iac", values["userid"])
    os.chdir(folder)  # socket paths stay short
    if not os.path.exists(socket_name(target)):
        sys.exit(2)
    me = "pypeer-1.0"
    lock = os.open(socket_name(me) + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    if os.path.exists(socket_name(me)):
        os.unlink(socket_name(me))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    sock.bind(socket_name(me))
    payload = extra if ping else body.encode()
    kind = b"ping\nECHO_REQUEST:" + body.encode() if ping else b"Jaxtel\nResponse-Request:" + asks.encode()
    text = (b"@TW>Version:2.05\nTarget:" + target.encode() + b"\nSender:" + me.encode() +
            b"\nSender-ID:localhost:win%d\nType:" % os.getpid() + kind +
            b"\nTimestamp: %d\nSerial-Number:41\nContent-Length:%d\n\n" % (int(time.time()), len(payload)) +
            payload)
    signed = b"@TW>MD5:" + digest(text, key) + b"\n" + text
    if forge:
        signed = signed[:-1] + bytes([signed[-1] ^ 1])
    sock.sendto(signed, socket_name(target))
    deadline = time.time() + wait
    sock.settimeout(0.2)
    while time.time() < deadline:
        try:
            data = sock.recv(1 << 16)
        except socket.timeout:
            continue
        headers, answer = parse(data)
        kind = headers.get("Type", "")
        if ping:
            word = headers.get("ECHO_REQUEST", "")
            print(answer.decode("utf-8", "replace") if word == "SEE BODY" else word)
            break
        serial = headers.get("Received") or headers.get("Result") or headers.get("Error") or \
            headers.get("Serial-Number", "")
        print("%s|%s|%s|%s" % (kind, serial, headers.get("Error-Code", ""), answer.decode("utf-8", "replace")))
        sys.stdout.flush()
        if kind in ("Processed", "Error", "Timeout"):
            break
    os.unlink(socket_name(me))


if __name__ == "__main__":
    main()
