#!/usr/bin/env python3
"""A bus of the test's own for the real window, as session bus and accessibility bus at once:
it says a screen reader is wanted, gives its own socket as the accessibility bus, and then does
to the window's accessibility connection what the test asks, as no real bus would.

    fake_bus.py FOLDER

It listens on FOLDER/bus and writes what happens to FOLDER/log, a line each. The test asks by
writing FOLDER/cmd.1, FOLDER/cmd.2... (written whole, then renamed into place), one command
each, done in turn; their lines in the log start with their numbers:

    get ORDER              the application's Name, asked in ORDER (l or B): "answer NAME"
    flood COUNT            COUNT calls sent, their answers left unread: "flooded"
    drain                  the answers read: "drained ANSWERS"
    half                   half of a call sent: "halved"
    rest                   the rest of it: "answer NAME"
    big MEGABYTES          a call with a string argument that long: "answer big"
    over                   a message over the limits: "closed" once the window hangs up
    hush                   the session bus's answers to whether a screen reader is wanted held
                           back from now on: "hushed"; each question logs "status N" as it comes
    answer                 those answers given, the held ones and those after: "answered"
    keys ANSWER...         the window's next keys shown to the registry (NotifyListenersSync),
                           one ANSWER each, in turn: "pass" answers that no listener took it,
                           "take" that one did, "hold" gives no answer yet, and "take-late"
                           first gives the held ones theirs (none took them) and, once the
                           window has read those, takes this one: "keys press release..."
    portal-over            the same to the connection that last asked the portal for a
                           folder ("portal asked"): "portal closed" once the window hangs up
    quit

Each accessibility connection, once the window has placed its root there, logs "embedded N".
"""
import os
import socket
import struct
import sys
import threading
import time

folder = sys.argv[1]
path = os.path.join(folder, "bus")
log_lock = threading.Lock()
ROOT = "/org/a11y/atspi/accessible/root"


def log(line):
    with log_lock, open(os.path.join(folder, "log"), "a") as out:
        out.write(line + "\n")


class Writer:
    def __init__(self, order="l"):
        self.end = ">" if order == "B" else "<"
        self.data = bytearray()

    def pad(self, to):
        while len(self.data) % to:
            self.data.append(0)
        return self

    def byte(self, value):
        self.data.append(value)
        return self

    def u32(self, value):
        self.pad(4).data += struct.pack(self.end + "I", value)
        return self

    def string(self, text):
        raw = text.encode() if isinstance(text, str) else text
        self.u32(len(raw)).data += raw + b"\0"
        return self

    def signature(self, text):
        self.byte(len(text)).data += text.encode() + b"\0"
        return self


def message(kind, serial, fields, signature="", body=b"", order="l"):
    """fields: (code, type, value) with type s, o, g or u."""
    if signature:
        fields = fields + [(8, "g", signature)]
    header = Writer(order)
    header.byte(ord(order)).byte(kind).byte(0).byte(1)
    header.u32(len(body)).u32(serial).u32(0)
    for code, type_, value in fields:
        header.pad(8).byte(code).signature(type_)
        if type_ == "u":
            header.u32(value)
        elif type_ == "g":
            header.signature(value)
        else:
            header.string(value)
    header.data[12:16] = struct.pack(header.end + "I", len(header.data) - 16)
    header.pad(8)
    return bytes(header.data) + body


def reply(call, signature="", body=b""):
    return message(2, call["serial"] + 1000000, [(5, "u", call["serial"]), (6, "s", ":1.1")],
                   signature, body)


def get_call(serial, interface, name, order="l"):
    body = Writer(order).string(interface).string(name).data
    return message(1, serial, [(1, "o", ROOT), (2, "s", "org.freedesktop.DBus.Properties"),
                               (3, "s", "Get"), (6, "s", ":1.1"), (7, "s", ":1.0")],
                   "ss", bytes(body), order)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.data = b""
        self.keys = []  # keys read while waiting for something else, for `keys`

    def read_line(self):
        while b"\r\n" not in self.data:
            self.fill()
        line, self.data = self.data.split(b"\r\n", 1)
        return line

    def fill(self):
        got = self.sock.recv(1 << 16)
        if not got:
            raise EOFError
        self.data += got

    def read(self):
        """The next message the window wrote (always little-endian)."""
        while len(self.data) < 16:
            self.fill()
        body_length, serial, fields_length = struct.unpack("<III", self.data[4:16])
        start = (16 + fields_length + 7) // 8 * 8
        while len(self.data) < start + body_length:
            self.fill()
        raw, self.data = self.data[:start + body_length], self.data[start + body_length:]
        call = {"kind": raw[1], "serial": serial, "body": raw[start:]}
        at = 16
        names = {1: "path", 2: "interface", 3: "member", 5: "reply", 8: "signature"}
        while at < 16 + fields_length:
            at = (at + 7) // 8 * 8
            code, size = raw[at], raw[at + 1]
            type_ = chr(raw[at + 2])
            at += 3 + size
            if type_ == "g":
                length = raw[at]
                value = raw[at + 1:at + 1 + length].decode()
                at += 2 + length
            else:
                at = (at + 3) // 4 * 4
                (number,) = struct.unpack("<I", raw[at:at + 4])
                at += 4
                if type_ == "u":
                    value = number
                else:
                    value = raw[at:at + number].decode()
                    at += number + 1
            call[names.get(code, code)] = value
        return call


def first_string(body):
    """The string a variant of s holds, the first value of a Get's answer."""
    length = body[0]
    at = (1 + length + 1 + 3) // 4 * 4
    (size,) = struct.unpack("<I", body[at:at + 4])
    return body[at + 4:at + 4 + size].decode()


connections = []  # the accessibility connections, the latest last
portals = []  # the connections that asked the portal for a folder
accessibility = threading.Condition()
answering = threading.Event()  # cleared by "hush"
answering.set()
questions = [0]  # of whether a screen reader is wanted


def serve(sock):
    """Answers what the window asks as a bus, a screen reader's setting and the registry would."""
    conn = Connection(sock)
    try:
        while not conn.data.startswith(b"\0"):
            conn.fill()
        conn.data = conn.data[1:]
        conn.read_line()  # AUTH EXTERNAL
        sock.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
        if conn.read_line() != b"BEGIN":
            return
        while True:
            call = conn.read()
            member = call.get("member")
            if call["kind"] != 1:
                continue
            if member == "Hello":
                sock.sendall(reply(call, "s", bytes(Writer().string(":1.%d" % id(sock)).data)))
            elif member == "GetAll":
                with log_lock:
                    questions[0] += 1
                    asked = questions[0]
                log("status %d" % asked)
                answering.wait()
                body = Writer().u32(0).pad(8)
                start = len(body.data)
                body.pad(8).string("IsEnabled").signature("b").u32(1)
                body.data[0:4] = struct.pack("<I", len(body.data) - start)
                sock.sendall(reply(call, "a{sv}", bytes(body.data)))
            elif member == "GetAddress":
                sock.sendall(reply(call, "s", bytes(Writer().string("unix:path=" + path).data)))
            elif member == "OpenFile":
                handle = "/org/freedesktop/portal/desktop/request/1_9/t"
                sock.sendall(reply(call, "o", bytes(Writer().string(handle).data)))
                with accessibility:
                    portals.append(conn)
                log("portal asked")
            elif member == "Embed":
                body = Writer().pad(8).string(":1.0").string(ROOT).data
                sock.sendall(reply(call, "(so)", bytes(body)))
                with accessibility:
                    connections.append(conn)
                    log("embedded %d" % len(connections))
                    accessibility.notify_all()
                return  # the test's commands read this connection from now on
            elif "reply" not in call:
                sock.sendall(reply(call))
    except (EOFError, OSError):
        if conn in portals:
            log("portal closed")


KEY = "NotifyListenersSync"


def answer_of(conn, serial):
    """Reads what the window writes until the answer to `serial`; its Name."""
    while True:
        got = conn.read()
        if got.get("member") == KEY:
            conn.keys.append(got)
        elif got.get("reply") == serial:
            return first_string(got["body"]) if got["kind"] == 2 else "error"


def next_key(conn):
    """The next key the window shows the registry."""
    while not conn.keys:
        got = conn.read()
        if got.get("member") == KEY:
            conn.keys.append(got)
    return conn.keys.pop(0)


def taken(call, value):
    """The registry's answer to a key: whether a listener took it."""
    return reply(call, "b", bytes(Writer().u32(1 if value else 0).data))


def over_limit(serial):
    start = Writer().byte(ord("l")).byte(1).byte(0).byte(1)
    return bytes(start.u32((128 << 20) + 1).u32(serial).u32(0).data)


def run(command, serial):
    words = command.split()
    if words[0] in ("hush", "answer"):
        (answering.clear if words[0] == "hush" else answering.set)()
        log("%d %s" % (serial, "hushed" if words[0] == "hush" else "answered"))
        return
    if words[0] == "portal-over":
        portals[-1].sock.sendall(over_limit(serial))
        log("%d sent" % serial)
        return
    with accessibility:
        accessibility.wait_for(lambda: connections, timeout=60)
        conn = connections[-1]
    if words[0] == "get":
        conn.sock.sendall(get_call(serial, "org.a11y.atspi.Accessible", "Name", words[1]))
        log("%d answer %s" % (serial, answer_of(conn, serial)))
    elif words[0] == "flood":
        run.flood = []
        for i in range(int(words[1])):
            conn.sock.sendall(get_call(serial * 100000 + i, "org.a11y.atspi.Accessible", "Name"))
            run.flood.append(serial * 100000 + i)
        log("%d flooded" % serial)
    elif words[0] == "drain":
        waiting = set(run.flood)
        while waiting:
            got = conn.read()
            waiting.discard(got.get("reply"))
        log("%d drained %d" % (serial, len(run.flood)))
    elif words[0] == "half":
        run.half = get_call(serial, "org.a11y.atspi.Accessible", "Name")
        run.half_serial = serial
        conn.sock.sendall(run.half[:len(run.half) // 2])
        log("%d halved" % serial)
    elif words[0] == "rest":
        conn.sock.sendall(run.half[len(run.half) // 2:])
        log("%d answer %s" % (serial, answer_of(conn, run.half_serial)))
    elif words[0] == "big":
        conn.sock.sendall(get_call(serial, "x" * (int(words[1]) << 20), "Name"))
        answer_of(conn, serial)
        log("%d answer big" % serial)
    elif words[0] == "over":
        conn.sock.sendall(over_limit(serial))
        try:
            while conn.sock.recv(1 << 16):
                pass
        except OSError:
            pass
        log("%d closed" % serial)
    elif words[0] == "keys":
        kinds = []
        for answer in words[1:]:
            call = next_key(conn)
            (kind,) = struct.unpack("<I", call["body"][:4])
            kinds.append("release" if kind else "press")
            if answer == "hold":
                run.held.append(call)
                continue
            if answer == "take-late":
                for held in run.held:
                    conn.sock.sendall(taken(held, False))
                run.held = []
                ping = 1000000 + serial
                conn.sock.sendall(get_call(ping, "org.a11y.atspi.Accessible", "Name"))
                answer_of(conn, ping)  # read after those answers, in the window's order
            conn.sock.sendall(taken(call, answer.startswith("take")))
        log("%d keys %s" % (serial, " ".join(kinds)))
    elif words[0] == "quit":
        os._exit(0)


run.held = []


def main():
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)

    def accept():
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=serve, args=(sock,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    log("listening")
    done = 0
    while True:
        name = os.path.join(folder, "cmd.%d" % (done + 1))
        if not os.path.exists(name):
            time.sleep(0.02)
            continue
        with open(name) as f:
            command = f.read().strip()
        done += 1
        run(command, done)


main()
