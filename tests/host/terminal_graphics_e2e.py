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
import subprocess
import sys
import tempfile
import time
import uuid

TIMEOUT_S = 10.0


class Failure(Exception):
    pass


class Pane:
    def __init__(self):
        self.server = "tarvik-gfx-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.home = tempfile.mkdtemp(prefix="tarvik-gfx-home-")
        shell = ("env -i PATH=/usr/bin:/bin HOME=%s XDG_CACHE_HOME=%s/cache TERM=xterm-256color "
                 "PS1='gfx$ ' bash --norc --noprofile" % (self.home, self.home))
        self.tmux("new-session", "-d", "-s", "gfx", "-x", "100", "-y", "30", shell)

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", *args],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def text(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", "gfx")

    def line(self, text):
        self.tmux("send-keys", "-t", "gfx", "-l", text)
        self.tmux("send-keys", "-t", "gfx", "Enter")

    def wait_for(self, what, test, colours=False):
        deadline = time.monotonic() + TIMEOUT_S
        while True:
            text = self.text(colours)
            if test(text):
                return text
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s; the pane shows:\n%s" % (what, text))
            time.sleep(0.05)


def run(binary):
    pane = Pane()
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
