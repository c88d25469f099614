#!/usr/bin/env python3
"""The terminal interface end to end: the interpreter in a tmux pane.

Usage: terminal_e2e.py PATH/TO/tarvik

Starts a shell in a detached tmux session on a private server, runs the
interpreter there with --interface=terminal, types at it and reads the pane.
Checks that the screen is drawn on the terminal's normal screen, that typed lines,
Escape and Ctrl-C behave (Escape also in a read from a named pipe that never
delivers), that Ctrl-Z suspends and fg redraws, that a smaller window shows
the part around the cursor, and that *BYE and SIGTERM both give the terminal
back exactly as it was. Exits non-zero on the first failure.
"""

import os
import re
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Failure, Pane, check, contains_in_order  # noqa: E402


def check_terminal_restored(pane, modes_before, after):
    check(not pane.alternate_screen(), "still in the alternate screen after " + after)
    modes = pane.shell_output("$(stty -g)", "MODES")
    check(modes == modes_before,
          "terminal modes after %s: %s, were %s" % (after, modes, modes_before))
    flags = pane.shell_output("\"$(stty -a | tr -s ' ;\\n' ' ')\"", "FLAGS").split()
    for flag in ("icanon", "echo", "isig", "icrnl", "opost"):
        check(flag in flags and "-" + flag not in flags, "no %s after %s" % (flag, after))


def run(binary):
    pane = Pane()
    try:
        pane.wait_for_prompt()
        modes_before = pane.shell_output("$(stty -g)", "MODES")
        pane.clear()

        # Start: the banner on the normal screen, light grey on black.
        pane.line("%s --interface=terminal" % binary)
        lines = pane.wait_for("the banner and prompt",
                              lambda ls: any("Bytes free" in l for l in ls) and ">" in ls)
        check(not pane.alternate_screen(), "drawn in the alternate screen")
        coloured = "\n".join(pane.lines(colours=True))
        check(re.search(r"\x1b\[(\d+;)*37(;\d+)*m", coloured) and
              re.search(r"\x1b\[(\d+;)*40(;\d+)*m", coloured),
              "no light grey on black in the pane: %r" % coloured[:200])

        # A typed line and its answer.
        pane.line("STOP")
        pane.wait_for(">STOP, Stop, >", lambda ls: contains_in_order(ls, [">STOP", "Stop", ">"]))

        # Escape abandons a line; Ctrl-C is the PC's Ctrl-C, not the end.
        pane.type("ABC")
        pane.key("Escape")
        time.sleep(0.2)
        pane.wait_for("Escape", lambda ls: contains_in_order(ls, [">ABCEscape", ">"]))
        pane.key("C-c")
        pane.line("STOP")
        pane.wait_for("a second STOP",
                      lambda ls: sum(1 for l in ls if l == ">STOP") == 2)

        # Ctrl-Z gives the terminal back; fg draws the screen afresh.
        pane.key("C-z")
        pane.wait_for("the job stopped", lambda ls: any("Stopped" in l for l in ls))
        pane.wait_for_prompt()
        check_terminal_restored(pane, modes_before, "Ctrl-Z")
        pane.line("fg")
        pane.wait_for("the screen redrawn after fg",
                      lambda ls: contains_in_order(ls, [">ABCEscape", ">STOP", "Stop"]))
        check(not pane.alternate_screen(), "fg went to the alternate screen")

        # Fill the screen, then shrink the window: the rows around the cursor
        # stay in view. Back to full size: the whole screen again, on the
        # pane's bottom 25 rows.
        for _ in range(10):
            pane.line("STOP")
        pane.wait_for("a full screen", lambda ls: ls[29] == ">")
        pane.tmux("resize-window", "-t", pane.session, "-x", "60", "-y", "12")
        pane.wait_for("the cursor row at the bottom of a small window",
                      lambda ls: ls[9:12] == [">STOP", "Stop", ">"])
        pane.line("STOP")  # drawn to the size the host now knows
        pane.wait_for("rows drawn in the small window",
                      lambda ls: ls[:12] == ["Stop", ">STOP"] * 5 + ["Stop", ">"])
        pane.tmux("resize-window", "-t", pane.session, "-x", "100", "-y", "30")
        pane.wait_for("the full screen again",
                      lambda ls: ls[29] == ">" and ls[28] == "Stop"
                      and ls[5] in (">STOP", "Stop"))

        # Escape stops a read from a named pipe that never delivers.
        fifo = os.path.join(pane.home, "pipe")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)  # a writer that writes nothing
        try:
            typed = 'F%%=OPENIN "%s":PRINT BGET#F%%' % fifo
            pane.line(typed)
            time.sleep(0.3)
            pane.key("Escape")
            pane.wait_for("Escape in a read from a pipe",
                          lambda ls: contains_in_order(ls, [">" + typed, "Escape", ">"]))
        finally:
            os.close(writer)

        # *BYE: the shell's screen and modes come back, exit status 0.
        pane.line("*BYE")
        pane.wait_for_prompt()
        status = pane.shell_output("$?", "STATUS")
        check(status == "0", "exit status %s after *BYE" % status)
        check_terminal_restored(pane, modes_before, "*BYE")

        # A terminating signal gives the terminal back too.
        pane.clear()
        pane.line("%s --interface=terminal" % binary)
        pane.wait_for("the prompt", lambda ls: any("Bytes free" in l for l in ls) and ">" in ls)
        os.kill(pane.interpreter_pid(), signal.SIGTERM)
        pane.wait_for_prompt()
        status = pane.shell_output("$?", "STATUS")
        check(status == str(128 + signal.SIGTERM), "exit status %s after SIGTERM" % status)
        check_terminal_restored(pane, modes_before, "SIGTERM")
    finally:
        pane.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("terminal_e2e: SKIPPED: tmux is not installed", file=sys.stderr)
        return 77  # ctest's skip code for this test
    binary = os.path.abspath(sys.argv[1])
    try:
        run(binary)
    except Failure as failure:
        print("terminal_e2e: FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("terminal_e2e: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
