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
  @@ status: N                       expected exit status (default 0)
  @@ stderr: text                    expected standard error (default empty)
  anything else                      a shown line

What is shown is compared exactly; a session ends when its input does, so
the last shown line is usually the prompt ">".

Usage: run_transcripts.py BINARY FILE...
"""
import os
import subprocess
import sys


def parse(path):
    cases, case = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n"):
            if raw.startswith("=== "):
                case = {"name": raw[4:].strip(), "shown": [], "typed": [], "args": [],
                        "banner": False, "edition": None, "env": {}, "status": 0,
                        "stderr": "", "literal": 0}
                cases.append(case)
                continue
            if case is None:
                continue  # the file's own comments
            if raw.startswith("@@ "):
                key, _, value = raw[3:].partition(":")
                key, value = key.strip(), value.strip()
                if key == "args":
                    case["args"] += value.split()
                elif key == "banner":
                    case["banner"] = True
                elif key == "edition":
                    case["edition"] = value
                elif key == "env":
                    name, _, v = value.partition("=")
                    case["env"][name] = v
                elif key == "status":
                    case["status"] = int(value)
                elif key == "stderr":
                    case["stderr"] += value + "\n"
                else:
                    raise SystemExit(f"{path}: unknown directive {raw}")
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
    for c in cases:
        # Trailing blank lines separate cases; they are not shown lines.
        while len(c["shown"]) > c["literal"] and c["shown"][-1] == "":
            c["shown"].pop()
        # The final prompt waits for input that never comes: nothing typed.
        if c["shown"] and c["shown"][-1] == ">" and c["typed"] and c["typed"][-1] == "":
            c["typed"].pop()
    return cases


def run_case(binary, case):
    args = [binary] + ([] if case["banner"] else ["-q"]) + case["args"]
    env = dict(os.environ)
    env.pop("COMSPEC", None)
    env.update(case["env"])
    typed = "".join(t + "\n" for t in case["typed"])
    p = subprocess.run(args, input=typed.encode("utf-8"), capture_output=True, env=env,
                       timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    binary, files = sys.argv[1], sys.argv[2:]
    edition = os.path.basename(binary)
    failed = total = 0
    for path in files:
        for case in parse(path):
            if case["edition"] and case["edition"] != edition:
                continue
            total += 1
            status, out, err = run_case(binary, case)
            want = "\n".join(case["shown"])
            problems = []
            if out != want:
                problems.append("shown:\n--- expected\n" + want + "\n--- got\n" + out + "\n---")
            if status != case["status"]:
                problems.append(f"exit status {status}, expected {case['status']}")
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
