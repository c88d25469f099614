#!/usr/bin/env python3
"""Transcript tests: typed input against what the screen stream shows.

A transcript file holds many cases. Each starts with a line "=== name" and
then shows the session as the stream interface prints it:

  >text        the prompt and a typed line: shown as is, and "text" is typed
  <<< text     typed only (input to INPUT, GET, a line offered again ...)
  | text       shown only, taken literally (for shown lines that begin with
               ">", "<<<", "|" or "@@")
  @@ args: ... extra command-line options (the case runs with -q otherwise)
  @@ banner    run without -q: the banner is part of what is shown
  @@ edition: tarvik|tarvik-early    run the case on that edition only
  @@ env: NAME=value                 set in the interpreter's environment
  @@ status: N                       expected exit status (default 0; an
                                     untrapped error under -q gives 1)
  @@ stderr: text                    expected standard error (default empty);
                                     "tarvik:" stands for either program's name
  @@ keyboard                        typed at a terminal rather than piped in
                                     (keys typed keep a syntax error's text
                                     offered again; piped lines drop it)
  @@ workdir                         run in a fresh empty directory of its own
  $ text       a row of the text screen as it is when the session ends
               (rows after the last "$" line must be blank); given any "$"
               line, the screen is compared too
  anything else                      a shown line

What is shown is compared exactly; a session ends when its input does, so
the last shown line is usually the prompt ">".

The runner refuses what would silently test nothing: no files, a file with no
"=== " case, a line beginning "@@" that is not one of the directives above
(written exactly, with a value where one is shown and none elsewhere), an
edition other than the two programs, and a BINARY that is neither of them.
CMakeLists.txt, which a *.txt pattern also matches, is not a transcript and
is left out.

Usage: run_transcripts.py BINARY FILE...
"""
import fcntl
import os
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import sys

EDITIONS = ("tarvik", "tarvik-early")
# Directives that take a value after ":" and those that take none.
VALUED = ("args", "edition", "env", "status", "stderr")
BARE = ("banner", "workdir")


class BadTranscript(Exception):
    pass


def parse(path):
    cases, case = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n"):
            if raw.startswith("=== "):
                case = {"name": raw[4:].strip(), "shown": [], "typed": [], "args": [],
                        "banner": False, "edition": None, "env": {}, "status": 0,
                        "stderr": "", "literal": 0, "workdir": False, "keyboard": False,
                        "screen": None}
                cases.append(case)
                continue
            if case is None:
                continue  # the file's own comments
            if raw.startswith("@@"):
                if not raw.startswith("@@ "):
                    raise BadTranscript(f"{path}: unknown directive {raw!r}")
                key, colon, value = raw[3:].partition(":")
                key, value = key.strip(), value.strip()
                if key in VALUED and not colon:
                    raise BadTranscript(f"{path}: directive without a value {raw!r}")
                if key in BARE and (colon or value):
                    raise BadTranscript(f"{path}: directive takes no value {raw!r}")
                if key == "args":
                    case["args"] += value.split()
                elif key == "banner":
                    case["banner"] = True
                elif key == "edition":
                    if value not in EDITIONS:
                        raise BadTranscript(f"{path}: unknown edition {raw!r}")
                    case["edition"] = value
                elif key == "env":
                    name, _, v = value.partition("=")
                    if not name:
                        raise BadTranscript(f"{path}: env without a name {raw!r}")
                    case["env"][name] = v
                elif key == "status":
                    if not value.isdigit():
                        raise BadTranscript(f"{path}: status is not a number {raw!r}")
                    case["status"] = int(value)
                elif key == "stderr":
                    case["stderr"] += value + "\n"
                elif key == "workdir":
                    case["workdir"] = True
                elif key == "keyboard":
                    case["keyboard"] = True
                else:
                    raise BadTranscript(f"{path}: unknown directive {raw!r}")
            elif raw.startswith("$ ") or raw == "$":
                case["screen"] = (case["screen"] or []) + [raw[2:]]
            elif raw.startswith("<<< ") or raw == "<<<":
                case["typed"].append(raw[4:])
            elif raw.startswith("| ") or raw == "|":
                case["shown"].append(raw[2:])
                case["literal"] = len(case["shown"])
            elif raw.startswith(">"):
                case["shown"].append(raw)
                case["typed"].append(raw[1:])
            else:
                case["shown"].append(raw)
    if not cases:
        raise BadTranscript(f"{path}: no \"=== \" case")
    for c in cases:
        # Trailing blank lines separate cases; they are not shown lines.
        while len(c["shown"]) > c["literal"] and c["shown"][-1] == "":
            c["shown"].pop()
        # The final prompt waits for input that never comes: nothing typed.
        if c["shown"] and c["shown"][-1] == ">" and c["typed"] and c["typed"][-1] == "":
            c["typed"].pop()
    return cases


def run_on_keyboard(args, typed, env, workdir):
    """Runs with standard input a terminal that `typed` is typed at; the
    output still goes to pipes, so the stream interface is used."""
    master, slave = os.openpty()
    try:
        p = subprocess.Popen(args, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=env, cwd=workdir)
        os.write(master, typed)
        # Once the interpreter has read every key, the terminal is closed.
        deadline = time.monotonic() + 60
        while p.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
            if not keys_waiting(slave):
                time.sleep(0.1)
                if not keys_waiting(slave):
                    break
        os.close(master)
        os.close(slave)
        master = slave = -1
        out, err = p.communicate(timeout=60)
        return subprocess.CompletedProcess(args, p.returncode, out, err)
    finally:
        for fd in (master, slave):
            if fd >= 0:
                os.close(fd)


def keys_waiting(fd):
    """Bytes typed at the terminal that have not been read from it yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0] > 0


def run_case(binary, case, screen_file=None):
    args = [os.path.abspath(binary)] + ([] if case["banner"] else ["-q"]) + case["args"]
    if screen_file:
        args.append("--screen-text=" + screen_file)
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env.update(case["env"])
    typed = "".join(t + "\n" for t in case["typed"])
    workdir = tempfile.mkdtemp(prefix="tarvik-case-") if case["workdir"] else None
    try:
        if case["keyboard"]:
            p = run_on_keyboard(args, typed.encode("utf-8"), env, workdir)
        else:
            p = subprocess.run(args, input=typed.encode("utf-8"), capture_output=True, env=env,
                               timeout=60, cwd=workdir)
    finally:
        if workdir:
            for root, _, _ in os.walk(workdir):
                os.chmod(root, 0o700)  # a case may have made its directory read-only
            shutil.rmtree(workdir, ignore_errors=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    binary = sys.argv[1]
    files = [f for f in sys.argv[2:] if os.path.basename(f) != "CMakeLists.txt"]
    edition = os.path.basename(binary)
    if edition not in EDITIONS:
        print(f"run_transcripts: {binary} is neither of {', '.join(EDITIONS)}", file=sys.stderr)
        return 2
    if not files:
        print("run_transcripts: no transcript files", file=sys.stderr)
        return 2
    try:
        parsed = [(path, parse(path)) for path in files]
    except BadTranscript as bad:
        print(f"run_transcripts: {bad}", file=sys.stderr)
        return 2
    failed = total = 0
    for path, cases in parsed:
        for case in cases:
            if case["edition"] and case["edition"] != edition:
                continue
            total += 1
            screen_file = None
            if case["screen"] is not None:
                handle, screen_file = tempfile.mkstemp(prefix="tarvik-screen-")
                os.close(handle)
            status, out, err = run_case(binary, case, screen_file)
            want = "\n".join(case["shown"])
            problems = []
            if screen_file:
                with open(screen_file, encoding="utf-8") as f:
                    rows = f.read().split("\n")
                os.unlink(screen_file)
                while rows and rows[-1] == "":
                    rows.pop()
                want_rows = list(case["screen"])
                while want_rows and want_rows[-1] == "":
                    want_rows.pop()
                if rows != want_rows:
                    problems.append("screen:\n--- expected\n" + "\n".join(want_rows) +
                                    "\n--- got\n" + "\n".join(rows) + "\n---")
            if out != want:
                problems.append("shown:\n--- expected\n" + want + "\n--- got\n" + out + "\n---")
            if status != case["status"]:
                problems.append(f"exit status {status}, expected {case['status']}")
            # Either program's name stands as "tarvik:" in what is expected.
            err = re.sub(r"(?m)^" + re.escape(edition) + ":", "tarvik:", err)
            if err != case["stderr"]:
                problems.append("stderr:\n--- expected\n" + case["stderr"] + "--- got\n" + err +
                                "---")
            if problems:
                failed += 1
                print(f"FAIL {os.path.basename(path)}: {case['name']} [{edition}]")
                for p in problems:
                    print(p)
    print(f"{edition}: {total - failed} of {total} transcript cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
