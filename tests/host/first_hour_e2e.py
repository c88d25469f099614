#!/usr/bin/env python3
"""The first hour on Linux, end to end: the command line, pipes and the
terminal as a new user meets them.

Usage: first_hour_e2e.py PATH/TO/tarvik

Without a terminal: a text program run by name (with -q and without), its
error on standard error and exit status 1, option values as the next
argument, the system's reason in file messages, --help, --convert with
--encoding=utf-8, output reaching a pipe while the program runs, printer
output in the file while the program waits, SIGINT as Escape.

In a tmux pane: the output of `-q` left on the screen after leaving,
Backspace and Alt keys read by GET, SIGINT as Escape, a pasted bad line, TRACE's step wait continued by Space and
stopped by Escape, Ctrl-C as the PC's key (printer echo off in a Ctrl-S
pause), and two interpreters leaving one after the other, each program kept.
Exits non-zero on the first failure.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Failure, Pane, check, contains_in_order  # noqa: E402


def run(binary, args, stdin=b"", cwd=None, env=None):
    return subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=cwd, env=env,
                          timeout=30)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check_command_line(binary, work):
    prog = os.path.join(work, "hello.bas")
    write(prog, '10 PRINT "HELLO"\n20 PRINT X\n')

    # Run by name under -q: the program runs; its error on standard error.
    p = run(binary, ["-q", prog])
    check(p.stdout.decode() == "HELLO\nNo such variable at line 20:0\n",
          "-q prog.bas showed %r" % p.stdout)
    check(p.stderr.decode() == "tarvik: No such variable at line 20\n",
          "-q prog.bas said %r" % p.stderr)
    check(p.returncode == 1, "-q prog.bas with an error: status %d" % p.returncode)

    # Interactive: the chain command is typed, the program runs, the prompt follows.
    p = run(binary, ["--interface", "stream", prog], b"PRINT \"AFTER\"\n")
    out = p.stdout.decode()
    check(contains_in_order(out.split("\n"), ['>CH."%s"' % prog, "HELLO",
                                              "No such variable at line 20:0",
                                              '>PRINT "AFTER"', "AFTER", ">"]),
          "interactive prog.bas showed %r" % out)
    check(p.returncode == 0, "interactive run: status %d" % p.returncode)

    # A program without an error: status 0.
    good = os.path.join(work, "good.bas")
    write(good, '10 PRINT "FINE"\n')
    p = run(binary, ["-q", good])
    check((p.stdout, p.stderr, p.returncode) == (b"FINE\n", b"", 0), "good.bas: %r" % (p,))

    # Errors typed on standard input count too.
    p = run(binary, ["-q"], b"PRINT 1/0\nPRINT \"ON\"\n")
    check(p.returncode == 1 and p.stderr == b"tarvik: Division by Zero\n",
          "an error typed on standard input: %r" % (p,))

    # Values as the next argument; the system's reason for a file.
    p = run(binary, ["-q", "--printer", os.path.join(work, "no", "such", "dir")], b"")
    check(p.returncode == 3 and b"cannot open printer file " in p.stderr and
          p.stderr.endswith(b": No such file or directory\n"), "--printer reason: %r" % p.stderr)
    p = run(binary, ["-q", "--printer"])
    check(p.returncode == 2 and p.stderr == b"tarvik: missing value for --printer\n",
          "--printer without a value: %r" % (p,))
    printed = os.path.join(work, "printed.txt")
    p = run(binary, ["-q", "--printer", printed], b'VDU 2:PRINT "PAPER":VDU 3\n')
    with open(printed, "rb") as f:
        check(b"PAPER" in f.read(), "--printer FILE as the next argument")

    # --help lists every option; -h is --help.
    p = run(binary, ["-h"])
    help_text = p.stdout.decode()
    for option in ("--interface", "--quit", "--adapter", "--screenshot", "--screen-text",
                   "--printer", "--com1", "--speaker", "--no-recovery", "--convert",
                   "--encoding", "--help", "--version", "window"):
        check(option in help_text, "--help does not list %s" % option)

    # --convert --encoding=utf-8: UTF-8 in, code page 437 inside, and back.
    utf8 = os.path.join(work, "boxes.bas")
    write(utf8, '10 PRINT "╔═╗ café"\n')
    tokenised = os.path.join(work, "boxes.tok")
    p = run(binary, ["--convert=tokenised", "--encoding=utf-8", utf8, tokenised])
    check(p.returncode == 0, "--convert to tokenised: %r" % p.stderr)
    p = run(binary, ["-q", tokenised])
    check(p.stdout.decode() == "╔═╗ café\n", "the converted program shows %r" % p.stdout)
    p = run(binary, ["--convert", "text", "--encoding", "utf-8", tokenised])
    check(p.stdout.decode().replace("\r\n", "\n").rstrip("\x1a") == '   10 PRINT "╔═╗ café"\n',
          "--convert back to UTF-8 text: %r" % p.stdout)
    p = run(binary, ["--convert=text", tokenised])
    check(b"\xc9\xcd\xbb caf\x82" in p.stdout, "without --encoding the bytes stay: %r" % p.stdout)


class Lines:
    """Lines from a pipe as they arrive, unbuffered."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.held = b""

    def within(self, seconds):
        deadline = time.monotonic() + seconds
        while b"\n" not in self.held:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.held += chunk
        line, _, self.held = self.held.partition(b"\n")
        return line + b"\n"


def check_while_running(binary, work):
    # A line every half second reaches the pipe as it is printed.
    p = subprocess.Popen([binary, "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(b"FOR I=1 TO 3:PRINT I:T=TIME:REPEAT UNTIL TIME>T+50:NEXT\n")
    p.stdin.flush()
    started = time.monotonic()
    lines = Lines(p.stdout)
    first = lines.within(0.4)
    check(first is not None and first.startswith(b">FOR"), "the typed line was late: %r" % first)
    line = lines.within(0.4)
    check(line is not None and line.strip() == b"1" and time.monotonic() - started < 0.45,
          "the first printed line did not arrive while the program ran: %r" % line)
    p.stdin.close()
    p.wait(timeout=10)

    # Printer output is in the file while the program waits.
    printed = os.path.join(work, "waiting.txt")
    p = subprocess.Popen([binary, "-q", "--printer=" + printed], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdin.write(b'VDU 2:PRINT "FIRST":VDU 3:PRINT "SCREEN ONLY":K=GET\n')
    p.stdin.flush()
    time.sleep(0.5)
    with open(printed, "rb") as f:
        during = f.read()
    p.stdin.close()
    p.wait(timeout=10)
    check(b"FIRST" in during and b"SCREEN" not in during,
          "printer file while the program waits: %r" % during)

    # SIGINT acts as Escape: the loop stops, the next line is read.
    p = subprocess.Popen([binary, "-q"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(b"REPEAT UNTIL FALSE\n")
    p.stdin.flush()
    time.sleep(0.3)
    p.send_signal(signal.SIGINT)
    time.sleep(0.2)
    out, err = p.communicate(b'PRINT "STILL HERE"\n', timeout=10)
    check(b"Escape \n>PRINT \"STILL HERE\"\nSTILL HERE" in out, "SIGINT: %r" % out)
    check(err == b"tarvik: Escape\n" and p.returncode == 1, "SIGINT: %r %d" % (err, p.returncode))


def check_terminal(binary, work):
    pane = Pane()
    try:
        pane.wait_for_prompt()
        prog = os.path.join(work, "shown.bas")
        write(prog, '10 PRINT "LEFT ON THE SCREEN"\n20 PRINT "SECOND LINE"\n')

        # -q in a terminal: the output stays after leaving.
        pane.clear()
        pane.line("%s -q %s; echo STATUS=$?" % (binary, prog))
        lines = pane.wait_for("the status", lambda ls: any(l == "STATUS=0" for l in ls))
        check(contains_in_order(lines, ["LEFT ON THE SCREEN", "SECOND LINE", "STATUS=0"]),
              "the program's output is gone after -q:\n" + "\n".join(lines))
        check(not pane.alternate_screen(), "left in the alternate screen")

        # Keys read by GET: Backspace, Alt-X, Ctrl-Left, Delete.
        pane.clear()
        pane.line("%s --interface=terminal --no-recovery" % binary)
        pane.wait_for("the prompt", lambda ls: any("Bytes free" in l for l in ls) and ">" in ls)
        keys = (("BSpace", "8"), ("M-x", "0 45"), ("C-Left", "0 115"), ("DC", "0 83"),
                ("M-1", "0 120"))
        for n, (key, codes) in enumerate(keys):
            marker = "K%d" % n
            pane.line('A=GET:IF A THEN PRINT "%s ";A ELSE B=GET:PRINT "%s ";A;" ";B'
                      % (marker, marker))
            time.sleep(0.2)
            pane.key(key)
            want = [marker] + codes.split()
            pane.wait_for("%s read by GET as %s" % (key, codes),
                          lambda ls: any(l.split() == want for l in ls))

        # SIGINT from outside acts as Escape.
        pane.line("REPEAT UNTIL FALSE")
        time.sleep(0.3)
        os.kill(pane.interpreter_pid(), signal.SIGINT)
        pane.wait_for("Escape after SIGINT",
                      lambda ls: contains_in_order(ls, [">REPEAT UNTIL FALSE", "Escape", ">"]))

        # A pasted bad line does not swallow the pasted line after it.
        pane.tmux("set-buffer", "-b", "paste", 'PRINT "ONE" THEN\nPRINT "TW"+"O"\n')
        pane.tmux("paste-buffer", "-p", "-b", "paste", "-t", pane.session)
        pane.wait_for("the pasted lines", lambda ls: contains_in_order(
            ls, ['>PRINT "ONE" THEN', "Syntax error", '>PRINT "ONE"', '>PRINT "TW"+"O"', "TWO"]))

        # TRACE's step wait: Space goes on, Escape stops.
        pane.line("10 PRINT \"STEP\"")
        pane.line("20 GOTO 10")
        pane.line("TRACE ON S:RUN")
        time.sleep(0.3)
        pane.key("Space")
        pane.wait_for("a step after Space", lambda ls: "STEP" in ls)
        pane.key("Escape")
        pane.wait_for("Escape in step mode",
                      lambda ls: any(l.startswith("Escape at line") for l in ls))
        pane.line("TRACE OFF")
        pane.line("*BYE")
        pane.wait_for_prompt()

        # Ctrl-C is the PC's Ctrl-C: in a Ctrl-S pause it turns printer echo off.
        printed = os.path.join(work, "echo.txt")
        pane.clear()
        pane.line("%s --interface=terminal --no-recovery --printer %s" % (binary, printed))
        pane.wait_for("the prompt", lambda ls: any("Bytes free" in l for l in ls) and ">" in ls)
        pane.key("C-b")  # printer echo on
        pane.line('PRINT "ECHOED":T=TIME:REPEAT UNTIL TIME>T+100:PRINT "NOT "+"ECHOED"')
        time.sleep(0.3)
        pane.key("C-s")
        time.sleep(0.2)
        pane.key("C-c")
        time.sleep(0.2)
        pane.key("C-s")
        pane.wait_for("the end of the pause", lambda ls: "NOT ECHOED" in ls)
        pane.line("*BYE")
        pane.wait_for_prompt()
        with open(printed, "rb") as f:
            paper = f.read()
        check(b"ECHOED" in paper and b"NOT ECHOED" not in paper,
              "printer echo after Ctrl-C in a pause: %r" % paper)

        # Two interpreters leave one after the other: both programs are kept,
        # and the next starts offer the newest first, then the other.
        pane.clear()
        pane.tmux("new-window", "-d", "-t", pane.session, "-n", "second",
                  "%s %s --interface=terminal" % (pane.env_command, binary))
        pane.line("%s --interface=terminal" % binary)
        pane.wait_for("the first", lambda ls: any("Bytes free" in l for l in ls))
        pane.line('10 REM FIRST')
        second = pane.session + ":second"
        time.sleep(0.5)
        pane.tmux("send-keys", "-t", second, "-l", "10 REM SECOND")
        pane.tmux("send-keys", "-t", second, "Enter")
        time.sleep(0.3)
        pane.line("*BYE")
        pane.wait_for_prompt()
        time.sleep(0.3)
        pane.tmux("send-keys", "-t", second, "-l", "*BYE")
        pane.tmux("send-keys", "-t", second, "Enter")
        kept_dir = os.path.join(pane.home, "cache", "tarvik")
        def kept():
            return sorted(n for n in os.listdir(kept_dir) if not n.startswith("."))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and (len(kept()) < 2 or len(os.listdir(kept_dir)) > 2):
            time.sleep(0.1)
        check(kept() == ["tarvik.recovery", "tarvik.recovery.2"], "kept: %s" % kept())
        for expected in ("SECOND", "FIRST"):
            pane.clear()
            pane.line("%s --interface=terminal" % binary)
            pane.wait_for("the question", lambda ls: any("Save old program" in l for l in ls))
            pane.type("Y")
            pane.line("LIST")
            pane.wait_for("the %s program" % expected,
                          lambda ls: "   10 REM %s" % expected in ls)
            pane.line("NEW")
            pane.line("*BYE")
            pane.wait_for_prompt()
        check(os.listdir(kept_dir) == [], "left over: %s" % os.listdir(kept_dir))
    finally:
        pane.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="tarvik-first-hour-")
    try:
        check_command_line(binary, work)
        check_while_running(binary, work)
        if shutil.which("tmux"):
            check_terminal(binary, work)
    except Failure as failure:
        print("first_hour_e2e: FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("first_hour_e2e: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
