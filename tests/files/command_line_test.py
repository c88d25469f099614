#!/usr/bin/env python3
"""Program files on the command line: --convert between the kinds, and the
PROGRAM that is chained at start.

Usage: command_line_test.py BINARY
"""
import os
import subprocess
import sys
import tempfile

ID = bytes([0x54, 0x56])  # the identification word, low byte first


def run(binary, args, stdin=b""):
    p = subprocess.run([binary] + args, input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def main():
    binary = os.path.abspath(sys.argv[1])
    name = os.path.basename(binary)
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}:\n  expected {want!r}\n  got      {got!r}")

    with tempfile.TemporaryDirectory() as d:
        os.chdir(d)
        # 10 PRINT 1: the lone 13, line 10 of length 7 (PRINT, the byte
        # constant 1, 13), the end marker; then the records' closing zero.
        program = bytes([0x0D, 0x0A, 0x00, 0x07, 0x85, 0x01, 0x01, 0x0D, 0xFF, 0xFF])
        tokenised = bytes([0x80]) + ID + bytes([len(program), 0, 1, 0]) + program + bytes([0])
        with open("p.bas", "wb") as f:
            f.write(b"10 PRINT 1\n")  # no CR, no Ctrl-Z: as a Linux editor writes it
        check("text to tokenised", run(binary, ["--convert=tokenised", "p.bas", "p.tvk"])[0], 0)
        with open("p.tvk", "rb") as f:
            check("the tokenised bytes", f.read(), tokenised)
        check("tokenised to text on standard output",
              run(binary, ["--convert=text", "p.tvk", "-"])[:2], (0, b"   10 PRINT 1\r\n\x1a"))
        check("standard input to standard output",
              run(binary, ["--convert=tokenised", "-"], b"10 PRINT 1\r\n\x1a")[:2], (0, tokenised))

        # A longer program goes round: text, tokenised, text again.
        source = b"10 FOR I%=1 TO 3\r\n20 PRINT \"X\";I%\r\n30 NEXT\r\n\x1a"
        with open("long.txt", "wb") as f:
            f.write(source)
        run(binary, ["--convert=tokenised", "long.txt", "long.tvk"])
        status, text, _ = run(binary, ["--convert=text", "long.tvk"])
        again = run(binary, ["--convert=text", "-"], text)[1]
        check("text, tokenised and text again", (status, again), (0, text))

        # An image made by a session converts to the program it holds.
        run(binary, ["-q"], b"10 PRINT 1\nSAVE \"IMG\",COMPLETE\n")
        check("image to tokenised", run(binary, ["--convert=tokenised", "IMG.TVK", "-"])[:2],
              (0, tokenised))

        status, out, err = run(binary, ["--convert=text", "missing.tvk", "x"])
        check("a missing file", (status, err), (3, f"{name}: missing.tvk: File not found\n"))
        with open("bad.tvk", "wb") as f:
            f.write(bytes([0x80, 0x54, 0x56, 0x40, 0x00, 0x01]))
        status, out, err = run(binary, ["--convert=text", "bad.tvk", "out.txt"])
        check("a truncated file", (status, err),
              (1, f"{name}: bad.tvk: Error writing or closing file\n"))
        check("nothing written for it", os.path.exists("out.txt"), False)
        status, out, err = run(binary, ["--convert=binary", "p.bas"])
        check("an unknown kind", status, 2)

        # PROGRAM is found as CHAIN finds it: P gives P.TVK, here p.tvk.
        check("the chained program", run(binary, ["-q", "P"])[:2], (0, b"         1\n"))

    for f in failures:
        print("FAIL " + f)
    print(f"{name}: command line: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
