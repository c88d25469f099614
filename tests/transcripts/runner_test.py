#!/usr/bin/env python3
"""The transcript runner's own checks: it passes a good transcript, fails a
wrong one, and refuses every transcript that would silently test nothing.

Usage: runner_test.py PATH/TO/run_transcripts.py PATH/TO/tarvik
"""
import os
import subprocess
import sys
import tempfile

GOOD = "=== prints\n>PRINT \"HI\"\nHI\n>\n"

# (what is wrong, transcript text or None for no file at all, expected status)
CASES = [
    ("a good transcript", GOOD, 0),
    ("a wrong shown line", "=== wrong\n>PRINT \"HI\"\nHO\n>\n", 1),
    ("a wrong exit status", "=== status\n@@ status: 1\n>PRINT \"HI\"\nHI\n>\n", 1),
    ("no case at all", "This file has only comments.\n>PRINT \"HI\"\nHI\n", 2),
    ("an empty file", "", 2),
    ("a misspelt directive", "=== x\n@@ edtion: tarvik\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("a directive without its blank", "=== x\n@@edition: tarvik\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("a misspelt edition", "=== x\n@@ edition: tarvik_early\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("an edition in capitals", "=== x\n@@ edition: Tarvik\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("an edition without a value", "=== x\n@@ edition\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("a value on a bare directive", "=== x\n@@ banner: yes\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("a status that is no number", "=== x\n@@ status: one\n>PRINT \"HI\"\nHI\n>\n", 2),
    ("no files", None, 2),
]


def run(runner, binary, files):
    p = subprocess.run([sys.executable, runner, binary, *files], capture_output=True, text=True,
                       timeout=120)
    return p.returncode, p.stdout + p.stderr


def main():
    runner, binary = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tarvik-runner-") as work:
        for what, text, want in CASES:
            files = []
            if text is not None:
                path = os.path.join(work, "case.txt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                files.append(path)
            status, output = run(runner, binary, files)
            if status != want:
                failures += 1
                print(f"FAIL {what}: status {status}, expected {want}\n{output}")
        # A CMakeLists.txt among the files (as a *.txt pattern gives it) is left out.
        good = os.path.join(work, "good.txt")
        with open(good, "w", encoding="utf-8") as f:
            f.write(GOOD)
        cmake_lists = os.path.join(work, "CMakeLists.txt")
        with open(cmake_lists, "w", encoding="utf-8") as f:
            f.write("add_test(NAME x COMMAND y)\n")
        status, output = run(runner, binary, [good, cmake_lists])
        if status != 0 or "1 of 1 transcript cases passed" not in output:
            failures += 1
            print(f"FAIL CMakeLists.txt is not left out: status {status}\n{output}")
        status, output = run(runner, binary, [cmake_lists])
        if status != 2:
            failures += 1
            print(f"FAIL only CMakeLists.txt is not 'no files': status {status}\n{output}")
    print(f"runner_test: {len(CASES) + 2 - failures} of {len(CASES) + 2} checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
