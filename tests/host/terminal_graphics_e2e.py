#!/usr/bin/env python3
"""The graphics modes on the terminal: the interpreter in a tmux pane.

Usage: terminal_graphics_e2e.py PATH/TO/tarvik

Selects a graphics mode, writes a row of full blocks (character 219) and
checks that the pane shows the picture as upper half blocks in 24-bit
colour, white where the blocks are; that a palette change redraws it in the
new colour; and that MODE 3 brings the text screen back. Exits non-zero on
the first failure.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Failure, Pane  # noqa: E402


def run(binary):
    pane = Pane(session="gfx", prompt="gfx$ ", join=False, whole_text=True)
    try:
        pane.wait_for("the shell", lambda t: "gfx$" in t)
        pane.line("%s --interface=terminal --no-recovery" % binary)
        pane.wait_for("the prompt", lambda t: "Bytes free" in t)
        pane.line('MODE 0:PRINT STRING$(80,CHR$(219))')
        # The whole pane's height: 30 rows of the 4:3 picture, 80 cells wide.
        pane.wait_for("the picture in half blocks, white where the blocks are",
                      lambda t: "\u2580" in t and "38;2;255;255;255" in t, colours=True)
        pane.wait_for("the picture on every row",
                      lambda t: sum(1 for l in t.split("\n") if l.count("\u2580") == 80) == 30)
        if "Bytes free" in pane.text():
            raise Failure("the text screen is still shown in a graphics mode")
        # Palette register 1 (the program's colour 4) as red: the picture is
        # drawn again in the palette's colour.
        pane.line("VDU 19,4,1,0,0,0")
        pane.wait_for("the new palette", lambda t: "38;2;170;0;0" in t, colours=True)
        pane.line("MODE 3")
        pane.wait_for("the text screen again", lambda t: "\u2580" not in t and ">" in t)
        pane.line("*BYE")
        pane.wait_for("the shell again", lambda t: t.rstrip().endswith("gfx$"))
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None:
        print("tmux not found: skipped")
        return 77
    try:
        run(os.path.abspath(sys.argv[1]))
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("terminal graphics: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
