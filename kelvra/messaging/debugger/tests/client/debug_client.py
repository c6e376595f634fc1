#!/usr/bin/env python3
"""A small remote script debugger for the tests, written apart from the
program: its own writer and reader of the message text, the digest by
hashlib.md5 with the user's key from the settings hive, its own socket
"jxtoolkit#dbg" in the user's folder.

usage: debug_client.py RUNTIME_DIR HIVE SCENARIO [ARGS...]

Runs one scenario against the application's debugger back end
("kelvra-5.0#jxtk"); prints "ok <what>" for each check that holds and
"FAIL <what>: <detail>" for each that does not, and exits 1 after a failure.
"""
import array
import fcntl
import hashlib
import os
import socket
import stat
import sys
import time

TARGET = "kelvra-5.0#jxtk"
ME = "jxtoolkit#dbg"
WORDS = ("GetScript,PutScript,Connect,RunFile,GetInfo,User,ToFront,ProfilerData,UseXML,get-script,"
         "put-script,connect,execute,GetTOC,get-package,GetClassInfo,GetScripts,Eval,Variables,get-scripts,"
         "get-breakpoints,breakpoints,get-properties,eval,SwitchFrame,Continue,Stop,Halt,StepInto,StepOver,"
         "StepOut,continue,break,halt,stepinto,stepover,stepout")
failed = False


def check(what, good, detail=""):
    global failed
    if good:
        print("ok", what)
    else:
        failed = True
        print("FAIL %s: %s" % (what, detail))
    sys.stdout.flush()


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


class Message:
    def __init__(self, headers, body):
        self.headers, self.body = headers, body

    def get(self, name, default=""):
        return self.headers.get(name, default)

    def text(self):
        return self.body.decode("utf-8", "replace")


class Client:
    def __init__(self, runtime, hive):
        values = hive_values(hive)
        self.key = values["md5id"].encode()
        self.folder = os.path.join(runtime, "iac", values["userid"])
        os.chdir(self.folder)  # socket paths stay short
        self.lock = os.open(socket_name(ME) + ".lock", os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if os.path.exists(socket_name(ME)):
            os.unlink(socket_name(ME))
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.bind(socket_name(ME))
        self.serial = 100
        self.notes = []

    def close(self):
        self.sock.close()
        os.unlink(socket_name(ME))
        os.close(self.lock)

    def digest(self, text):
        return "".join("%X" % b for b in hashlib.md5(self.key + b"|" + text + b"|" + self.key).digest()).encode()

    def send(self, headers, body=b"", kind="Debug", asks="Result Error"):
        self.serial += 1
        if isinstance(body, str):
            body = body.encode()
        lines = [b"@TW>Version:2.05", b"Target:" + TARGET.encode(), b"Sender:" + ME.encode(),
                 b"Sender-ID:localhost:win%d" % os.getpid(), b"Type:" + kind.encode()]
        if asks:
            lines.append(b"Response-Request:" + asks.encode())
        for name, value in headers.items():
            lines.append(name.encode() + b":" + str(value).encode())
        lines += [b"Timestamp: %d" % int(time.time()), b"Serial-Number:%d" % self.serial,
                  b"Content-Length:%d" % len(body)]
        text = b"\n".join(lines) + b"\n\n" + body
        self.sock.sendto(b"@TW>MD5:" + self.digest(text) + b"\n" + text, socket_name(TARGET))
        return self.serial

    def receive(self, timeout):
        self.sock.settimeout(max(timeout, 0.001))
        try:
            fds = array.array("i")
            data, ancillary, _, _ = self.sock.recvmsg(1 << 17, 512)
        except socket.timeout:
            return None
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds.frombytes(payload[:len(payload) - (len(payload) % fds.itemsize)])
        for fd in fds:  # a large text comes in a memory file
            os.lseek(fd, 0, 0)
            chunks = []
            while True:
                chunk = os.read(fd, 1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
            os.close(fd)
            data = b"".join(chunks)
        return parse(data)

    def wait(self, accept, timeout=10.0):
        """The first message (kept or arriving) that `accept` takes."""
        for i, m in enumerate(self.notes):
            if accept(m):
                return self.notes.pop(i)
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = self.receive(deadline - time.time())
            if m is None:
                continue
            if accept(m):
                return m
            self.notes.append(m)
        return None

    def answer(self, serial, timeout=10.0):
        return self.wait(lambda m: m.get("Result") == str(serial) or m.get("Error") == str(serial), timeout)

    def request(self, headers, body=b""):
        """(code, text): 0 and the result text, or the error code and text."""
        m = self.answer(self.send(headers, body))
        if m is None:
            return None, "no answer"
        if m.get("Error"):
            return int(m.get("Error-Code", "0")), m.text()
        return 0, m.text()

    def xml(self, body):
        return self.request({}, body)

    def note(self, command, timeout=10.0):
        """A notification: header "Command", or the root element's name."""
        def take(m):
            if m.get("Result") or m.get("Error"):
                return False
            if m.get("Command") == command:
                return True
            return m.get("Command") == "" and m.body.lstrip().startswith(b"<" + command.encode())
        return self.wait(take, timeout)


def parse(data):
    headers, pos = {}, 0
    if data.startswith(b"@TW>MD5:"):
        pos = data.find(b"\n") + 1
    while pos < len(data) and data[pos] != 10:
        colon = data.find(b":", pos)
        end = data.find(b"\n", colon)
        name = data[pos:colon].decode()
        for prefix in ("@TW>", "@HDR>"):
            if name.startswith(prefix):
                name = name[len(prefix):]
        headers[name] = data[colon + 1:end].decode("utf-8", "replace").strip()
        pos = end + 1
    length = int(headers.get("Content-Length", "0") or 0)
    return Message(headers, data[pos + 1:pos + 1 + length])


def escape(text):
    return text.replace("\\", "\\\\").replace(",", "\\,").replace("\n", "\\n")


def inet_sockets(pid):
    """Socket inodes of the process that are INET or INET6 sockets."""
    inet = set()
    for table in ("tcp", "tcp6", "udp", "udp6"):
        try:
            lines = open("/proc/net/" + table).read().split("\n")[1:]
        except OSError:
            continue
        inet.update(line.split()[9] for line in lines if len(line.split()) > 9)
    found = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inet:
            found.append(target)
    return found


# ------------------------------------------------------------------ scenarios

def basics(c, args):
    info = "4.0.2\n" + WORDS + "\n"
    check("GetInfo header form", c.request({"Command": "GetInfo"}) == (0, info))
    check("GetInfo XML form", c.xml("<GetInfo/>") == (0, info))
    code, text = c.request({"Command": "Frobnicate"})
    check("unknown word in header form fails with 32", code == 32, (code, text))
    code, text = c.xml("<engines/>")
    check("unknown word in XML form goes to the engine-independent interface",
          code == 0 and '<engine name="kelvra5"/>' in text, (code, text))
    check("Connect lists kelvra5", c.request({"Command": "Connect"}) == (0, "kelvra5\n"))
    code, text = c.request({"Command": "Eval", "Engine": "nope"}, "1")
    check("a named engine that does not exist answers 32", code == 32, (code, text))
    code, text = c.xml("<connect/>")
    check("an empty connect element answers the engines",
          code == 0 and '<engine name="kelvra5" state="active"/>' in text, (code, text))
    code, text = c.request({"Command": "RunFile", "Engine": "kelvra5", "File": "(print)", "DebugLevel": 1},
                           "print('hi')")
    check("RunFile in an engine answers its value", code == 0 and text == "undefined,undefined", (code, text))
    m = c.note("print")
    check("after connect the output arrives as print",
          m is not None and m.text() == '<print engine="kelvra5">hi\n</print>', m and m.text())
    folder = os.stat(c.folder)
    check("the user's folder is 0700", stat.S_IMODE(folder.st_mode) == 0o700, oct(folder.st_mode))
    check("the back end's endpoint is a local socket", stat.S_ISSOCK(os.stat(socket_name(TARGET)).st_mode))
    m = c.answer(c.send({"Command": "GetInfo"}))
    pid = int(m.get("Sender-ID").split("win")[-1]) if m is not None else 0
    check("the application holds no network socket", pid > 0 and inet_sockets(pid) == [], (pid, pid and inet_sockets(pid)))


SESSION = ("function f(n) {\n"
           "  var o = { a: n, s: 'x,y' }; Object.defineProperty(o, 'k', { value: 7, writable: false, enumerable: true });\n"
           "  var r = o.a + 1;\n"
           "  return r;\n"
           "}\n"
           "f(1);\n")


def session(c, args):
    path = args[0]
    code, text = c.xml('<breakpoints engine="kelvra5"><breakpoint file="%s" line="3"/></breakpoints>' % path)
    check("breakpoints are set", code == 0 and 'line="3"' in text, (code, text))
    run = c.send({"Command": "RunFile", "Engine": "kelvra5", "File": path, "DebugLevel": 1}, SESSION)
    m = c.note("Break")
    check("Break at the breakpoint", m is not None and m.get("CurrentLine") == "2" and m.get("Frames") == "2" and
          m.get("Frame") == "0" and m.get("ScriptID") == path, m and m.headers)
    body = m.text() if m else ""
    check("the stack body lists the frames and the source",
          body.startswith("f() %s:3\n[global] %s:6\n\n" % (path, path)) and body.endswith(SESSION), repr(body))
    code, text = c.request({"Command": "GetScript", "Engine": "kelvra5", "ScriptID": path})
    check("GetScript of the stopped script", (code, text) == (0, SESSION), (code, text))
    code, text = c.request({"Command": "GetScript", "Engine": "kelvra5", "ScriptID": "other.js"})
    check("GetScript of another script is 32", (code, text) == (32, "Error 32: no such engine, script or command"),
          (code, text))
    check("Eval at the break", c.request({"Command": "Eval", "Engine": "kelvra5"}, "1+1") == (0, "number,2"))
    check("Eval sees the frame", c.request({"Command": "Eval", "Engine": "kelvra5"}, "o.a + n") == (0, "number,2"))
    code, text = c.request({"Command": "Variables", "Engine": "kelvra5"}, "o")
    check("Variables lists the object", (code, text) == (0, "number,a,1\nstring,s,x\\,y\nnumber,k,7,true\n"),
          (code, text))
    # The engine's own commands, now that it is debugged: its compiled
    # scripts, its classes, the front.
    code, text = c.request({"Command": "GetTOC", "Engine": "kelvra5"})
    check("GetTOC maps the compiled scripts", code == 0 and text.startswith('<map engine="kelvra5">') and
          ('<script id="%s"/>' % path) in text, (code, text))
    check("GetClassInfo answers the engine's package",
          c.request({"Command": "GetClassInfo", "Engine": "kelvra5"}) == (0, '<package engine="kelvra5"/>'))
    check("get-package in XML form too",
          c.xml('<get-package engine="kelvra5"/>') == (0, '<package engine="kelvra5"/>'))
    check("ToFront has no answer", c.request({"Command": "ToFront", "Engine": "kelvra5", "ID": "7"}) == (0, ""))
    check("SwitchFrame answers empty", c.request({"Command": "SwitchFrame", "Engine": "kelvra5"}, "1") == (0, ""))
    m = c.note("Frame")
    check("Frame after SwitchFrame", m is not None and m.get("Frame") == "1" and m.get("CurrentLine") == "5",
          m and m.headers)
    check("StepOver answers empty", c.request({"Command": "StepOver", "Engine": "kelvra5"}) == (0, ""))
    m = c.note("Break")
    check("StepOver breaks at line 4", m is not None and m.get("CurrentLine") == "3", m and m.headers)
    check("Continue answers empty", c.request({"Command": "Continue", "Engine": "kelvra5"}) == (0, ""))
    m = c.answer(run)
    check("the script finishes with its value", m is not None and m.text() == "number,2", m and m.text())
    if args[1:] == ["program"]:
        return  # the program makes no engines on request
    # A debugged engine that ends says so, unless the debugger shuts down.
    for name, shutdown, exits in (("extra", "0", True), ("extra2", "1", False)):
        check("host makes " + name, c.request({"Command": "User"}, "make " + name)[0] == 0)
        running = c.send({"Command": "User"}, "run %s debugger; 5" % name)
        m = c.note("Break")
        check("Break in " + name, m is not None and m.get("Engine") == name, m and m.headers)
        c.request({"Command": "Continue", "Engine": name, "Shutdown": shutdown})
        c.answer(running)
        c.request({"Command": "User"}, "end " + name)
        m = c.note("Exit", 1.0)
        check("Exit of %s %s" % (name, "sent" if exits else "not sent"), (m is not None) == exits)


def errors(c, args):
    run = c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/throw.js", "DebugLevel": 1},
                 "var x = 1;\nthrow new Error('bad\\nthing');\n")
    m = c.note("Error")
    check("an uncaught throw sends Error", m is not None and m.get("ErrorCode") == "1" and
          m.get("ErrorMessage") == "Error: bad\\nthing", m and m.headers)
    c.request({"Command": "Continue", "Engine": "kelvra5"})
    code, text = c.request({"Command": "User"}, "last")  # the RunFile's answer comes first
    m = c.answer(run)
    check("the throw answers its error", m is not None and m.get("Error-Code") == "1", m and m.headers)
    run = c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/loop.js", "DebugLevel": 1}, "for (;;) {}")
    time.sleep(0.2)
    code, text = c.request({"Command": "Eval", "Engine": "kelvra5"}, "1")
    check("Eval while a script runs is busy", (code, text) == (1, "ENGINE BUSY"), (code, text))
    check("Stop answers empty", c.request({"Command": "Stop", "Engine": "kelvra5"}) == (0, ""))
    m = c.note("Break")
    check("Stop breaks the loop", m is not None and m.get("ScriptID") == "/t/loop.js", m and m.headers)
    c.request({"Command": "Halt", "Engine": "kelvra5"})
    m = c.answer(run)
    check("Halt ends the script with the engine's halt error", m is not None and m.get("Error-Code") == "-34",
          m and m.headers)
    # The halt's own error is not the next script's.
    run = c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/after.js", "DebugLevel": 1}, "debugger;\n1")
    m = c.wait(lambda m: m.get("Command") in ("Break", "Error"))
    check("after a halt the next stop is a Break", m is not None and m.get("Command") == "Break", m and m.headers)
    c.request({"Command": "Continue", "Engine": "kelvra5"})
    m = c.answer(run)
    check("and the script goes on", m is not None and m.text() == "number,1", m and m.text())


def quit_at_break(c, args):
    c.xml('<breakpoints engine="kelvra5"><breakpoint file="/t/q.js" line="2"/></breakpoints>')
    c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/q.js", "DebugLevel": 1}, "var a = 1;\nvar b = 2;\n")
    m = c.note("Break")
    check("Break before quitting", m is not None, "")
    c.close()
    print("quit", time.monotonic())


def endless(c, args):
    """Text evaluated at a break that never ends by itself: its time limit,
    a stop and a second request while it runs; the break holds throughout."""
    run = c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/endless.js", "DebugLevel": 1},
                 "var a = 1;\ndebugger;\na + 1;\n")
    m = c.note("Break")
    check("Break before the endless evaluations", m is not None and m.get("CurrentLine") == "1", m and m.headers)
    started = time.monotonic()
    code, text = c.request({"Command": "Eval", "Engine": "kelvra5", "ScriptTimeout": 300}, "for (;;) {}")
    took = time.monotonic() - started
    check("an endless Eval at a break ends at its time-out", code not in (None, 0) and "timeout" in text and
          0.25 < took < 5.0, (code, text, took))
    check("the break holds after the time-out", c.request({"Command": "Eval", "Engine": "kelvra5"}, "a") ==
          (0, "number,1"))
    endless_eval = c.send({"Command": "Eval", "Engine": "kelvra5"}, "for (;;) {}")
    time.sleep(0.2)
    code, text = c.request({"Command": "Eval", "Engine": "kelvra5"}, "1")
    check("an Eval while another runs at the break is busy", (code, text) == (1, "ENGINE BUSY"), (code, text))
    check("Stop answers empty", c.request({"Command": "Stop", "Engine": "kelvra5"}) == (0, ""))
    m = c.answer(endless_eval)
    check("Stop ends the endless Eval with an error", m is not None and m.get("Error") != "", m and m.headers)
    check("the break holds after the stop", c.request({"Command": "Eval", "Engine": "kelvra5"}, "a + 1") ==
          (0, "number,2"))
    check("Continue answers empty", c.request({"Command": "Continue", "Engine": "kelvra5"}) == (0, ""))
    m = c.answer(run)
    check("the script finishes with its value", m is not None and m.text() == "number,2", m and m.text())


def quit_in_eval(c, args):
    c.send({"Command": "RunFile", "Engine": "kelvra5", "File": "/t/qe.js", "DebugLevel": 1},
           "var a = 1;\ndebugger;\na + 1;\n")
    m = c.note("Break")
    check("Break before the endless Eval", m is not None, "")
    c.send({"Command": "Eval", "Engine": "kelvra5"}, "for (;;) {}")
    time.sleep(0.2)
    c.close()
    print("quit", time.monotonic())
    sys.stdout.flush()


def after_quit(c, args):
    """A second debugger, after the first quit at a break: the program is
    not held any more and runs scripts again."""
    code, text = c.request({"Command": "RunFile", "Engine": "kelvra5", "File": "(again)", "DebugLevel": 1}, "6*7")
    check("the program runs scripts again after the debugger quit", (code, text) == (0, "number,42"), (code, text))


def tables(c, args):
    scripts, latin1 = args[0], args[1]
    ev = lambda body, **h: c.request(dict({"Command": "Eval", "Engine": "kelvra5"}, **h), body)
    check("values are escaped", ev("'a\\\\b,c\\n'") == (0, "string," + escape("a\\b,c\n")))
    code, text = ev("new Array(70001).join('x')")
    check("a long value is cut", code == 0 and text == "string," + "x" * 60000 + "...", (code, len(text)))
    check("objects show their text", ev("({})") == (0, "[object Object],[object Object]"))
    code, text = ev("1+2", Profiling="1", ScriptID="prof.js")
    check("a profiled run", (code, text) == (0, "number,3"), (code, text))
    code, text = c.request({"Command": "ProfilerData", "Engine": "kelvra5"})
    fields = text.split("\n")[0].split(",")
    check("ProfilerData gives the run's record once",
          code == 0 and len(fields) == 5 and fields[0] == "1" and fields[3] == "" and fields[4] == "prof.js", text)
    check("then the current records", c.request({"Command": "ProfilerData", "Engine": "kelvra5"}) == (0, ""))
    code, text = c.request({"Command": "GetScripts", "Engine": "kelvra5"})
    expected = ("a\\,b,%s/a\\,b\\\\\nsub,%s/sub\\\\\none.js,%s/one.js\ntwo.jsx,%s/two.jsx\n\n\n" %
                (scripts, scripts, scripts, scripts))
    check("GetScripts lists folders first, sorted", (code, text) == (0, expected), repr(text))
    code, text = c.xml('<get-scripts engine="kelvra5"/>')
    check("GetScripts in XML keeps names whole", code == 0 and '<script name="a,b" id="%s/a,b\\" state="exec"/>'
          % scripts in text and text.startswith('<scripts includepath=""'), text)
    code, text = c.request({"Command": "GetScript", "Engine": "kelvra5", "ScriptID": "prof.js"})
    check("GetScript of an engine not debugged is 32", code == 32, (code, text))
    code, text = ev("", ScriptID="(none)")
    check("a ScriptID beginning with ( is 32", code == 32, (code, text))
    code, text = ev("", ScriptID=scripts + "/one.js")
    check("a ScriptID path is read and run", (code, text) == (0, "string," + scripts), (code, text))
    code, text = ev("", ScriptID=latin1)
    check("a Latin-1 file reads the second way", (code, text) == (0, "string,caf\u00e9"), (code, text))
    included = args[2]  # a folder with main.js, which includes part.jsxinc beside it
    code, text = ev("", ScriptID=included + "/main.js")
    check("a ScriptID file's folder is on the include path", (code, text) == (0, "number,42"), (code, text))
    code, text = ev('#include "part.jsxinc"\npart')
    check("only for that compile", code == 51, (code, text))


def hostile(c, args):
    fifo = args[0]
    started = time.monotonic()
    bomb = ('<!DOCTYPE a [<!ENTITY a "aaaaaaaaaa">' +
            "".join('<!ENTITY %s "%s">' % (chr(98 + i), ("&%s;" % chr(97 + i)) * 10) for i in range(8)) +
            ']><eval engine="kelvra5"><source>&i;</source></eval>')
    code, text = c.xml(bomb)
    check("an entity bomb fails with the parser's error", code not in (None, 0), (code, text[:80]))
    code, text = c.xml('<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/passwd">]><eval engine="kelvra5">'
                       '<source>&e;</source></eval>')
    check("an outside entity fails", code not in (None, 0) and "root:" not in text, (code, text[:80]))
    for what, path in (("/dev/zero", "/dev/zero"), ("a FIFO", fifo), ("a folder", "/")):
        code, text = c.request({"Command": "Eval", "Engine": "kelvra5", "ScriptID": path})
        check("ScriptID %s answers an error" % what, code not in (None, 0), (code, text))
    code, text = c.request({"Command": "Eval", "Engine": "kelvra5"}, "','.repeat(50000)")
    check("a large answer arrives whole", code == 0 and text == "string," + "\\," * 50000, len(text))
    check("hostile requests are answered quickly", time.monotonic() - started < 5.0)


def launched(c, args):
    m = c.note("ConnectRequest", 30.0)
    check("ConnectRequest", m is not None and "kelvra5,running" in m.text().split("\n") and
          m.get("Engine") == "kelvra5", m and (m.headers, m.text()))
    m = c.note("Break", 30.0)
    # The host's script stops in its first line; the program's is text a
    # peer sent, evaluated as "input".
    check("then Break", m is not None and m.get("CurrentLine") == ("0" if args else "1"), m and m.headers)
    if args:  # the program: what the stopped script sees
        code, text = c.request({"Command": "Eval", "Engine": "kelvra5"}, args[0])
        check("Eval at the break", code == 0 and text == args[1], (code, text))
    c.request({"Command": "Continue", "Engine": "kelvra5"})


def roundtrips(c, args):
    """Medians of N "Eval" round trips and N "STATUS" pings of the program's
    messaging thread, on the same transport."""
    count = int(args[0])
    evals, pings = [], []
    for _ in range(count):
        t0 = time.perf_counter()
        ok = c.request({"Command": "Eval", "Engine": "kelvra5"}, "1") == (0, "number,1")
        evals.append(time.perf_counter() - t0)
        check("Eval round trip", ok)
        t0 = time.perf_counter()
        c.sock.sendto(b"@TW>Version:2.05\nTarget:kelvra-5.0#thread\nSender:" + ME.encode() +
                      b"\nType:ping\nECHO_REQUEST:STATUS\nSerial-Number:7\nContent-Length:0\n\n",
                      socket_name("kelvra-5.0#thread"))
        answer = c.wait(lambda m: "ECHO_REQUEST" in m.headers)
        pings.append(time.perf_counter() - t0)
        check("STATUS round trip", answer is not None)
    evals.sort()
    pings.sort()
    print("roundtrips %.6f %.6f" % (evals[count // 2], pings[count // 2]))


SCENARIOS = {"roundtrips": roundtrips, "launched": launched, "basics": basics, "session": session, "errors": errors, "quit": quit_at_break,
             "endless": endless, "quitineval": quit_in_eval, "afterquit": after_quit,
             "tables": tables, "hostile": hostile}


def main():
    runtime, hive, scenario = sys.argv[1:4]
    # The program writes the hive file's values a moment after it makes the
    # file: wait for the user's id and key before looking for its folder.
    deadline = time.time() + 30
    values = {}
    while time.time() < deadline:
        try:
            values = hive_values(hive)
        except OSError:
            values = {}
        if "userid" in values and "md5id" in values:
            break
        time.sleep(0.01)
    folder = os.path.join(runtime, "iac", values.get("userid", ""))
    while not os.path.exists(os.path.join(folder, socket_name(TARGET))) and time.time() < deadline:
        time.sleep(0.01)
    c = Client(runtime, hive)
    SCENARIOS[scenario](c, sys.argv[4:])
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
