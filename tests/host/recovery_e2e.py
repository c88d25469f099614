#!/usr/bin/env python3
"""The program kept across runs, end to end: the interpreter in a tmux pane.

Usage: recovery_e2e.py PATH/TO/tarvik

Leaves the terminal interface with a program in memory (*BYE, SIGTERM),
starts again and answers the "Save old program (Y/N)? " question with Y, N
and another key; checks the recovery file's permissions, that it goes once
answered, that a damaged one is removed without a question, that one that
cannot be written is reported, that --no-recovery and the stream interface
neither write nor ask. Also checks that Escape stops PRINT's comma padding
when the cursor cannot move (text at the graphics cursor in a text mode).
The pane's HOME and XDG_CACHE_HOME are a private directory. Exits non-zero on
the first failure.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Failure, Pane, check  # noqa: E402

QUESTION = "Save old program (Y/N)?"


def run(binary):
    pane = Pane()
    recovery = os.path.join(pane.home, "cache", "tarvik", "tarvik.recovery")
    start = "%s --interface=terminal" % binary

    def started_cold():
        return pane.wait_for("the banner and prompt",
                             lambda ls: any("Bytes free" in l for l in ls) and ">" in ls)

    def asked():
        return pane.wait_for("the question", lambda ls: any(QUESTION in l for l in ls))

    def leave():
        pane.line("*BYE")
        pane.wait_for_prompt()
        status = pane.shell_output("$?", "STATUS")
        check(status == "0", "exit status %s after *BYE" % status)

    try:
        pane.wait_for_prompt()

        # An empty program is not kept.
        pane.clear()
        pane.line(start)
        started_cold()
        leave()
        check(not os.path.exists(recovery), "a recovery file for an empty program")

        # A program is kept by *BYE, readable by its owner only.
        pane.clear()
        pane.line(start)
        started_cold()
        pane.line('10 PRINT "KEPT"')
        pane.line("20 X=1")
        leave()
        check(os.path.exists(recovery), "no recovery file after *BYE with a program")
        mode = os.stat(recovery).st_mode & 0o777
        check(mode == 0o600, "recovery file mode %o, not 600" % mode)
        mode = os.stat(os.path.dirname(recovery)).st_mode & 0o777
        check(mode == 0o700, "recovery directory mode %o, not 700" % mode)

        # Y: the program is back, with no banner; the file is gone.
        pane.clear()
        pane.line(start)
        lines = asked()
        check(not any("Bytes free" in l for l in lines), "banner before the question")
        pane.type("y")
        lines = pane.wait_for("the prompt after Y",
                              lambda ls: any(QUESTION in l for l in ls) and ">" in ls)
        check(not any("Bytes free" in l for l in lines), "banner after Y")
        check(not os.path.exists(recovery), "recovery file kept after Y")
        pane.line("LIST")
        pane.wait_for("the kept program", lambda ls: '   10 PRINT "KEPT"' in ls
                      and "   20 X =1" in ls)

        # SIGTERM keeps it too, and still ends as the signal does.
        os.kill(pane.interpreter_pid(), signal.SIGTERM)
        pane.wait_for_prompt()
        status = pane.shell_output("$?", "STATUS")
        check(status == str(128 + signal.SIGTERM), "exit status %s after SIGTERM" % status)
        check(os.path.exists(recovery), "no recovery file after SIGTERM")

        # N: a cold start, an empty program; the file is gone.
        pane.clear()
        pane.line(start)
        asked()
        pane.type("N")
        started_cold()
        check(not os.path.exists(recovery), "recovery file kept after N")
        pane.line("LIST")
        pane.line('10 PRINT "NEXT"')
        leave()

        # Another key: a cold start with that key typed first.
        pane.clear()
        pane.line(start)
        asked()
        pane.type("L")
        pane.wait_for("a cold start with L typed",
                      lambda ls: any("Bytes free" in l for l in ls) and ">L" in ls)
        pane.line("IST")
        pane.wait_for("the key kept as typed", lambda ls: ">LIST" in ls)
        lines = pane.lines()
        check('   10 PRINT "NEXT"' not in lines, "the old program after another key")
        check(not os.path.exists(recovery), "recovery file kept after another key")

        # Escape stops comma padding that cannot reach the next field.
        pane.line('PRINT "AA";:VDU 5:PRINT ,')
        pane.key("Escape")
        time.sleep(0.2)  # as typed: Escape with V at once would be Alt-V
        pane.line("VDU 4")
        pane.line('PRINT "BACK"')
        pane.wait_for("the prompt after Escape", lambda ls: "BACK" in ls)
        leave()

        # A recovery file that cannot be written (a file where its directory
        # goes): the program cannot be kept, and standard error says so once
        # the terminal is back.
        directory = os.path.dirname(recovery)
        shutil.rmtree(directory, ignore_errors=True)
        open(directory, "w").close()
        pane.clear()
        pane.line(start)
        started_cold()
        pane.line('10 PRINT "LOST"')
        leave()
        lines = pane.lines()
        check(any("tarvik: the program could not be kept in %s" % recovery in l for l in lines),
              "no word of a program that could not be kept: %r" % lines)
        os.remove(directory)

        # A damaged file: no question, a cold start, and it is removed.
        os.makedirs(os.path.dirname(recovery), exist_ok=True)
        with open(recovery, "wb") as f:
            f.write(b"\xff\x00\x01damaged")
        pane.clear()
        pane.line(start)
        lines = started_cold()
        check(not any(QUESTION in l for l in lines), "asked about a damaged file")
        check(not os.path.exists(recovery), "a damaged recovery file left in place")

        # --no-recovery: nothing written.
        pane.line('10 PRINT "X"')
        leave()
        os.remove(recovery)
        pane.clear()
        pane.line(start + " --no-recovery")
        started_cold()
        pane.line('10 PRINT "X"')
        leave()
        check(not os.path.exists(recovery), "a recovery file under --no-recovery")

        # The stream interface neither writes nor asks.
        env = {"PATH": "/usr/bin:/bin", "HOME": pane.home,
               "XDG_CACHE_HOME": os.path.join(pane.home, "cache")}
        out = subprocess.run([binary, "--interface=stream"], input=b'10 PRINT "S"\n*BYE\n',
                             capture_output=True, env=env, timeout=10).stdout.decode()
        check(not os.path.exists(recovery), "the stream interface wrote a recovery file")
        pane.clear()
        pane.line(start)
        started_cold()
        pane.line('10 PRINT "T"')
        leave()
        check(os.path.exists(recovery), "no recovery file to offer the stream")
        out = subprocess.run([binary, "--interface=stream"], input=b"LIST\n",
                             capture_output=True, env=env, timeout=10).stdout.decode()
        check(QUESTION not in out and "PRINT" not in out, "the stream interface asked: " + out)
        check(os.path.exists(recovery), "the stream interface removed the recovery file")
    finally:
        pane.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("recovery_e2e: SKIPPED: tmux is not installed", file=sys.stderr)
        return 77  # ctest's skip code for this test
    try:
        run(os.path.abspath(sys.argv[1]))
    except Failure as failure:
        print("recovery_e2e: FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("recovery_e2e: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
