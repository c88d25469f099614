#!/usr/bin/env python3
"""The first serial port end to end: COM1 through a pseudo-terminal pair and a
loopback TCP port, on the stream interface.

Usage: serial_e2e.py PATH/TO/PROGRAM

With --com1=pty the interpreter names its pseudo-terminal on standard error;
the test opens that name as the other end of the line. Bytes sent by BPUT#3
must arrive there; bytes written there must come back through CGET$, at most
254 of them; a far end that closes is reported once and the interpreter goes
on. Exits non-zero on the first failure.
"""

import os
import select
import socket
import subprocess
import sys
import termios
import time
import tty


class Failure(Exception):
    pass


def check(what, got, expected):
    if got != expected:
        raise Failure("%s: expected %r, got %r" % (what, expected, got))


class Session:
    def __init__(self, binary, com1):
        self.proc = subprocess.Popen([binary, "-q", "--com1=" + com1], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        self.out = b""
        self.typed = 0

    def type(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        self.typed += 1

    def sync(self):
        """Waits until every line typed so far has run and the prompt is back."""
        end = time.time() + 20
        while not (self.out.endswith(b">") and self.out.count(b">") > self.typed):
            if time.time() > end:
                raise Failure("the interpreter did not come back to the prompt: %r" % self.out)
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready:
                self.out += os.read(self.proc.stdout.fileno(), 4096)

    def stderr_line(self):
        ready, _, _ = select.select([self.proc.stderr], [], [], 10)
        if not ready:
            raise Failure("nothing on standard error")
        return self.proc.stderr.readline().decode()

    def finish(self):
        out, err = self.proc.communicate(timeout=20)
        return (self.out + out).decode(), err.decode()


def read_exactly(fd, n, timeout=5.0):
    data = b""
    end = time.time() + timeout
    while len(data) < n and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            data += os.read(fd, n - len(data))
    return data


def settle():
    time.sleep(0.1)


def pty_case(binary):
    s = Session(binary, "pty")
    line = s.stderr_line()
    prefix = os.path.basename(binary) + ": COM1 is "
    if not line.startswith(prefix):
        raise Failure("no pseudo-terminal named: %r" % line)
    name = line[len(prefix):].strip()
    fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    s.type('H%=OPENIN "COM1":PRINT H%')
    # Bytes sent through the UART arrive at the other end.
    s.type("H%=3:FOR I%=65 TO 70:BPUT#H%,I%:NEXT:BPUT#H%,0:BPUT#H%,255")
    check("bytes sent by BPUT#3", read_exactly(fd, 8), b"ABCDEF\x00\xff")
    # Bytes sent from the other end arrive in CGET$.
    s.sync()
    os.write(fd, b"hello")
    settle()
    s.type("A$=CGET$:PRINT A$;LEN(A$)")
    s.type("PRINT LEN(CGET$)")
    # 300 bytes: the ring keeps 254; they are the first 254 sent.
    s.sync()
    os.write(fd, bytes((i % 250) + 1 for i in range(300)))
    settle()
    s.type("A$=CGET$:PRINT LEN(A$),ASC(A$),ASC(RIGHT$(A$,1))")
    s.type("PRINT LEN(CGET$)")
    # What was dropped is gone: the next bytes come back alone.
    s.sync()
    os.write(fd, b"xy")
    settle()
    s.type("PRINT CGET$")
    os.close(fd)
    out, err = s.finish()
    check("pty session", out,
          '>H%=OPENIN "COM1":PRINT H%\n         3\n'
          ">H%=3:FOR I%=65 TO 70:BPUT#H%,I%:NEXT:BPUT#H%,0:BPUT#H%,255\n"
          ">A$=CGET$:PRINT A$;LEN(A$)\nhello5\n"
          ">PRINT LEN(CGET$)\n         0\n"
          ">A$=CGET$:PRINT LEN(A$),ASC(A$),ASC(RIGHT$(A$,1))\n       254                   1                   4\n"
          ">PRINT LEN(CGET$)\n         0\n>PRINT CGET$\nxy\n>")
    check("pty standard error", err, "")
    check("pty exit status", s.proc.returncode, 0)


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def tcp_case(binary):
    port = free_port()
    s = Session(binary, "tcp:%d" % port)
    client = None
    for _ in range(50):
        try:
            client = socket.create_connection(("127.0.0.1", port), timeout=1)
            break
        except OSError:
            time.sleep(0.1)
    if client is None:
        raise Failure("could not connect to the loopback port")
    s.type('H%=OPENIN "COM1":BPUT#H%,79:BPUT#H%,75')
    check("bytes sent to the TCP client", read_exactly(client.fileno(), 2), b"OK")
    s.sync()
    client.sendall(b"xyz")
    settle()
    s.type("PRINT CGET$")
    # The client goes while a program sends: the bytes after go nowhere,
    # whatever the socket says, and the program runs on.
    s.sync()
    s.type('T%=TIME:REPEAT:BPUT#H%,65:UNTIL TIME>T%+100:PRINT "sent"')
    time.sleep(0.3)
    client.close()
    s.sync()
    # The closed line is reported once; sending and receiving go on quietly.
    s.type("BPUT#H%,1:PRINT LEN(CGET$)")
    s.type("BPUT#H%,2:PRINT LEN(CGET$)")
    out, err = s.finish()
    check("tcp session", out,
          '>H%=OPENIN "COM1":BPUT#H%,79:BPUT#H%,75\n>PRINT CGET$\nxyz\n'
          '>T%=TIME:REPEAT:BPUT#H%,65:UNTIL TIME>T%+100:PRINT "sent"\nsent\n'
          ">BPUT#H%,1:PRINT LEN(CGET$)\n         0\n>BPUT#H%,2:PRINT LEN(CGET$)\n         0\n>")
    check("tcp exit status", s.proc.returncode, 0)
    name = os.path.basename(binary)
    # Once, however the socket told of it.
    lines = err.splitlines()
    check("tcp standard error: one report", len(lines), 1)
    if not lines[0].startswith(name + ": COM1: "):
        raise Failure("tcp standard error: %r" % err)


def main():
    binary = sys.argv[1]
    try:
        pty_case(binary)
        tcp_case(binary)
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("serial e2e: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
