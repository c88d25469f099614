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

    def ok(what, args, stdin=b""):
        """A run that must succeed: status 0 and nothing on standard error.
        Gives its standard output."""
        status, out, err = run(binary, args, stdin)
        check(what + " (exit status and standard error)", (status, err), (0, ""))
        return out

    with tempfile.TemporaryDirectory() as d:
        os.chdir(d)
        # 10 PRINT 1: the lone 13, line 10 of length 7 (PRINT, the byte
        # constant 1, 13), the end marker; then the records' closing zero.
        program = bytes([0x0D, 0x0A, 0x00, 0x07, 0x85, 0x01, 0x01, 0x0D, 0xFF, 0xFF])
        tokenised = bytes([0x80]) + ID + bytes([len(program), 0, 1, 0]) + program + bytes([0])
        with open("p.bas", "wb") as f:
            f.write(b"10 PRINT 1\n")  # no CR, no Ctrl-Z: as a Linux editor writes it
        check("text to tokenised: output", ok("text to tokenised",
              ["--convert=tokenised", "p.bas", "p.tvk"]), b"")
        with open("p.tvk", "rb") as f:
            check("the tokenised bytes", f.read(), tokenised)
        check("tokenised to text on standard output",
              ok("tokenised to text", ["--convert=text", "p.tvk", "-"]), b"   10 PRINT 1\r\n\x1a")
        check("standard input to standard output",
              ok("standard input", ["--convert=tokenised", "-"], b"10 PRINT 1\r\n\x1a"), tokenised)

        # A longer program goes round: text, tokenised, text again, and the
        # listing is the one LIST gives (indentation by FOR and NEXT, a blank
        # after each real variable's name, the colon stored before ELSE, the
        # constant in its general format).
        source = (b"10 FOR I%=1 TO 3\r\n20 PRINT \"X\";I%\r\n30 NEXT\r\n"
                  b"40 IF I%>2 THEN A$=\"a,b\" ELSE PROCx(2.5)\r\n"
                  b"50 DEF PROCx(Y):REPEAT Y=Y DIV 2:UNTIL Y<1:ENDPROC\r\n\x1a")
        listing = (b"   10 FOR I%=1 TO 3\r\n"
                   b"   20  PRINT \"X\";I%\r\n"
                   b"   30 NEXT \r\n"
                   b"   40 IF I%>2 THEN A$=\"a,b\":ELSE PROCx(2.5)\r\n"
                   b"   50 DEF PROCx(Y ):REPEAT Y =Y DIV 2:UNTIL Y <1:ENDPROC\r\n\x1a")
        with open("long.txt", "wb") as f:
            f.write(source)
        ok("the longer program to tokenised", ["--convert=tokenised", "long.txt", "long.tvk"])
        text = ok("the longer program back to text", ["--convert=text", "long.tvk"])
        check("the longer program's listing", text, listing)
        check("the listing converts to the same tokenised file",
              ok("the listing to tokenised", ["--convert=tokenised", "-", "-"], listing),
              open("long.tvk", "rb").read())

        # An image made by a session converts to the program it holds.
        ok("saving an image", ["-q"], b"10 PRINT 1\nSAVE \"IMG\",COMPLETE\n")
        check("image to tokenised", ok("image to tokenised",
              ["--convert=tokenised", "IMG.TVK", "-"]), tokenised)

        status, out, err = run(binary, ["--convert=text", "missing.tvk", "x"])
        check("a missing file", (status, out, err),
              (3, b"", f"{name}: missing.tvk: File not found\n"))
        with open("bad.tvk", "wb") as f:
            f.write(bytes([0x80, 0x54, 0x56, 0x40, 0x00, 0x01]))
        status, out, err = run(binary, ["--convert=text", "bad.tvk", "out.txt"])
        check("a truncated file", (status, out, err),
              (1, b"", f"{name}: bad.tvk: Error writing or closing file\n"))
        check("nothing written for it", os.path.exists("out.txt"), False)
        status, out, err = run(binary, ["--convert=binary", "p.bas"])
        check("an unknown kind: status and output", (status, out), (2, b""))
        check("an unknown kind: one line on standard error", err.count("\n"), 1)

        # PROGRAM is found as CHAIN finds it: P gives P.TVK, here p.tvk.
        check("the chained program", ok("the chained program", ["-q", "P"]), b"         1\n")

    for f in failures:
        print("FAIL " + f)
    print(f"{name}: command line: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
