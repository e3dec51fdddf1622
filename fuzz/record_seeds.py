#!/usr/bin/env python3
"""Records the seed corpora of the fuzz targets from real exchanges.

Runs build/sim/qtn5570-sim on loopback (console and TFTP on spare ports),
logs in as the tool does in each console character set (English, Shift_JIS,
EUC-JP), takes the router's bytes as they arrive, and writes them in each
target's input format to fuzz/corpus/<target>/. The TFTP and history seeds
are the router's real packets and the history files of the tests.

    python3 fuzz/record_seeds.py [build/sim/qtn5570-sim]
"""
import os
import socket
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/sim/qtn5570-sim")
CORPUS = os.path.join(ROOT, "fuzz/corpus")
PORT = 22323
IAC = 255


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def strip_telnet(raw):
    """The console text the TELNET core hands on (negotiation and NUL gone)."""
    out, i = bytearray(), 0
    while i < len(raw):
        b = raw[i]
        if b == IAC and i + 1 < len(raw):
            c = raw[i + 1]
            if c == IAC:
                out.append(IAC)
                i += 2
            elif 251 <= c <= 254:
                i += 3
            else:
                i += 2
        else:
            if b:
                out.append(b)
            i += 1
    return bytes(out)


class Console:
    def __init__(self):
        self.s = socket.create_connection(("127.0.0.1", PORT), timeout=2)
        self.raw = b""

    def read_until(self, ends, limit=3.0):
        got, deadline = b"", time.time() + limit
        while time.time() < deadline:
            text = strip_telnet(got)
            if any(text.endswith(e) for e in ends):
                break
            self.s.settimeout(max(0.05, deadline - time.time()))
            try:
                chunk = self.s.recv(80)
            except socket.timeout:
                break
            if not chunk:
                break
            got += chunk
        self.raw += got
        return got

    def command(self, line, ends):
        self.s.sendall(line)
        return self.read_until(ends)


def record_console(charset, prompt_variant):
    sim = subprocess.Popen([SIM, "--address", "127.0.0.1", "--console-port", str(PORT), "--tftp-port", "0",
                            "--charset", charset, "--save-question", "always", "--page-lines", "12"],
                           stdout=subprocess.PIPE, text=True)
    try:
        sim.stdout.readline()  # "ready"
        c = Console()
        user, admin = [b"> "], [b"# "]
        more = [b"---more---", "---つづく---".encode("cp932"), "---つづく---".encode("euc-jp")]
        save = [b"(Y/N)"]
        responses = []  # (command kind of the fuzz target, line sent, router bytes)
        responses.append((0, b"", c.read_until([b"Password:"])))
        responses.append((1, b"\r", c.command(b"\r", user)))
        responses.append((2, b"kvdummy\r", c.command(b"kvdummy\r", user)))
        c.command(b"administrator\r", [b"Password:"])
        c.command(b"\r", admin)
        c.command(b"no console info\r", admin)
        responses.append((4, b"exit\r", c.command(b"exit\r", save)))
        c.command(b"N", user)
        pages = c.command(b"show config\r", user + more)
        while any(strip_telnet(pages).endswith(m) for m in more):
            nxt = c.command(b" ", user + more)
            pages += nxt
        responses.append((3, b"show config\r", pages))
        c.command(b"administrator\r", [b"Password:"])
        c.command(b"\r", admin)
        responses.append((5, b"show environment\r", c.command(b"show environment\r", admin)))
        responses.append((6, b"debug md/l 0xfffa0600 c\r", c.command(b"debug md/l 0xfffa0600 c\r", admin)))
        c.s.close()
        return c.raw, responses
    finally:
        sim.terminate()
        sim.wait()


def main():
    for charset in ("en.ascii", "ja.sjis", "ja.euc"):
        raw, responses = record_console(charset, 0)
        # TELNET segments: the whole session, in 80-byte segments and in
        # small ones.
        write("telnet_segment", f"session-{charset}-80", bytes([0]) + raw)
        write("telnet_segment", f"session-{charset}-cuts", bytes([3, 1, 7, 79]) + raw)
        for kind, _, got in responses:
            text = strip_telnet(got)
            write("console_text", f"{charset}-kind{kind}", bytes([kind, 0, 0]) + text)
            write("console_text", f"{charset}-kind{kind}-pieces", bytes([kind, 0, 2, 3, 40]) + text)

    # TFTP: the router's own packets. The write of the image acknowledged
    # block by block (event 1), with the router's error packet at block 100,
    # and a read of "config" answered with data blocks.
    ack0 = struct.pack(">HH", 4, 0)
    write("tftp_datagram", "write-acknowledged", bytes([0]) + bytes([0, 0, 0, len(ack0)]) + ack0 + bytes([1]) * 300)
    err = struct.pack(">HH", 5, 0) + b"Flash write error\0"
    write("tftp_datagram", "write-router-error",
          bytes([0]) + bytes([1]) * 100 + bytes([0, 0, 0, len(err)]) + err)
    write("tftp_datagram", "write-no-final-ack", bytes([0]) + bytes([1]) * 257 + bytes([3]) * 20)
    data1 = struct.pack(">HH", 3, 1) + b"console character ja.sjis\r\nlogin timer 300\r\n"
    write("tftp_datagram", "read-config",
          bytes([2]) + bytes([0, 0, 0, len(data1)]) + data1 + bytes([5, 255, 1]) + bytes([5, 10, 0]))

    # History files as the tests write them.
    def entry(s):
        return bytes([len(s)]) + s
    default = entry(b"192.168.100.1") + b"\0" * 9 + entry(b"192.168.100.1")
    write("history_file", "default", default)
    used = entry(b"192.168.100.1") + entry(b"10.0.0.5") + b"\0" * 8 + entry(b"10.0.0.5")
    write("history_file", "one-address-used", used)
    full = b"".join(entry(f"10.0.0.{i}".encode()) for i in range(1, 11)) + entry(b"10.0.0.10")
    write("history_file", "ten-addresses", full)
    wide = "192.168.100.1".encode("utf-16-le")
    tagged = b"\xff\xfe\xff" + bytes([13]) + wide + b"\0" * 9 + entry(b"192.168.100.1")
    write("history_file", "utf16-entry", tagged)
    long_prefix = b"\xff" + struct.pack("<H", 300) + b"1" * 300 + b"\0" * 10
    write("history_file", "16-bit-length", long_prefix)


if __name__ == "__main__":
    main()
