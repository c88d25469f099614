#!/usr/bin/env python3
"""The window interface end to end, on a virtual X display (Xvfb).

Usage: window_e2e.py PATH/TO/tarvik|tarvik-early PATH/TO/x11_probe

Starts Xvfb on a free display, runs the interpreter there with
--interface=window, types at it through the X server's test keyboard
(xdotool), and checks:
  - what the window shows is the emulated display's picture (each picture
    pixel sampled in the window, at the 4:3 shape, centred on black), at
    several window sizes;
  - typed keys reach the interpreter (Caps Lock is on at start: letters come
    out as capitals, and with Shift as small letters), and *BYE closes the window with status 0;
  - a 200-line program pasted from the clipboard arrives whole, and the
    text screen is copied to it;
  - closing the window leaves as *BYE does and keeps the program in the
    recovery file, which the next start offers;
  - idle at the prompt the process takes under 2 % of a core, and a program
    printing as fast as it can is not slowed by the window;
  - --interface=window without a display is status 3 with one line.
Exits 77 (skipped) when Xvfb or xdotool is missing, non-zero on the first
failure.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_S = 15.0


class Failure(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failure(what)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        parts.append(data[start:at])
    at += 1
    check(parts[0] == b"P6", "%s is not a PPM picture" % path)
    width, height = int(parts[1]), int(parts[2])
    return width, height, data[at:at + width * height * 3]


class Display:
    """A private Xvfb server."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + TIMEOUT_S
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def close(self):
        self.server.terminate()
        self.server.wait()


class Session:
    """One run of the interpreter in a window, with a home of its own."""

    def __init__(self, binary, probe, display, home, args=(), frame_file=True):
        self.probe = probe
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_CACHE_HOME": os.path.join(home, "cache"), "DISPLAY": display.name,
                    "LC_ALL": "C.UTF-8"}
        self.frame = os.path.join(home, "frame.ppm")
        # What SDL, Xlib and D-Bus keep to the end is theirs, not ours.
        self.env["LSAN_OPTIONS"] = "suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "window_lsan.supp")
        if frame_file:
            self.env["TARVIK_WINDOW_FRAME_FILE"] = self.frame
        self.screen = os.path.join(home, "screen.txt")
        self.process = subprocess.Popen(
            [binary, "--interface=window", "--screen-text=" + self.screen, *args],
            cwd=home, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        self.title = os.path.basename(binary)  # the window is titled with the program's name
        self.window = self.wait_for_window()

    def x(self, *args, check_status=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=TIMEOUT_S)
        if check_status and result.returncode != 0:
            raise Failure("%s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def wait_for_window(self):
        deadline = time.time() + TIMEOUT_S
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise Failure("the interpreter ended at start: %s"
                              % self.process.stderr.read().decode())
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.title,
                         check_status=False).split()
            if ids:
                window = ids[0]
                self.x("xdotool", "windowfocus", "--sync", window)
                return window
            time.sleep(0.1)
        raise Failure("no window appeared")

    def type(self, text):
        self.x("xdotool", "type", "--delay", "15", text)

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "30", *keys)

    def line(self, text):
        self.type(text)
        self.key("Return")

    def grab(self):
        path = os.path.join(self.env["HOME"], "grab.ppm")
        self.x(self.probe, "grab", self.window, path)
        return read_ppm(path)

    def close_window(self):
        self.x(self.probe, "close", self.window)

    def wait_end(self, what):
        try:
            status = self.process.wait(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            # SIGTERM leaves as closing the window does: the screen is written.
            self.process.terminate()
            try:
                self.process.wait(timeout=TIMEOUT_S)
                shown = self.screen_text()
            except (subprocess.TimeoutExpired, OSError):
                self.process.kill()
                shown = "(no screen)"
            raise Failure("the interpreter did not end (%s); the screen:\n%s" % (what, shown))
        if status != 0:
            sys.stderr.write(self.process.stderr.read().decode(errors="replace")[-3000:])
        return status

    def screen_text(self):
        with open(self.screen, encoding="utf-8") as f:
            return f.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def picture_matches(frame, grab):
    """Every picture pixel, sampled at its centre in the window, has its
    colour; outside the picture the window is black. Returns a reason or ''."""
    w, h, fpix = frame
    W, H, gpix = grab
    k = min(W // w, H * 4 // (3 * w))
    width = w * k if k >= 1 else min(W, H * 4 // 3)
    height = width * 3 // 4
    ox, oy = (W - width) // 2, (H - height) // 2
    columns = [ox + (2 * x + 1) * width // (2 * w) for x in range(w)]
    for y in range(h):
        wy = oy + (2 * y + 1) * height // (2 * h)
        frow = fpix[y * w * 3:(y + 1) * w * 3]
        grow = gpix[wy * W * 3:(wy + 1) * W * 3]
        for x in range(w):
            gx = columns[x] * 3
            if frow[x * 3:x * 3 + 3] != grow[gx:gx + 3]:
                return "picture pixel (%d,%d) is %s in the picture, %s in the window" % (
                    x, y, frow[x * 3:x * 3 + 3].hex(), grow[gx:gx + 3].hex())
    for (x, y) in [(0, 0), (W - 1, H - 1), (ox - 1, H // 2), (ox + width, H // 2),
                   (W // 2, oy - 1), (W // 2, oy + height)]:
        if 0 <= x < W and 0 <= y < H and gpix[(y * W + x) * 3:(y * W + x) * 3 + 3] != b"\0\0\0":
            return "window pixel (%d,%d) outside the picture is not black" % (x, y)
    return ""


def wait_picture(session, what):
    """The window comes to show the picture the display last drew."""
    deadline = time.time() + TIMEOUT_S
    reason = "no picture drawn"
    while time.time() < deadline:
        if os.path.exists(session.frame):
            frame = read_ppm(session.frame)
            reason = picture_matches(frame, session.grab())
            if not reason:
                return frame
        time.sleep(0.2)
    raise Failure("%s: %s" % (what, reason))


def wait_frame_change(session, before):
    deadline = time.time() + TIMEOUT_S
    while time.time() < deadline:
        if os.path.exists(session.frame) and read_ppm(session.frame) != before:
            return
        time.sleep(0.1)
    raise Failure("the picture did not change")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(binary, probe):
    # Without a display: status 3 and one line.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([binary, "--interface=window"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=TIMEOUT_S)
    check(result.returncode == 3, "status %d without a display" % result.returncode)
    check(len(result.stderr.splitlines()) == 1 and "display" in result.stderr,
          "without a display: %r" % result.stderr)

    display = Display()
    home = tempfile.mkdtemp(prefix="tarvik-window-home-")
    sessions = []
    try:
        def start(*args, frame_file=True):
            s = Session(binary, probe, display, home, args, frame_file)
            sessions.append(s)
            return s

        # Typing, the picture, *BYE.
        s = start()
        first = wait_picture(s, "the start-up screen")
        # A window of another size (as the full screen would be): the
        # picture is scaled to it, at the 4:3 shape with black bars.
        s.x("xdotool", "windowmove", s.window, "0", "0")  # all on the screen, for the grab
        for size in ("1500x900", "700x1000", "1280x960"):
            s.x("xdotool", "windowsize", s.window, *size.split("x"))
            deadline = time.time() + TIMEOUT_S
            while size not in s.x("xdotool", "getwindowgeometry", s.window):
                check(time.time() < deadline, "the window did not become %s" % size)
                time.sleep(0.1)
            wait_picture(s, "at " + size)
        s.line('10 print "Hello"')
        s.line("run")
        wait_frame_change(s, first)
        wait_picture(s, "after RUN")
        s.line("*bye")
        check(s.wait_end("*BYE") == 0, "status after *BYE")
        text = s.screen_text()
        # Caps Lock is on: Shift gives the small letter.
        check('>10 PRINT "hELLO"' in text, "the typed line on the screen:\n" + text)
        check("\nhELLO\n" in text, "the program's output on the screen:\n" + text)
        recovery = os.path.join(home, "cache", "tarvik", os.path.basename(binary) + ".recovery")
        check(os.path.exists(recovery), "*BYE kept no program")
        os.remove(recovery)

        # The keyboard as the PC's: function keys through *KEY, the shift
        # state at 0040:0017, Ctrl-Break, Escape stopping a program, UTF-8 text and Alt
        # with keypad digits typing code-page characters.
        s = start(frame_file=False)
        s.line('*key 1 "print 6*7|m"')
        s.key("F1")
        s.line("print ?&400017 and 64")
        s.line("10 repeat:until ?&400017 and 3:print \"shift\"")
        s.line("run")
        time.sleep(0.5)
        s.x("xdotool", "keydown", "shift")
        time.sleep(0.3)
        s.x("xdotool", "keyup", "shift")
        # Ctrl-Break queues code 3, which GET reads.
        s.line("print get;\"broke\"")
        time.sleep(0.3)
        s.key("ctrl+Pause")
        s.line("10 repeat:until false")
        s.line("run")
        time.sleep(0.5)
        s.key("Escape")
        s.type('print "\u00e9')
        s.x("xdotool", "keydown", "alt")
        s.key("KP_1", "KP_3", "KP_0")
        s.x("xdotool", "keyup", "alt")
        s.line('"')
        # Ctrl+Shift+C copies the text screen as UTF-8.
        time.sleep(0.3)
        s.key("ctrl+shift+c")
        time.sleep(0.3)
        copied = subprocess.run([probe, "copied"], env=s.env, capture_output=True,
                                timeout=TIMEOUT_S).stdout.decode("utf-8", errors="replace")
        check('>PRINT "\u00e9\u00e9"\n\u00e9\u00e9\n>\n' in copied, "copied: %r" % copied)
        s.line("*bye")
        check(s.wait_end("*BYE") == 0, "status after *BYE")
        shown = [l.strip() for l in s.screen_text().split("\n")]
        for expected in ['>PRINT 6*7', "42", ">PRINT ?&400017 AND 64", "64", "SHIFT",
                         "3BROKE", "Escape at line 10:1", '>PRINT "\u00e9\u00e9"', "\u00e9\u00e9"]:
            check(expected in shown, "%r is not on the screen:\n%s" % (expected, "\n".join(shown)))
        os.remove(recovery)

        # A pasted program of 200 lines arrives whole: each line adds its own
        # number, so a line lost changes the sum. A line with a syntax error
        # is offered again, and dropped when the next pasted line begins.
        program = "".join("%d S%%=S%%+%d:REM line of the pasted program\n" % (n, n)
                          for n in range(10, 2010, 10))
        clip_file = os.path.join(home, "clip.txt")
        with open(clip_file, "w") as f:
            f.write("NEW\r\n5 PRINT \"a syntax error\r\n" + program +
                    "5\n2010 PRINT \"SUM \";S%\nRUN\n*BYE\n")
        s = start()
        clip = subprocess.Popen([probe, "clipboard", clip_file], env=s.env,
                                stdout=subprocess.PIPE, text=True)
        try:
            check(clip.stdout.readline().strip() == "ready", "the clipboard was not taken")
            s.key("ctrl+shift+v")
            check(s.wait_end("the pasted *BYE") == 0, "status after the pasted *BYE")
        finally:
            clip.terminate()
            clip.wait()
        text = s.screen_text()
        check("SUM %d" % sum(range(10, 2010, 10)) in text, "the pasted program's sum:\n" + text)
        os.remove(recovery)

        # Speed: a program printing as fast as it can is not held back by
        # the window (the picture is drawn on a frame clock, not per
        # character). Loose bounds: the machine may be busy.
        program = '10 for i%=1 to 2000000:print i%;" lines of output":next'
        started = time.time()
        subprocess.run([binary, "-q"], input=(program + "\nrun\n").upper().encode(),
                       stdout=subprocess.DEVNULL, env=env, timeout=120)
        stream_s = time.time() - started
        s = start(frame_file=False)
        s.line(program)
        s.type("run")
        started = time.time()
        s.key("Return")
        s.line("*bye")
        check(s.wait_end("the printing program") == 0, "status after the printing program")
        window_s = time.time() - started
        print("printing: %.2f s in the window, %.2f s in the stream" % (window_s, stream_s))
        check(window_s < 1.5 * stream_s + 1.0,
              "printing takes %.2f s in the window, %.2f s in the stream" % (window_s, stream_s))
        check("2000000 LINES OF OUTPUT" in s.screen_text(), "the printing program did not end")
        os.remove(recovery)

        # Closing the window keeps the program; the next start offers it.
        s = start(frame_file=False)
        # Paged mode waits for Shift after 20 lines.
        s.line("vdu 14:for i%=101 to 130:print i%:next:vdu 15")
        time.sleep(0.5)
        s.x("xdotool", "keydown", "shift")
        time.sleep(0.3)
        s.x("xdotool", "keyup", "shift")
        s.line('10 print "kept"')
        time.sleep(0.5)
        # Idle at the prompt: under 2 % of a core.
        before = cpu_seconds(s.process.pid)
        time.sleep(3)
        used = (cpu_seconds(s.process.pid) - before) / 3
        check(used < 0.02, "idle at the prompt takes %.1f %% of a core" % (used * 100))
        s.close_window()
        check(s.wait_end("closing the window") == 0, "status after closing the window")
        check(os.path.exists(recovery), "closing the window kept no program")
        shown = [l.strip() for l in s.screen_text().split("\n")]
        # (The early edition has no paged mode: it shows codes 14 and 15.)
        check("120" in shown and "130" in shown and
              any(l.endswith('>10 PRINT "KEPT"') for l in shown),
              "paged mode did not go on after Shift:\n" + "\n".join(shown))
        s = start()
        time.sleep(0.5)
        s.type("y")
        s.line("list")
        s.line("*bye")
        check(s.wait_end("the second *BYE") == 0, "status after the second *BYE")
        text = s.screen_text()
        check('10 PRINT "KEPT"' in text.split("Save old program")[-1],
              "the kept program was not offered:\n" + text)
    finally:
        for s in sessions:
            s.kill()
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = [tool for tool in ("Xvfb", "xdotool") if not shutil.which(tool)]
    if missing:
        print("skipped: %s not installed" % " and ".join(missing))
        return 77
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("window end to end: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
