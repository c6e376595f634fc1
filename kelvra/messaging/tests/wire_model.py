#!/usr/bin/env python3
"""An independent model of the message text, for judging the library.

usage: wire_model.py write HIVE PID NOW   (fields on stdin, text on stdout)
       wire_model.py read HIVE AUTH       (text on stdin, fields on stdout)

Fields are lines "name=HEX" (the value's bytes in hex); "header=HEX:HEX"
repeats, front first. The digest key is read from the hive file of the
settings store ("MD5ID" under Software\\Vostrel\\IAC); the digest is MD5 over
key|text|key, each byte "%X".
"""
import hashlib
import sys

RESERVED = {"Sender", "Sender-ID", "Target", "Timeout", "Type", "Response-Request", "Timestamp",
            "Content-Length", "Serial-Number", "Received", "Result", "Error", "Error-Code", "@TW>Version"}
PREDEFINED = {"Jaxtel", "Debug", "Receive", "Received", "Result", "Error", "Idle", "Timeout", "Log",
              "Ignore", "Processed", "Launched"}


def signing_key(hive):
    key = None
    for line in open(hive, encoding="utf-8").read().split("\n"):
        line = line.strip()
        if line.startswith("["):
            key = line[1:-1].lower()
        elif key == "hkey_current_user\\software\\vostrel\\iac" and line.lower().startswith('"md5id"='):
            return line.split("=", 1)[1].strip('"').encode()
    return b""


def digest(text, key):
    if not key:
        return b""
    return "".join("%X" % b for b in hashlib.md5(key + b"|" + text + b"|" + key).digest()).encode()


def read_fields(stream):
    fields = {"header": []}
    for line in stream.read().decode().split("\n"):
        if not line:
            continue
        name, value = line.split("=", 1)
        if name == "header":
            n, v = value.split(":")
            fields["header"].append((bytes.fromhex(n), bytes.fromhex(v)))
        else:
            fields[name] = bytes.fromhex(value)
    return fields


def write(hive, pid, now):
    f = read_fields(sys.stdin.buffer)
    version = f["version"]
    out = b"@TW>Version:" + version + b"\n"
    out += b"Target:" + f["target"] + b"\n" + b"Sender:" + f["sender"] + b"\n"
    out += b"Sender-ID:localhost:win" + pid.encode() + b"\n"
    timeout = int(f.get("timeout", b"0") or b"0")
    if timeout:
        out += b"Timeout:%d\n" % (timeout & 0xFFFFFFFF)
    if f.get("type"):
        out += b"Type:" + f["type"] + b"\n"
    if f.get("responseRequest"):
        out += b"Response-Request:" + f["responseRequest"] + b"\n"
    escape = version not in (b"", b"1.0", b"2.0")
    for name, value in f["header"]:
        prefix = b"@HDR>" if escape and name.decode("latin-1") in RESERVED else b""
        out += prefix + name + b":" + value + b"\n"
    out += b"Timestamp: " + now.encode() + b"\n"
    out += b"Serial-Number:" + f.get("serial", b"0") + b"\n"
    for word in ("Received", "Result", "Error"):
        if f.get(word.lower()):
            out += word.encode() + b":" + f[word.lower()] + b"\n"
    out += b"Content-Length:%d\n\n" % len(f["body"]) + f["body"]
    if f.get("digest") == b"1":
        out = b"@TW>MD5:" + digest(out, signing_key(hive)) + b"\n" + out
    sys.stdout.buffer.write(out)


def number(value):
    value = value.lstrip(b" ")
    digits = b""
    for c in value:
        if 48 <= c <= 57:
            digits += bytes([c])
        else:
            break
    return int(digits or b"0") & 0xFFFFFFFF


def read(hive, auth):
    text = sys.stdin.buffer.read()
    f = {"version": b"1.0", "target": b"", "sender": b"", "type": b"", "body": b"", "serial": 0,
         "received": None, "result": None, "error": None, "length": 0}
    headers = []
    strip = True
    pos, mark, md5 = 0, 0, None
    while pos < len(text):
        if text[pos] == 10:
            pos += 1
            break
        colon = text.find(b":", pos)
        if colon < 0:
            pos = len(text)
            break
        name = text[pos:colon]
        end = text.find(b"\n", colon + 1)
        value = text[colon + 1:end if end >= 0 else len(text)]
        pos = end + 1 if end >= 0 else len(text)
        if name in (b"@TW>Version", b"Version"):
            f["version"] = value
            if value in (b"", b"1.0", b"2.0"):
                strip = False
        elif name in (b"Sender", b"Target", b"Type"):
            f[name.decode().lower()] = value
        elif name == b"Content-Length":
            f["length"] = number(value)
        elif name == b"Serial-Number":
            f["serial"] = number(value)
        elif name in (b"Received", b"Result", b"Error"):
            f[name.decode().lower()] = number(value)
        elif name == b"@TW>MD5":
            md5, mark = value, pos
        elif name in (b"Response-Request", b"Timeout", b"Timestamp", b"@TW>Digest"):
            pass
        else:
            if strip and name.startswith(b"@HDR>"):
                name = name[5:]
            for i, (n, _) in enumerate(headers):
                if n == name:
                    headers[i] = (name, value)
                    break
            else:
                headers.insert(0, (name, value))
    body = text[pos:pos + f["length"]]
    status = b"NODIGEST"
    if auth == "1":
        expected = digest(text[mark:pos + len(body)], signing_key(hive))
        status = b"" if md5 and expected and md5 == expected else b"REJECTED"
    end = pos + len(body)
    while end < len(text) and text[end] == 10:
        end += 1
    kind = f["type"]
    if kind != b"debug":
        for word in ("Received", "Result", "Error"):
            if f[word.lower()] is not None and f[word.lower()] != 0xFFFFFFFF:
                f["serial"] = f[word.lower()]
                if kind != word.encode():
                    kind = word.encode() + (kind if kind.decode("latin-1") not in PREDEFINED else b"")
    out = [("version", f["version"]), ("target", f["target"]), ("sender", f["sender"]), ("type", kind),
           ("serial", str(f["serial"]).encode()), ("body", body), ("digestStatus", status),
           ("end", str(end).encode())]
    for name, value in headers:
        out.append(("header", name.hex().encode() + b":" + value.hex().encode()))
    for name, value in out:
        if name == "header":
            sys.stdout.write("header=%s\n" % value.decode())
        else:
            sys.stdout.write("%s=%s\n" % (name, value.hex()))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        read(sys.argv[2], sys.argv[3])
